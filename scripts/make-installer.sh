#!/bin/bash
# Builds the 64-bit Windows installer around a built nu-morvane.exe and the parents'
# tool nu-morvane-admin.exe (by default the one next to nu-morvane.exe).
#   scripts/make-installer.sh <nu-morvane.exe> <output setup.exe> [<nu-morvane-admin.exe>]
# The installer packs copies stripped of their debug information; they stay in
# <setup>-files/ beside it, as installed.
# The version comes from cmake/AppInfo.cmake; NM_VERSION_QUAD (1.1.0.6) and NM_VERSION_TEXT
# (1.01.0006) set another, as for a test of an update.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:?usage: make-installer.sh <nu-morvane.exe> <setup.exe>}")
out=$(realpath -m "${2:?usage: make-installer.sh <nu-morvane.exe> <setup.exe>}")
value() { sed -nE "s/^set\\($1 \"?([^\")]*)\"?\\)/\\1/p" cmake/AppInfo.cmake; }
admin=$(realpath "${3:-$(dirname "$exe")/nu-morvane-admin.exe}")
quad=${NM_VERSION_QUAD:-"$(value NM_VERSION_MAJOR).$(value NM_VERSION_MINOR).$(value NM_VERSION_PATCH).$(value NM_VERSION_BUILD)"}
text=${NM_VERSION_TEXT:-"$(value NM_VERSION_TEXT)"}
files=${out%.exe}-files
rm -rf "$files"
mkdir -p "$files"
x86_64-w64-mingw32-strip -o "$files/nu-morvane.exe" "$exe"
x86_64-w64-mingw32-strip -o "$files/nu-morvane-admin.exe" "$admin"
makensis -V2 -DEXE="$files/nu-morvane.exe" -DADMIN_EXE="$files/nu-morvane-admin.exe" -DOUTFILE="$out" -DVERSION_QUAD="$quad" \
    -DVERSION_TEXT="$text" -DTITLE="$(value NM_TITLE)" \
    -DTRADEMARK="$(value NM_TRADEMARK)" packaging/windows/nu-morvane.nsi
