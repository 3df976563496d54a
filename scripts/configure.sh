#!/usr/bin/env bash
# Configures a build folder only when it needs it: when the folder is new, when its last
# configuration did not finish, or when the options differ from those it was configured with.
# Afterwards Ninja itself runs CMake again whenever a CMakeLists.txt or cmake/ file changes.
#
#   scripts/configure.sh BUILD_DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$1
shift
STAMP="$BUILD_DIR/.zx-configure-options"
WANTED=$(printf '%s\n' -G Ninja "$@")
if [ -f "$BUILD_DIR/build.ninja" ] && [ -f "$BUILD_DIR/CMakeCache.txt" ] && [ -f "$STAMP" ] &&
  [ "$(cat "$STAMP")" = "$WANTED" ]; then
  exit 0
fi
rm -f "$STAMP"
cmake -S . -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
printf '%s\n' "$WANTED" >"$STAMP"
