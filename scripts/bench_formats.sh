#!/usr/bin/env bash
# Times the program's load and save of a 16 MiB image as whole processes beside srec_cat, for
# Intel HEX and Motorola S in both directions:
#
#   load   text file -> buffer -> binary file   (ours: bench/format_convert; srec_cat: -o -binary)
#   save   binary file -> buffer -> text file   (ours: bench/format_convert; srec_cat: -o -intel/-motorola)
#
# Ours goes through the program's real paths: the load copy, the clear, the conversion image,
# and a save into a temporary file that is written to the disk and renamed over the target.
# The two programs run in interleaved pairs in one run (ours, srec_cat, ours, srec_cat ...), so
# both see the same machine; the median of each is reported with the ratio srec_cat / ours, for
# the wall time and for the processor time.
# Beside them runs the floor (bench/file_floor): the same file work with no parsing and no
# formatting (the load copy made, read and removed; an output of the same size written to the
# disk and renamed). What ours takes above it is the conversion's own cost.
# Before timing, each side reads the other's files back to the identical image.
#
#   scripts/bench_formats.sh [ROUNDS]        (default 7)
#
# ZX_BENCH_WORK_DIR chooses the folder the files live in (default: a new folder under /tmp);
# the file system there is part of what is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v srec_cat >/dev/null || { echo "bench_formats: srec_cat (package srecord) is not installed" >&2; exit 1; }
rounds=${1:-7}

BUILD_DIR=${ZX_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_GUI=OFF \
  -DZX_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target format_convert file_floor >/dev/null
ours=$PWD/$BUILD_DIR/bench/format_convert
floor=$PWD/$BUILD_DIR/bench/file_floor

work=$(mktemp -d "${ZX_BENCH_WORK_DIR:-/tmp}/zx-bench-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
export ZX_DATA_DIR=$work/data
head -c 16777216 /dev/urandom >"$work/img.bin"
srec_cat "$work/img.bin" -binary -o "$work/img.hex" -intel
srec_cat "$work/img.bin" -binary -o "$work/img.s" -motorola


# Each side reads the other's files back to the identical image.
same() { cmp -s "$1" "$work/img.bin" || { echo "bench_formats: $2 does not give the image back" >&2; exit 1; }; }
# shellcheck disable=SC2086
{
  $ours $work/img.hex intel $work/ours.bin binary && same "$work/ours.bin" "our Intel HEX load"
  $ours $work/img.s motorola $work/ours.bin binary && same "$work/ours.bin" "our Motorola S load"
  $ours $work/img.bin binary $work/ours.hex intel
  srec_cat $work/ours.hex -intel -o $work/back.bin -binary && same "$work/back.bin" "our Intel HEX save"
  $ours $work/img.bin binary $work/ours.s motorola
  srec_cat $work/ours.s -motorola -o $work/back.bin -binary && same "$work/back.bin" "our Motorola S save"
}
size() { stat -c %s "$1"; }

# name, our arguments, srec_cat's arguments, the floor's arguments
cases=(
  "load-intel|$work/img.hex intel $work/ours.bin binary|$work/img.hex -intel -o $work/tool.bin -binary|$work/img.hex $work/floor.out $(size "$work/img.bin")"
  "load-motorola|$work/img.s motorola $work/ours.bin binary|$work/img.s -motorola -o $work/tool.bin -binary|$work/img.s $work/floor.out $(size "$work/img.bin")"
  "save-intel|$work/img.bin binary $work/ours.hex intel|$work/img.bin -binary -o $work/tool.hex -intel|$work/img.bin $work/floor.out $(size "$work/ours.hex")"
  "save-motorola|$work/img.bin binary $work/ours.s motorola|$work/img.bin -binary -o $work/tool.s -motorola|$work/img.bin $work/floor.out $(size "$work/ours.s")"
)

# Wall and processor (user + system) milliseconds of one whole process, from bash's own clock
# (no extra process). On a shared machine the wall time also holds the time the process waited
# for a processor; the processor time does not.
run_ms() {
  local TIMEFORMAT='%3R %3U %3S' t
  if ! t=$({ time "$@" >/dev/null 2>&1; } 2>&1); then
    echo "bench_formats: $* failed" >&2
    return 1
  fi
  awk '{ printf "%.1f %.1f", $1 * 1000, ($2 + $3) * 1000 }' <<<"$t"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

printf '16 MiB image, %d interleaved pairs, medians of whole processes (ms); load average %s\n' \
  "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-15s %9s %9s %7s   %9s %9s %7s   %9s\n' "" "ours" "srec_cat" "ratio" "ours cpu" "srec cpu" \
  "ratio" "fs floor"
for c in "${cases[@]}"; do
  IFS='|' read -r name mine tool fs <<<"$c"
  our_wall=() our_cpu=() tool_wall=() tool_cpu=() floor_wall=()
  for ((i = 0; i < rounds; i++)); do
    rm -f "$work"/ours.* "$work"/tool.* "$work"/floor.*
    # shellcheck disable=SC2086
    t=$(run_ms $ours $mine) || exit 1
    read -r w u <<<"$t"
    our_wall+=("$w") our_cpu+=("$u")
    # shellcheck disable=SC2086
    t=$(run_ms srec_cat $tool) || exit 1
    read -r w u <<<"$t"
    tool_wall+=("$w") tool_cpu+=("$u")
    # shellcheck disable=SC2086
    t=$(run_ms $floor $fs) || exit 1
    read -r w u <<<"$t"
    floor_wall+=("$w")
  done
  mw=$(median "${our_wall[@]}") tw=$(median "${tool_wall[@]}")
  mc=$(median "${our_cpu[@]}") tc=$(median "${tool_cpu[@]}")
  printf '%-15s %9s %9s %6sx   %9s %9s %6sx   %9s\n' "$name" "$mw" "$tw" "$(ratio "$tw" "$mw")" \
    "$mc" "$tc" "$(ratio "$tc" "$mc")" "$(median "${floor_wall[@]}")"
done
