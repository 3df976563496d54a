zx_benchmark(parport_bench SOURCES parport_bench.cpp DEPS zx_link zx_kit zx_sim)
add_dependencies(parport_bench zx_plugins)
target_compile_definitions(parport_bench PRIVATE "ZX_BENCH_RUNTIME_DIR=\"${ZX_RUNTIME_DIR}\"")
