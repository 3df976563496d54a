# Helpers shared by every folder: warnings, sanitizers, libraries and test targets.

set(ZX_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(ZX_WERROR)
  list(APPEND ZX_WARNING_FLAGS -Werror)
endif()

if(ZX_SANITIZE)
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

# zx_test(<label> SOURCES ... [DEPS ...] [NAME <target>])
# One GoogleTest executable; every test in it carries the CTest label <label>.
function(zx_test label)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(A_NAME)
    set(target ${A_NAME})
  else()
    string(REPLACE "/" "_" target "test_${label}")
  endif()
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE ${ZX_WARNING_FLAGS})
  target_link_libraries(${target} PRIVATE ${A_DEPS} zx_testsupport GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  # The test's environment (ZX_SOURCE_DIR, ZX_RUNTIME_DIR, QT_QPA_PLATFORM) is set inside the
  # executable: a list-valued ENVIRONMENT property loses all but its first entry in
  # gtest_discover_tests.
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_environment.cpp)
  target_compile_definitions(${target} PRIVATE
    "ZX_TEST_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"" "ZX_TEST_RUNTIME_DIR=\"${ZX_RUNTIME_DIR}\"")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests
    PROPERTIES LABELS ${label})
endfunction()
