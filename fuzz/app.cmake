# The application's settings and state files, one target each.
set(zx_app_file_targets lpt_num_fuzzer file_dir_fuzzer recent_file_fuzzer seldev_fuzzer
    project_file_fuzzer)
set(zx_app_file_index 0)
foreach(target IN LISTS zx_app_file_targets)
  zx_fuzzer(${target} app SOURCES app_files_fuzzer.cpp DEPS zx_app_core)
  target_compile_definitions(${target} PRIVATE ZX_APP_FILE=${zx_app_file_index})
  math(EXPR zx_app_file_index "${zx_app_file_index} + 1")
endforeach()
