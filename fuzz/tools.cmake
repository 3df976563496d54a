# The device-script assembler's reader of group sources.
zx_fuzzer(zxasm_fuzzer tools SOURCES zxasm_fuzzer.cpp DEPS zx_tools)
