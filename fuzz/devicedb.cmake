# Readers of the device database and of group script files.
zx_fuzzer(devicedb_fuzzer devicedb SOURCES devicedb_fuzzer.cpp DEPS zx_devicedb)
