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
libwayland-dev
libxkbcommon-dev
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
wmctrl
x11-xserver-utils
sway
weston
kwin-wayland
mutter
xwayland
grim
wtype
qt6-wayland
foot
gir1.2-gtk-3.0
python3-gi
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
locales
dbus-daemon
xfwm4
kwin-x11
mutter
metacity
icewm
fluxbox
twm
clang
libclang-rt-14-dev
procps
systemd
dex
python3-xdg
xfce4-session
lxsession
lxqt-session
gnome-session-bin
plasma-workspace
"

# Real glibc locales the desktop tests run the program under.
TEST_LOCALES="de_DE.UTF-8 en_US.UTF-8 ja_JP.UTF-8"

case "${1:-test}" in
    run) wanted="$RUN_PACKAGES"; locales="" ;;
    test) wanted="$RUN_PACKAGES $TEST_PACKAGES"; locales="$TEST_LOCALES" ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

# Generates the wanted locales that `locale -a` does not list yet (it spells them
# de_DE.utf8); nothing to do, and fast, when they are all there.
generate_locales() {
    [ -n "$locales" ] || return 0
    available=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
    absent=""
    for name in $locales; do
        spelled=$(echo "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
        echo "$available" | grep -qx "$spelled" || absent="$absent $name"
    done
    [ -n "$absent" ] || return 0
    echo "Generating locales:$absent"
    for name in $absent; do
        line="$name ${name#*.}"
        # Uncomment the line in /etc/locale.gen, or add it.
        if grep -q "^# *$line\$" /etc/locale.gen 2>/dev/null; then
            $SUDO sed -i "s/^# *$line\$/$line/" /etc/locale.gen
        elif ! grep -qx "$line" /etc/locale.gen 2>/dev/null; then
            echo "$line" | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
    done
    $SUDO locale-gen >/dev/null
}

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $package" ;;
    esac
done

if [ -z "$missing" ]; then
    generate_locales
    exit 0
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq $missing >/dev/null
generate_locales
