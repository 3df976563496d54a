# Runs the groups on the tests' simulated programmer, which is built with the tests only.
if(TARGET zx_simtestsupport)
  zx_benchmark(logic_bench SOURCES logic_bench.cpp DEPS zx_groups zx_simtestsupport)
  add_dependencies(logic_bench zx_plugins zx_sample_data)
  target_compile_definitions(logic_bench PRIVATE "ZX_BENCH_RUNTIME_DIR=\"${ZX_RUNTIME_DIR}\"")
else()
  message(STATUS "logic_bench needs the tests' simulated programmer (ZX_TESTS=ON): not built")
endif()
