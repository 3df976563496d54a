# ZxPar and ZxUsb programming and verifying every sample device on their simulated programmer, on
# the real clock, with and without a busy loop on its CPU.
zx_benchmark(sim_program_bench SOURCES sim_program_bench.cpp DEPS zx_app)
add_dependencies(sim_program_bench zx_runtime)
target_compile_definitions(sim_program_bench PRIVATE "ZX_BENCH_RUNTIME_DIR=\"${ZX_RUNTIME_DIR}\"")
