# Readers of fuse codes and POF files.
zx_fuzzer(fuse_code_fuzzer buffers
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuse_code_fuzzer.cpp
  DEPS zx_buffers zx_streams zx_services zx_platform)
zx_fuzzer(pof_fuzzer formats
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pof_fuzzer.cpp
  DEPS zx_formats zx_buffers zx_streams zx_services zx_platform)
