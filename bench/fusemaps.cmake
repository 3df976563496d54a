zx_benchmark(fusemaps_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fusemaps_bench.cpp
  DEPS zx_formats zx_buffers zx_streams zx_services zx_platform)
