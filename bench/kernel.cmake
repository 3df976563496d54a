# The kernel's word-code interpreter.
zx_benchmark(kernel_bench SOURCES kernel_bench.cpp DEPS zx_kernel)
