#!/bin/bash
# One copy per user: the real nu-morvane.exe under Wine, on a private Xvfb display with
# openbox, the clock 20 times fast. The user "kind" starts the program, then starts it
# again (as "kind" and as "KIND", the same count in the usage file) while it is hidden
# and once more while the time-over screen is up: each later start ends at once with
# status 0 and writes nothing, not even the allowance it would write for a user without
# one. Over ten minutes of Wine's clock the count rises by one per tick and never goes
# back, and there is one time-over screen. Another user's start runs beside it.
#   one_copy_test.sh <nu-morvane.exe> <window_probe.exe> <base prefix> <work directory>
set -euo pipefail

exe=$(realpath "$1")
probe=$(realpath "$2")
base_prefix=$(realpath -m "$3")
work=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)

rate=20 # faked seconds per real second: a minute's tick every 3 s
user=kind
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1

fail() {
    echo "FAIL: $*" >&2
    [[ -n ${DISPLAY:-} ]] && import -window root "$work/failure.png" 2>/dev/null
    exit 1
}
step() { echo "--- [${SECONDS}s] $*"; }

source "$here/fast_wine_desktop.sh"

# Starts the program in the background as user $1; its pid in $started.
started=
start_as() {
    env "${fast[@]}" USER=$1 wine "$exe" </dev/null >"$work/program-$1-$SECONDS.txt" 2>&1 &
    started=$!
    pids+=($started)
}
# A value of the usage file (empty while Wine rewrites the file).
line() { { tr -d '\r' 2>/dev/null <"$ini" || true; } | sed -n "s/^$1=//p"; }
count() { line "$user Dauer"; }
# Waits up to $2 real seconds for the count to become $1.
wait_for_count() {
    local deadline=$((SECONDS + $2))
    until [[ $(count) == "$1" ]]; do
        kill -0 "$first" 2>/dev/null || fail "the first copy ended"
        ((SECONDS < deadline)) || fail "the count did not reach $1: $(count)"
        sleep 0.05
    done
}
# A later start of the same user: ends within 20 real seconds (Wine's start-up under
# load; the program itself waits for nothing), with status 0, having written nothing.
# The allowance line is taken out first, as the program writes it at start-up where it
# is missing; the running copy keeps its allowance in memory and never writes it.
second_start_ends() {
    local name=$1 status=0
    sed -i "/^$user genehmigt=/d" "$ini"
    start_as "$name"
    timeout 20 tail --pid="$started" -f /dev/null || fail "a second start of $name still runs"
    wait "$started" || status=$?
    ((status == 0)) || fail "a second start of $name ended with status $status"
    [[ -z $(line "$user genehmigt") ]] || fail "a second start of $name wrote its allowance"
    echo "second start as $name ended with status 0 and wrote nothing"
}

step "the first copy of $user, allowance 7"
printf '[Nu-Morvane]\r\n%s genehmigt=7\r\n' "$user" >"$ini"
start_as $user
first=$started
wait_for_count 1 60
# Every change of the count from here on, as the file shows it.
(
    last=1
    while :; do
        now=$(count)
        if [[ -n $now && $now != "$last" ]]; then echo "$now"; last=$now; fi
        sleep 0.05
    done
) >"$work/counts.txt" &
watcher=$!
pids+=($watcher)
ticks_from=$SECONDS

step "later starts of $user while it runs hidden"
wait_for_count 2 10
second_start_ends $user
second_start_ends KIND

step "another user's copy runs beside it"
start_as geschwister
other=$started
deadline=$((SECONDS + 20))
until [[ $(line "geschwister genehmigt") == 30 ]]; do
    ((SECONDS < deadline)) || fail "another user's copy did not start"
    sleep 0.1
done
sleep 1
kill -0 "$other" 2>/dev/null || fail "another user's copy ended"
kill "$other"

step "a later start while the time-over screen is up"
# The count passes the allowance of 7 at the eighth tick.
wait_for_count 8 60
timeout 30 xdotool search --sync --onlyvisible --name '^Zeitbegrenzung$' >/dev/null ||
    fail "no time-over screen"
second_start_ends $user
wait_for_count 10 30
windows=$(xdotool search --onlyvisible --name '^Zeitbegrenzung$' | wc -l)
((windows == 1)) || fail "$windows time-over screens"

step "ten minutes of ticks"
# Ten minutes from the first tick: the eleventh tick is at most a minute after the tenth.
wait_for_count 11 30
sleep 0.5 # the watcher's last look
kill "$watcher"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
seen=$(xargs <"$work/counts.txt")
[[ $seen == "2 3 4 5 6 7 8 9 10 11" ]] || fail "the count went 1 $seen"
echo "the count went 1 $seen in $((SECONDS - ticks_from)) real seconds (a tick every $((60 / rate)) s)"
echo PASS
