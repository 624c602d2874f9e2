#!/bin/bash
# The built nu-morvane-admin on a usage file on disk: no Qt linked, German or English by
# the locale, exit statuses, and the file byte for byte after each command.
#   admin_exe_test.sh <nu-morvane-admin> <work directory>
set -uo pipefail
admin=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work" && mkdir -p "$work"
ini=$work/Nubrix.ini
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
# Runs the tool on the test file; output in $work/out.txt, status in $status.
tool() { env "${env[@]}" "$admin" --file "$ini" "$@" >"$work/out.txt" 2>&1 </dev/null; status=$?; }
says() { grep -qF -- "$1" "$work/out.txt" || { cat "$work/out.txt"; false; }; }
file_is() { printf "$1" | cmp -s - "$ini" || { echo "file:"; cat -A "$ini"; false; }; }

check "links no Qt and no X11" bash -c "! ldd '$admin' | grep -qE 'libQt|libX11'"

start='[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=abc\r\nMax Datum=01.01.2000\r\n; Lisa\r\nLisa genehmigt=20\r\n'
printf "$start" >"$ini"
env=(LC_ALL= LANG=de_DE.UTF-8)
tool
check "status: refused value, German" test "$status" -eq 1
check "status names line, text and reason" says 'Zeile 3: Max Dauer=abc'
check "status changes nothing" file_is "$start"
env=(LC_ALL= LANG=C)
tool status
check "status in English" says 'line 3: Max Dauer=abc'

tool set Lisa 45x
check "set refuses a typo" test "$status" -eq 2
check "a refused set changes nothing" file_is "$start"
tool set Lisa 45
check "set exits 0" test "$status" -eq 0
check "set says when it applies" says 'applies from the next logon'
check "set changes only the allowance" file_is "${start/Lisa genehmigt=20/Lisa genehmigt=45}"

printf "$start" >"$ini"
"$admin" --file "$ini" repair <<<"n" >"$work/out.txt" 2>&1
check "repair declined exits 1" test $? -eq 1
check "repair declined changes nothing" file_is "$start"
"$admin" --file "$ini" repair Max <<<"y" >"$work/out.txt" 2>&1
check "repair confirmed exits 0" test $? -eq 0
check "repair replaces only the refused value" file_is "${start/Max Dauer=abc/Max Dauer=0}"
tool
check "status is clean afterwards" test "$status" -eq 0

ini=$work/missing/Nubrix.ini
tool set Max 45
check "set into a missing folder exits 3" test "$status" -eq 3
check "and names the missing folder" says "The folder $work/missing does not exist"
check "and makes nothing" test ! -e "$work/missing"
tool
check "status names the missing folder too" says "The folder $work/missing does not exist"

# Files the program cannot store into, on disk: each status exits 1 and says what to
# change; set and repair change no byte.
ini=$work/dir.ini && mkdir "$ini"
tool
check "a directory: status exits 1" test "$status" -eq 1
check "a directory: says so" says "$ini is a directory, not a file"
ini=$work/fifo.ini && mkfifo "$ini"
tool set Max 45
check "a FIFO: set exits 3 at once" test "$status" -eq 3
check "a FIFO: says so" says "$ini is a FIFO, not a file"

# UTF-16 as an editor's "Unicode" save: named, converted once confirmed, every key kept.
ini=$work/utf16.ini
converted='[Nu-Morvane]\r\nMax Dauer=7\r\nM\xc3\xa4x genehmigt=45'
printf "$converted" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$ini"
utf16=$(od -An -v -tx1 "$ini" | tr -d ' \n' | sed 's/../\\x&/g')
tool
check "UTF-16: status exits 1" test "$status" -eq 1
check "UTF-16: names the state" says 'The file is saved as UTF-16'
tool set Max 45
check "UTF-16: set refuses" test "$status" -eq 3
check "UTF-16: a refused set changes nothing" file_is "$utf16"
"$admin" --file "$ini" repair <<<"n" >"$work/out.txt" 2>&1
check "UTF-16: repair declined changes nothing" file_is "$utf16"
"$admin" --file "$ini" repair <<<"y" >"$work/out.txt" 2>&1
check "UTF-16: repair converts to the program's UTF-8" file_is "$converted"
tool
check "UTF-16: status is clean afterwards" test "$status" -eq 0

# A read-only file in the shared folder: set says what that means, then writes.
ini=$work/readonly.ini
printf "$start" >"$ini" && chmod 0444 "$ini"
tool set Lisa 50
check "read-only file: set exits 0" test "$status" -eq 0
check "read-only file: says that it was read-only" says 'Note: the file was read-only'
check "read-only file: the allowance is written" file_is "${start/Lisa genehmigt=20/Lisa genehmigt=50}"

# A count the next tick cannot raise, on today's date.
ini=$work/top.ini
printf '[Nu-Morvane]\nMax Dauer=2147483647\nMax Datum=%s\n' "$(date +%m/%d/%Y)" >"$ini"
tool
check "a count at the top: status exits 1" test "$status" -eq 1
check "a count at the top: says so" says 'cannot count the next minute'
tool repair --yes
check "a count at the top: repair resets it" says 'becomes: Max Dauer=0'

# Rights that keep another user's program from storing (root only: accounts and owners).
if [ "$(id -u)" -eq 0 ]; then
    mkdir -m 0755 "$work/closed"
    ini=$work/closed/Nubrix.ini
    printf '[Nu-Morvane]\nnobody Dauer=3\n' >"$ini"
    tool
    check "a folder nobody may write: status exits 1" test "$status" -eq 1
    check "a folder nobody may write: says so" says "The folder $work/closed is not writable for nobody"
    mkdir -m 0777 "$work/private"
    ini=$work/private/Nubrix.ini
    printf '[Nu-Morvane]\ndaemon Dauer=3\n' >"$ini" && chown nobody "$ini" && chmod 0600 "$ini"
    tool
    check "another user's 0600 file: status exits 1" test "$status" -eq 1
    check "another user's 0600 file: says so" says "$ini is not readable for daemon (nobody, 0600)"
    # A full disk: a small file system of the test's own, in a mount namespace of its own.
    if unshare -m true 2>/dev/null; then
        mkdir -p "$work/full"
        printf "$start" >"$work/start.ini"
        unshare -m bash -c "mount -t tmpfs -o size=64k tmpfs '$work/full' &&
            cp '$work/start.ini' '$work/full/Nubrix.ini' &&
            { dd if=/dev/zero of='$work/full/filler' bs=4k 2>/dev/null; true; } &&
            env LANG=C '$admin' --file '$work/full/Nubrix.ini' >'$work/out.txt' 2>&1;
            echo \$? >'$work/status.txt';
            env LANG=C '$admin' --file '$work/full/Nubrix.ini' set Lisa 50 >>'$work/out.txt' 2>&1;
            echo \$? >>'$work/status.txt'; cmp -s '$work/start.ini' '$work/full/Nubrix.ini' &&
            echo same >>'$work/status.txt'"
        check "a full disk: status exits 1, set 3, the file stays" \
            test "$(tr '\n' ' ' <"$work/status.txt")" = "1 3 same "
        check "a full disk: says so" says "is full (free: "
    fi
else
    echo "not root: the rows of other users' rights and the full disk are skipped"
fi

echo "admin_exe: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
