#!/usr/bin/env bash
# Sets the project up and starts the program.
#
#   scripts/run.sh            the parallel-port build (ZxPar)
#   scripts/run.sh usb        the USB build (ZxUsb)
#   ZX_LINK=sim scripts/run.sh   against the simulated programmer
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BIN=build/bin
case "${1:-par}" in
  usb) PROGRAM=ZxUsb ;;
  *) PROGRAM=ZxPar ;;
esac
if [ -x "$BIN/$PROGRAM" ]; then
  exec "$BIN/$PROGRAM" "${@:2}"
fi
cat <<MSG
The program $PROGRAM is not built yet: the Qt shell and the algorithm groups come later.
What runs now:
  build/tools/zxasm [--out-dir DIR] SOURCE...   assemble device scripts (tools/README.md);
                                                 data/group_1000.zxs is the sample
  build/bench/<name>                             benchmarks: $(ls build/bench 2>/dev/null | grep _bench | tr '\n' ' ')
  scripts/test.sh                                every test, among them the sample 27C256
                                                 programmed on the simulated programmer
  scripts/fuzz.sh [target]                       the fuzz targets, 60 s each
  scripts/bench_formats.sh                       data-file speed against srec_cat
MSG
