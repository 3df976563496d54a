#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), configures and builds.
#
#   scripts/setup.sh              release build in build/
#   scripts/setup.sh --programs   the same, but only what the programs need: ZxPar, ZxUsb, the
#                                 plug-ins and the runtime data (scripts/run.sh)
#   scripts/setup.sh --deps-only  only the packages
#   ZX_BUILD_DIR=dir ZX_CMAKE_ARGS="..." scripts/setup.sh   another build folder or options
#   ZX_JOBS=3 scripts/setup.sh   at most three compile jobs (without it Ninja runs as many as it
#                                chooses: the CPUs plus two); CMAKE_BUILD_PARALLEL_LEVEL=3 works too
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev libusb-1.0-0-dev umockdev libumockdev-dev
  xvfb xauth
  srecord mame-tools xxd
)

# One query for all of them: dpkg-query prints the packages it knows, each with its status.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx -- "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: installing packages needs root or sudo; as root run:" >&2
      echo "  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--deps-only" ]; then exit 0; fi

TARGETS=()
if [ "${1:-}" = "--programs" ]; then TARGETS=(--target ZxPar ZxUsb zx_help); fi

BUILD_DIR=${ZX_BUILD_DIR:-build}
# shellcheck disable=SC2086
scripts/configure.sh "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZX_CMAKE_ARGS:-}
if [ -n "${ZX_JOBS:-}" ]; then export CMAKE_BUILD_PARALLEL_LEVEL=$ZX_JOBS; fi
cmake --build "$BUILD_DIR" "${TARGETS[@]}"
