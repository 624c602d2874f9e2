#!/bin/bash
# Builds the program and starts it. Installs missing Debian packages and creates the
# usage directory first. On a machine without a display it starts the program on a
# private Xvfb display with openbox and says so.
# Usage: scripts/run.sh
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/release
USAGE_DIR=${USAGE_DIR:-/var/lib/nubrix}

scripts/install-deps.sh run

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DUSAGE_FILE_DIR="$USAGE_DIR" >/dev/null
cmake --build "$BUILD" -j2

# Every user's copy replaces the file in this directory, so every user may write here.
if [ ! -d "$USAGE_DIR" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO install -d -m 0777 "$USAGE_DIR"
    $SUDO chmod 0777 "$USAGE_DIR"
fi

if [ -z "${DISPLAY:-}" ]; then
    display=:77
    while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=":$(( ${display#:} + 1 ))"; done
    echo "No display: starting a private Xvfb on $display with openbox."
    Xvfb "$display" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=$display
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    openbox >/dev/null 2>&1 &
    openbox_pid=$!
    trap 'kill $openbox_pid $xvfb_pid 2>/dev/null || true' EXIT
fi

echo "nu-morvane runs hidden and counts a minute of use every minute in $USAGE_DIR/Nubrix.ini."
echo "Stop it with Ctrl+C."
"$BUILD/platform/qt/nu-morvane"
