#!/bin/sh
# Installs the Debian packages the project needs, only those missing.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh test   that plus what every test needs (Xvfb, Wine, ...)
set -eu

RUN_PACKAGES="
cmake
g++
make
pkg-config
qt6-base-dev
libx11-dev
libxtst-dev
fonts-liberation
xvfb
openbox
x11-utils
"

TEST_PACKAGES="
googletest
libgtest-dev
libgmock-dev
xdotool
faketime
imagemagick
libxi-dev
passwd
util-linux
g++-mingw-w64-x86-64-posix
wine
wine64
nsis
lintian
desktop-file-utils
dpkg-dev
python3-pil
libbenchmark-dev
"

case "${1:-test}" in
    run) wanted="$RUN_PACKAGES" ;;
    test) wanted="$RUN_PACKAGES $TEST_PACKAGES" ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $package" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq $missing >/dev/null
