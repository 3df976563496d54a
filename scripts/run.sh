#!/usr/bin/env bash
# Sets the project up and starts the program. It builds only what the programs need (the two
# programs, the plug-ins and the runtime data), not the tests: scripts/test.sh builds those.
#
#   scripts/run.sh [par] [PROJECT]   the parallel-port build (ZxPar)
#   scripts/run.sh usb [PROJECT]     the USB build (ZxUsb)
#
# Which programmer: ZX_LINK=sim (the default here) the simulated programmer with the sample
# devices in its socket; ZX_LINK=lpt a real box on the parallel port, ZX_LINK=usb a real box
# on USB.
#   ZX_BUILD_DIR=dir scripts/run.sh  another build folder (as for scripts/setup.sh)
#   ZX_JOBS=3 scripts/run.sh         at most three compile jobs (as for scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --programs
BUILD_DIR=${ZX_BUILD_DIR:-build}
PROGRAM=ZxPar
case "${1:-}" in
  usb) PROGRAM=ZxUsb; shift ;;
  par) shift ;;
esac
export ZX_LINK=${ZX_LINK:-sim}
if [ "$ZX_LINK" = sim ]; then
  echo "run: $PROGRAM on the simulated programmer (ZX_LINK=lpt or usb for a real box)"
fi
exec "$BUILD_DIR/bin/$PROGRAM" "$@"
