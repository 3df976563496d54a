#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
#   scripts/fuzz.sh            every target, 60 s each
#   ZX_FUZZ_SECONDS=600 scripts/fuzz.sh resource_file_fuzzer
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps-only
BUILD_DIR=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZX_FUZZ=ON -DZX_TESTS=OFF -DZX_BENCH=OFF -DZX_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR"
SECONDS_EACH=${ZX_FUZZ_SECONDS:-60}
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(find "$BUILD_DIR/fuzz" -maxdepth 1 -type f -executable -printf '%f\n' | sort)
fi
mkdir -p fuzz/findings
# New inputs go to a scratch corpus (the first folder); the seeds are only read.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  corpora=("$work/$t")
  mkdir -p "$work/$t"
  if [ -d "fuzz/corpus/$t" ]; then corpora+=("fuzz/corpus/$t"); fi
  echo "== $t (${SECONDS_EACH}s)"
  if ! "$BUILD_DIR/fuzz/$t" -max_total_time="$SECONDS_EACH" -artifact_prefix=fuzz/findings/ \
      -print_final_stats=1 "${corpora[@]}" 2>&1 | tail -n 12; then
    status=1
  fi
done
exit $status
