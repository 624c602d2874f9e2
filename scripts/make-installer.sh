#!/bin/bash
# Builds the 64-bit Windows installer around a built nu-morvane.exe and the parents'
# tool nu-morvane-admin.exe (by default the one next to nu-morvane.exe).
#   scripts/make-installer.sh <nu-morvane.exe> <output setup.exe> [<nu-morvane-admin.exe>]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:?usage: make-installer.sh <nu-morvane.exe> <setup.exe>}")
out=$(realpath -m "${2:?usage: make-installer.sh <nu-morvane.exe> <setup.exe>}")
value() { sed -nE "s/^set\\($1 \"?([^\")]*)\"?\\)/\\1/p" cmake/AppInfo.cmake; }
admin=$(realpath "${3:-$(dirname "$exe")/nu-morvane-admin.exe}")
quad="$(value NM_VERSION_MAJOR).$(value NM_VERSION_MINOR).$(value NM_VERSION_PATCH).$(value NM_VERSION_BUILD)"
makensis -V2 -DEXE="$exe" -DADMIN_EXE="$admin" -DOUTFILE="$out" -DVERSION_QUAD="$quad" \
    -DVERSION_TEXT="$(value NM_VERSION_TEXT)" -DTITLE="$(value NM_TITLE)" \
    -DTRADEMARK="$(value NM_TRADEMARK)" packaging/windows/nu-morvane.nsi
