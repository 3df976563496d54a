# Helpers shared by every folder: warnings, sanitizers, libraries and test targets.

set(ZX_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Clang has no -Wshadow=local and warns about the unknown option in every file.
  list(APPEND ZX_WARNING_FLAGS -Wshadow=local)
endif()
if(ZX_WERROR)
  list(APPEND ZX_WARNING_FLAGS -Werror)
endif()

if(ZX_SANITIZE)
  # The standard library checks its own preconditions as well: an index past a container's
  # size stops the program even where it stays inside the memory the container holds (which
  # the address sanitizer cannot see).
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZX_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# zx_library(<target> SOURCES ... [DEPS ...])
# A static library whose headers are included from the project root ("streams/collection.h").
function(zx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${ZX_WARNING_FLAGS})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# Every test has a time limit: past it ctest stops the test and reports it, by name, as failed
# ("Timeout"), so a test that hangs fails in seconds instead of waiting for ctest's own default.
# A test program's tests take ZX_TEST_TIMEOUT unless zx_test gives a TIMEOUT of its own; every
# add_test gives one (tests/scripts/test_timeouts_test.py holds that every test has one).
set(ZX_TEST_TIMEOUT 120 CACHE STRING "Seconds a test may run before it fails")

# zx_test(<label> SOURCES ... [DEPS ...] [NAME <target>] [TIMEOUT <seconds>])
# One GoogleTest executable; every test in it carries the CTest label <label> and the time
# limit. It depends on the runtime folder (zx_runtime: sample data, help file, plug-in modules).
function(zx_test label)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${ZX_TEST_TIMEOUT})
  endif()
  if(A_NAME)
    set(target ${A_NAME})
  else()
    string(REPLACE "/" "_" target "test_${label}")
  endif()
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE ${ZX_WARNING_FLAGS})
  target_link_libraries(${target} PRIVATE ${A_DEPS} zx_testsupport GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  # The runtime folder the tests read (ZX_RUNTIME_DIR below) is built before the test program.
  add_dependencies(${target} zx_runtime)
  # A test's CTest name is its GoogleTest name, as --gtest_filter takes it: by default the module
  # adds the parameter as GoogleTest prints it ("  # GetParam() = ..." after a case's own name).
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests
    TEST_LIST ${target}_TESTS
    PROPERTIES LABELS ${label})
  # ctest runs every test with the source tree, the runtime folder (the plug-in modules are in
  # its plugins/) and Qt's offscreen platform in its environment. The property is set on the
  # discovered tests by a file of our own that ctest reads after the discovery:
  # gtest_discover_tests would split a list-valued ENVIRONMENT into separate arguments.
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${environment_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT [==["
    "ZX_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZX_RUNTIME_DIR=${ZX_RUNTIME_DIR};QT_QPA_PLATFORM=offscreen"
    "]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()
