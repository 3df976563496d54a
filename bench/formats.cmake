zx_benchmark(formats_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/formats_bench.cpp
  DEPS zx_formats zx_buffers zx_streams zx_services zx_platform)
