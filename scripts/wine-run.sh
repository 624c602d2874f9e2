#!/bin/bash
# Runs a Windows program under Wine in the given prefix (made on first use); the
# cross build's CMAKE_CROSSCOMPILING_EMULATOR, so ctest runs every test through it.
# The prefix is a German Windows: Wine takes the user's locale from LC_ALL, and every
# program of a prefix must run with the same one, or they overwrite each other's
# settings in its registry.
#   scripts/wine-run.sh <prefix directory> <program.exe> [arguments...]
set -euo pipefail
prefix=$(realpath -m "${1:?usage: wine-run.sh <prefix directory> <program> [arguments]}")
shift
[[ -f $prefix/.nm-ready ]] || "$(dirname "$0")/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
exec env LC_ALL=de_DE.UTF-8 wine "$@"
