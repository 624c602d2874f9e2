#!/bin/bash
# Builds and runs every test: the unit tests and the real program under Xvfb on
# Linux, then the Windows build under Wine. Installs missing Debian packages first.
# Usage: scripts/test.sh                   build trees and test output in build/
#        scripts/test.sh --build-dir DIR   all of it in DIR (or BUILD_ROOT=DIR), so the
#                                          source tree may be read-only
set -euo pipefail

BUILD_ROOT=${BUILD_ROOT:-}
while [ $# -gt 0 ]; do
    case $1 in
    --build-dir) BUILD_ROOT=${2:?--build-dir needs a folder}; shift 2 ;;
    --build-dir=*) BUILD_ROOT=${1#--build-dir=}; shift ;;
    *) echo "usage: $0 [--build-dir DIR]" >&2; exit 2 ;;
    esac
done
if [ -n "$BUILD_ROOT" ]; then BUILD_ROOT=$(realpath -m "$BUILD_ROOT"); fi

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_ROOT=${BUILD_ROOT:-$ROOT/build}
mkdir -p "$BUILD_ROOT"
JOBS=${JOBS:-2}

scripts/install-deps.sh test

# phase <title>: starts a part of the run, saying how long the run has taken so far.
START=$SECONDS
phase() {
    local took=$((SECONDS - START))
    printf '== %s (at %dm%02ds) ==\n' "$1" $((took / 60)) $((took % 60))
}

# From here on no test may write outside the build tree and the temporary folders.
WRITE_GUARD=$BUILD_ROOT/write-guard
scripts/check-writes.sh before "$WRITE_GUARD" "$BUILD_ROOT"

phase "Linux build (tests use their own usage directory)"
LINUX_BUILD=$BUILD_ROOT/linux-test
# Optimised as shipped, without debug information, which costs a third of the compile
# time: a failing test is read from its output and its artifacts, not in a debugger
# (the sanitizer build keeps it, for the lines in its reports).
cmake -S . -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DUSAGE_FILE_DIR="$LINUX_BUILD/usage" >/dev/null
cmake --build "$LINUX_BUILD" -j"$JOBS"

phase "Linux tests"
linux_status=0
(cd "$LINUX_BUILD" && ctest --output-on-failure --timeout 300 -j"$JOBS") ||
    linux_status=$?

phase "Sanitizers and fuzzing"
sanitizer_status=0
scripts/test-sanitizers.sh "$BUILD_ROOT/asan" || sanitizer_status=$?

phase "Debian package"
package_status=0
scripts/test-package.sh "$BUILD_ROOT/package" || package_status=$?

phase "Windows build and tests under Wine"
windows_status=0
if [ -x scripts/test-windows.sh ]; then
    scripts/test-windows.sh "$BUILD_ROOT/windows-test" || windows_status=$?
else
    echo "(no Windows build yet)"
fi

phase "Windows installer under Wine"
installer_status=0
windows_exe=$BUILD_ROOT/windows-test/platform/win32/nu-morvane.exe
if [ -f "$windows_exe" ]; then
    scripts/test-installer.sh "$windows_exe" "$BUILD_ROOT/windows-installer" || installer_status=$?
else
    echo "FAILED: $windows_exe was not built"
    installer_status=1
fi

phase "Writes outside the build tree"
writes_status=0
scripts/check-writes.sh after "$WRITE_GUARD" "$BUILD_ROOT" || writes_status=$?

if [ "$linux_status" -ne 0 ] || [ "$sanitizer_status" -ne 0 ] || [ "$package_status" -ne 0 ] || [ "$windows_status" -ne 0 ] || [ "$installer_status" -ne 0 ] || [ "$writes_status" -ne 0 ]; then
    echo "FAILED: linux=$linux_status sanitizers=$sanitizer_status package=$package_status windows=$windows_status installer=$installer_status writes=$writes_status"
    exit 1
fi
phase "All tests passed"
