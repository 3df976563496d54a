# Device database: loading every vendor's device pool and a name-pattern search over the whole
# database, on a generated database of 20 100 devices in 300 vendors.
zx_benchmark(devicedb_bench SOURCES devicedb_bench.cpp DEPS zx_devicedb)
