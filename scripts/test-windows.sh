#!/bin/bash
# The Windows part of the test run: cross-builds the program and its tests with
# mingw-w64, prepares the build tree's Wine prefix, runs every test under Wine through
# ctest (unit tests, Windows tests, the real program on a private display) and shuts
# Wine down again. Exits non-zero on any failure.
#   scripts/test-windows.sh [build directory]     (default: build-win32)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win32}")
prefix=$build/wineprefix
scripts=$root/scripts

for tool in x86_64-w64-mingw32-g++-posix wine wineserver Xvfb openbox xdotool xprop \
    xwininfo import; do
    command -v "$tool" >/dev/null || {
        echo "test-windows.sh: $tool is missing (scripts/install-deps.sh test)" >&2
        exit 2
    }
done

generator=()
[[ -f $build/CMakeCache.txt ]] || ! command -v ninja >/dev/null || generator=(-G Ninja)
# Optimised, without debug information (it takes 40 % of mingw's compile time, and
# nothing here is debugged).
cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build "$build" -j2

# Windows need a display: a private one for the in-process toolkit tests (the test of
# the real program starts its own, with a window manager). Xvfb picks a free number.
xvfb_pid=
cleanup() {
    "$scripts/wine-server.sh" stop "$prefix"
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$build"
rm -f "$build/display.txt"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$build/display.txt" \
    >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $build/display.txt ]] && break
    sleep 0.1
done
if [[ -s $build/display.txt ]]; then
    export DISPLAY=:$(head -n 1 "$build/display.txt")
else
    echo "test-windows.sh: Xvfb did not start; the toolkit tests are skipped" >&2
fi

"$scripts/wine-prefix.sh" "$prefix"
# Wine's desktop process before any test makes a window, kept up until the end: left to
# Wine, a desktop process slower than Wine's fixed wait (a loaded machine, a fresh prefix)
# leaves a desktop on which no window can be created, and every toolkit test of the run
# fails (tests/win32/window_probe.cpp).
if [[ -n ${DISPLAY:-} ]]; then
    rm -f "$build/desktop-hold.txt"
    WINEDEBUG=err+all "$scripts/wine-run.sh" "$prefix" "$build/tests/win32/window_probe.exe" \
        hold >"$build/desktop-hold.txt" 2>"$build/desktop-hold.err" &
    holder=$!
    for _ in $(seq 1200); do
        grep -q desktop= "$build/desktop-hold.txt" 2>/dev/null && break
        kill -0 "$holder" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q desktop=1 "$build/desktop-hold.txt" 2>/dev/null; then
        echo "FAILED: Wine's desktop did not come up:" >&2
        grep -h err: "$build/desktop-hold.err" | head -n 5 >&2
        exit 1
    fi
    echo "Wine's desktop up after $(tr -d '\r' <"$build/desktop-hold.txt" |
        sed -n 's/^desktop_ms=//p') ms"
fi
"$scripts/wine-server.sh" start "$prefix"
ctest --test-dir "$build" --timeout 240 --output-on-failure -j2
