#!/usr/bin/env bash
# Checks the formatting of the sources (scripts/check_format.sh), then builds everything twice,
# warnings as errors, and runs every test in each build:
#   build-asan/   with AddressSanitizer and UndefinedBehaviorSanitizer (Debug)
#   build-plain/  without sanitizers, optimised as users get it (RelWithDebInfo)
# A test whose verdict depends on the build (on where the allocator puts things, on the speed of
# the code) fails one of the two. Both suites run even when the first fails; the script fails
# when either does.
#
#   scripts/test.sh                  all tests, both builds
#   scripts/test.sh -L streams       only the tests of one label (any ctest arguments)
#   ZX_TEST_BUILDS=asan scripts/test.sh    one build only (asan or plain)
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

BUILDS=${ZX_TEST_BUILDS:-asan plain}
if [ -n "${ZX_JOBS:-}" ]; then export CMAKE_BUILD_PARALLEL_LEVEL=$ZX_JOBS; fi

build_dir() {
  case $1 in
    asan) echo "${ZX_TEST_BUILD_DIR:-build-asan}" ;;
    plain) echo "${ZX_PLAIN_BUILD_DIR:-build-plain}" ;;
    *)
      echo "ZX_TEST_BUILDS: unknown build '$1' (asan, plain)" >&2
      exit 2
      ;;
  esac
}

for kind in $BUILDS; do
  dir=$(build_dir "$kind")
  case $kind in
    asan) options=(-DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON) ;;
    plain) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_SANITIZE=OFF) ;;
  esac
  scripts/configure.sh "$dir" "${options[@]}" -DZX_WERROR=ON -DZX_BENCH=OFF
  start=$SECONDS
  cmake --build "$dir"
  echo "== $kind build: $((SECONDS - start)) s"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
TEST_JOBS=${ZX_JOBS:-${CTEST_PARALLEL_LEVEL:-$(nproc)}}
failed=()
for kind in $BUILDS; do
  dir=$(build_dir "$kind")
  echo "== $kind tests ($dir)"
  start=$SECONDS
  if ! ctest --test-dir "$dir" --output-on-failure -j "$TEST_JOBS" "$@"; then failed+=("$kind"); fi
  echo "== $kind tests: $((SECONDS - start)) s"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "tests failed in: ${failed[*]}" >&2
  exit 1
fi
