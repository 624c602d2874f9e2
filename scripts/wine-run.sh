#!/bin/bash
# Runs a Windows program under Wine in the given prefix (made on first use); the
# cross build's CMAKE_CROSSCOMPILING_EMULATOR, so ctest runs every test through it.
#   scripts/wine-run.sh <prefix directory> <program.exe> [arguments...]
set -euo pipefail
prefix=$(realpath -m "${1:?usage: wine-run.sh <prefix directory> <program> [arguments]}")
shift
[[ -f $prefix/.nm-ready ]] || "$(dirname "$0")/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
