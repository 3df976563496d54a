# One fuzz target per data-file reader (and the format detection).
foreach(reader binary hp64000 intel_hex mos motorola tektronix ascii_hex jedec detect)
  zx_fuzzer(${reader}_fuzzer formats
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/formats_fuzzer.cpp
    DEPS zx_formats zx_buffers zx_streams zx_services zx_platform)
  target_compile_definitions(${reader}_fuzzer PRIVATE ZX_FUZZ_READER="${reader}")
endforeach()
