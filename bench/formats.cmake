zx_benchmark(formats_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/formats_bench.cpp
  DEPS zx_formats zx_buffers zx_streams zx_services zx_platform)

# A whole process that loads one file and saves another through the program's load and save,
# timed beside srec_cat by scripts/bench_formats.sh.
add_executable(format_convert ${CMAKE_CURRENT_SOURCE_DIR}/format_convert.cpp)
target_link_libraries(format_convert PRIVATE zx_formats zx_buffers zx_streams zx_services
  zx_platform)
target_compile_options(format_convert PRIVATE ${ZX_WARNING_FLAGS})
set_target_properties(format_convert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)

# The file work of a conversion without its parsing and formatting: the floor under
# format_convert in scripts/bench_formats.sh.
add_executable(file_floor ${CMAKE_CURRENT_SOURCE_DIR}/file_floor.cpp)
target_link_libraries(file_floor PRIVATE zx_formats zx_buffers zx_streams zx_services zx_platform)
target_compile_options(file_floor PRIVATE ${ZX_WARNING_FLAGS})
set_target_properties(file_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
