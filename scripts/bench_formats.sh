#!/usr/bin/env bash
# Measures the data-file formats side by side with srec_cat on the same 16 MiB image:
# loading and saving Intel HEX and Motorola S (ours: the whole load or save through the
# framework; srec_cat: converting the same files), and the buffer checksum over 64 MiB.
# Prints each time and the ratio srec_cat / ours.
#
#   scripts/bench_formats.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v srec_cat >/dev/null || { echo "bench_formats: srec_cat (package srecord) is not installed" >&2; exit 1; }

BUILD_DIR=${ZX_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_GUI=OFF -DZX_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target formats_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 16777216 /dev/urandom >"$work/img.bin"
srec_cat "$work/img.bin" -binary -o "$work/img.hex" -intel
srec_cat "$work/img.bin" -binary -o "$work/img.s" -motorola

# Best of three wall-clock runs, in milliseconds.
best_ms() {
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "bench_formats: $* failed" >&2; exit 1; }
    t1=$(date +%s%N)
    local ms=$(((t1 - t0) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
tool_load_hex=$(best_ms srec_cat "$work/img.hex" -intel -o "$work/out.bin" -binary)
tool_load_s=$(best_ms srec_cat "$work/img.s" -motorola -o "$work/out.bin" -binary)
tool_save_hex=$(best_ms srec_cat "$work/img.bin" -binary -o "$work/out.hex" -intel)
tool_save_s=$(best_ms srec_cat "$work/img.bin" -binary -o "$work/out.s" -motorola)

mkdir -p "$work/data"
ZX_BENCH_DIR=$work ZX_DATA_DIR=$work/data "$BUILD_DIR/bench/formats_bench" \
  --benchmark_format=csv >"$work/ours.csv" 2>"$work/ours.err" || { cat "$work/ours.err" >&2; exit 1; }

# name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...
ours() { awk -F, -v n="\"$1/real_time\"" '$1 == n { printf "%.1f", $3 }' "$work/ours.csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

printf '%-22s %12s %14s %8s\n' "16 MiB image" "ours (ms)" "srec_cat (ms)" "ratio"
for row in "BM_LoadIntelHex:$tool_load_hex" "BM_LoadMotorola:$tool_load_s" \
           "BM_SaveIntelHex:$tool_save_hex" "BM_SaveMotorola:$tool_save_s"; do
  name=${row%%:*}
  tool=${row##*:}
  mine=$(ours "$name")
  printf '%-22s %12s %14s %7sx\n' "${name#BM_}" "$mine" "$tool" "$(ratio "$tool" "$mine")"
done
awk -F, '$1 == "\"BM_BufferChecksum64MiB/real_time\"" {
  printf "Buffer checksum 64 MiB: %.2f ms, %.1f GB/s\n", $3, $6 / 1e9 }' "$work/ours.csv"
