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
echo "The program $PROGRAM is not built yet. What can run now:"
ls "$BIN" 2>/dev/null | sed 's/^/  build\/bin\//' || true
echo "  ctest --test-dir build            (every test)"
ls build/bench 2>/dev/null | sed 's/^/  build\/bench\//' || true
