# The kernel's word-code interpreter.
zx_benchmark(kernel_bench SOURCES kernel_bench.cpp DEPS zx_kernel)
# The byte-code compiler.
zx_benchmark(compiler_bench SOURCES compiler_bench.cpp DEPS zx_kernel)
