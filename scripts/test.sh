#!/bin/bash
# Builds and runs every test: the unit tests and the real program under Xvfb on
# Linux, then the Windows build under Wine. Installs missing Debian packages first.
# Usage: scripts/test.sh            (build trees in build/)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-2}

scripts/install-deps.sh test

# From here on no test may write outside the build tree and the temporary folders.
WRITE_GUARD=$ROOT/build/write-guard
scripts/check-writes.sh before "$WRITE_GUARD"

echo "== Linux build (tests use their own usage directory) =="
LINUX_BUILD=$ROOT/build/linux-test
cmake -S . -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUSAGE_FILE_DIR="$LINUX_BUILD/usage" >/dev/null
cmake --build "$LINUX_BUILD" -j"$JOBS"

echo "== Linux tests =="
linux_status=0
(cd "$LINUX_BUILD" && ctest --output-on-failure --timeout 300 -j"$JOBS") ||
    linux_status=$?

echo "== Sanitizers and fuzzing =="
sanitizer_status=0
scripts/test-sanitizers.sh "$ROOT/build/asan" || sanitizer_status=$?

echo "== Debian package =="
package_status=0
scripts/test-package.sh "$ROOT/build/package" || package_status=$?

echo "== Windows build and tests under Wine =="
windows_status=0
if [ -x scripts/test-windows.sh ]; then
    scripts/test-windows.sh "$ROOT/build/windows-test" || windows_status=$?
else
    echo "(no Windows build yet)"
fi

echo "== Windows installer under Wine =="
installer_status=0
windows_exe=$ROOT/build/windows-test/platform/win32/nu-morvane.exe
if [ -f "$windows_exe" ]; then
    scripts/test-installer.sh "$windows_exe" "$ROOT/build/windows-installer" || installer_status=$?
else
    echo "FAILED: $windows_exe was not built"
    installer_status=1
fi

echo "== Writes outside the build tree =="
writes_status=0
scripts/check-writes.sh after "$WRITE_GUARD" || writes_status=$?

if [ "$linux_status" -ne 0 ] || [ "$sanitizer_status" -ne 0 ] || [ "$package_status" -ne 0 ] || [ "$windows_status" -ne 0 ] || [ "$installer_status" -ne 0 ] || [ "$writes_status" -ne 0 ]; then
    echo "FAILED: linux=$linux_status sanitizers=$sanitizer_status package=$package_status windows=$windows_status installer=$installer_status writes=$writes_status"
    exit 1
fi
echo "All tests passed."
