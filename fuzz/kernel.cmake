# The kernel's word-code interpreter over a recording transport.
zx_fuzzer(kernel_fuzzer kernel SOURCES kernel_fuzzer.cpp DEPS zx_kernel)
