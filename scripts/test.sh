#!/usr/bin/env bash
# Checks the formatting of the sources (scripts/check_format.sh), builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and runs every test.
#
#   scripts/test.sh                  all tests
#   scripts/test.sh -L streams       only the tests of one label (any ctest arguments)
#
# Jobs: Ninja compiles with as many jobs as it chooses (the CPUs plus two) and ctest runs one
# test per CPU ($(nproc)), unless told otherwise. On a shared machine limit both:
#   ZX_JOBS=3 scripts/test.sh        three compile jobs and three tests at a time
# or each on its own: CMAKE_BUILD_PARALLEL_LEVEL=3 (the compile jobs), CTEST_PARALLEL_LEVEL=3
# or "scripts/test.sh -j 3" (the tests at a time; a -j given here wins).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps-only
scripts/check_format.sh

BUILD_DIR=${ZX_TEST_BUILD_DIR:-build-asan}
scripts/configure.sh "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON -DZX_WERROR=ON \
  -DZX_BENCH=OFF
if [ -n "${ZX_JOBS:-}" ]; then export CMAKE_BUILD_PARALLEL_LEVEL=$ZX_JOBS; fi
cmake --build "$BUILD_DIR"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
TEST_JOBS=${ZX_JOBS:-${CTEST_PARALLEL_LEVEL:-$(nproc)}}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" "$@"
