#!/bin/bash
# Makes a Wine prefix for the tests once (about 5 s, 700 MB): 64-bit, no Mono or Gecko
# download, and a crash debugger that does not exist, so that a crashing program exits
# non-zero instead of sometimes 0. Safe to call again and from several tests at once.
#   scripts/wine-prefix.sh <prefix directory>
set -euo pipefail
prefix=$(realpath -m "${1:?usage: wine-prefix.sh <prefix directory>}")
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [[ -f $prefix/.nm-ready ]]; then
    exit 0
fi
rm -rf "$prefix"
# German settings, as every program of the prefix gets them (scripts/wine-run.sh).
env LC_ALL=de_DE.UTF-8 wineboot -i </dev/null >/dev/null 2>&1
env LC_ALL=de_DE.UTF-8 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d nonexistent-dbg.exe /f </dev/null >/dev/null 2>&1
env LC_ALL=de_DE.UTF-8 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Auto /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
wineserver -w
touch "$prefix/.nm-ready"
