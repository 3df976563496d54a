# Runs the groups on the tests' simulated programmer, which is built with the tests only.
if(TARGET zx_simtestsupport)
  zx_benchmark(groups_bench SOURCES groups_bench.cpp DEPS zx_groups zx_simtestsupport)
  add_dependencies(groups_bench zx_plugins zx_sample_data)
  target_compile_definitions(groups_bench PRIVATE "ZX_BENCH_RUNTIME_DIR=\"${ZX_RUNTIME_DIR}\"")
else()
  message(STATUS "groups_bench needs the tests' simulated programmer (ZX_TESTS=ON): not built")
endif()
