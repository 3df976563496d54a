#!/usr/bin/env bash
# Sets the project up and starts the program.
#
#   scripts/run.sh [par] [ARG...]   the parallel-port build (ZxPar)
#   scripts/run.sh usb [ARG...]     the USB build (ZxUsb)
#   ZX_LINK=sim scripts/run.sh      against the simulated programmer
#   ZX_BUILD_DIR=dir scripts/run.sh another build folder (as for scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${ZX_BUILD_DIR:-build}
PROGRAM=ZxPar
case "${1:-}" in
  usb) PROGRAM=ZxUsb; shift ;;
  par) shift ;;
esac
if [ -x "$BUILD_DIR/bin/$PROGRAM" ]; then
  exec "$BUILD_DIR/bin/$PROGRAM" "$@"
fi
cat <<MSG
The program $PROGRAM is not built yet: the Qt shell and the algorithm groups come later.
What runs now:
  $BUILD_DIR/tools/zxasm [--out-dir DIR] SOURCE...   assemble device scripts (tools/README.md);
      data/group_1000.zxs is the sample
  $BUILD_DIR/bench/<name>   benchmarks: $(ls "$BUILD_DIR/bench" 2>/dev/null | grep _bench | tr '\n' ' ')
  scripts/test.sh           every test, among them the sample 27C256 programmed on the
                            simulated programmer
  scripts/fuzz.sh [target]  the fuzz targets, 60 s each
  scripts/bench_formats.sh  data-file speed against srec_cat
MSG
