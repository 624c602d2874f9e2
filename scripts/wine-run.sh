#!/bin/bash
# Runs a Windows program under Wine in the given prefix (made on first use); the
# cross build's CMAKE_CROSSCOMPILING_EMULATOR, so ctest runs every test through it.
# The prefix is a German Windows: Wine takes the user's locale from LC_ALL, and every
# program of a prefix must run with the same one, or they overwrite each other's
# settings in its registry.
# WINEDEBUG is passed on. By default Wine says nothing but why a program could not start
# at all: its memory layout ("failed to map the shared user data", about once in some
# thousand starts on this machine; the program then never runs). With NM_WINE_LOG_DIR
# set, the standard error of each program (Wine's debug output with it) goes to a file
# of its own in that directory instead, for hunting a fault that needs a long trace.
#   scripts/wine-run.sh <prefix directory> <program.exe> [arguments...]
set -euo pipefail
prefix=$(realpath -m "${1:?usage: wine-run.sh <prefix directory> <program> [arguments]}")
shift
[[ -f $prefix/.nm-ready ]] || "$(dirname "$0")/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all,err+virtual} WINEDLLOVERRIDES="mscoree,mshtml="
if [[ -n ${NM_WINE_LOG_DIR:-} ]]; then
    mkdir -p "$NM_WINE_LOG_DIR"
    exec 2>"$NM_WINE_LOG_DIR/$(basename "$1" .exe)-$(date +%s%N)-$$.log"
fi
exec env LC_ALL=de_DE.UTF-8 wine "$@"
