# The byte-code compiler over a small installed device, and the kernel running what compiles.
zx_fuzzer(compiler_fuzzer kernel SOURCES compiler_fuzzer.cpp DEPS zx_kernel)
