#!/bin/bash
# Many showings of the time-over screen over a full-screen game under one window manager,
# judged from outside after each: the screen active, above the game, covering the monitor,
# and a key typed then not reaching the game. The child hides it with its button and plays
# on; the next tick (every 10 s of a faked clock) shows it again. What happens in a few
# showings of a hundred shows here, not in a test. Not part of scripts/test.sh.
#
#   bench/showings.sh [WINDOW_MANAGER [SHOWINGS]]     (default: kwin_x11 300)
#
# NM_SHOWINGS_SPEED sets the faked clock's rate (default 5: a tick every 2 real seconds);
# NM_SHOWINGS_LOAD=N keeps N processes busy on the CPU meanwhile, as a game does (default 0).
# Builds the program in Release in build/bench/ as bench/run.sh does; the log and the raw
# figures go to build/bench/showings-<window manager>.txt.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${NM_BENCH_WORK:-$repo/build/bench}
wm=${1:-kwin_x11}
showings=${2:-300}
speed=${NM_SHOWINGS_SPEED:-5}
load=${NM_SHOWINGS_LOAD:-0}
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
usage_dir=$work/usage
results=$work/showings-$wm.txt
log=$work/showings-$wm.log
say() { echo "showings: $*" >&2; }

case $wm in
    kwin_x11) wm_argv=(/usr/bin/kwin_x11 --replace) ;;
    openbox) wm_argv=(/usr/bin/openbox --sm-disable) ;;
    xfwm4) wm_argv=(/usr/bin/xfwm4 --sm-client-disable) ;;
    mutter) wm_argv=(/usr/bin/mutter --x11 --replace --sm-disable) ;;
    metacity) wm_argv=(/usr/bin/metacity --replace --sm-disable) ;;
    icewm) wm_argv=(/usr/bin/icewm) ;;
    fluxbox) wm_argv=(/usr/bin/fluxbox) ;;
    *) say "unknown window manager $wm"; exit 2 ;;
esac

"$repo/scripts/install-deps.sh" test >/dev/null
mkdir -p "$work"
: >"$log"
say "building (Release) in $work"
cmake -S "$repo" -B "$work" -DCMAKE_BUILD_TYPE=Release -DUSAGE_FILE_DIR="$usage_dir" \
    -DNM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >>"$log" 2>&1
cmake --build "$work" -j2 --target nu-morvane nm-bench-probe nm-bench-game >>"$log" 2>&1 ||
    { tail -30 "$log" >&2; exit 1; }
ours=$work/platform/qt/nu-morvane
probe=$work/bench/nm-bench-probe
game=$work/bench/nm-bench-game

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A session of its own: display, home, runtime directory, session bus.
session=$work/showings-session
rm -rf "$session" && mkdir -p "$session/home" "$session/runtime" && chmod 700 "$session/runtime"
export HOME=$session/home XDG_RUNTIME_DIR=$session/runtime
export XDG_CONFIG_HOME=$HOME/config XDG_CACHE_HOME=$HOME/cache
export LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
unset LC_ALL LANGUAGE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS FONTCONFIG_FILE FONTCONFIG_PATH
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp -screen 0 1280x1024x24 -dpi 96 \
    >>"$log" 2>&1 &
pids+=($!)
read -r -t 10 display_number <&"$display_fd" || { say "Xvfb did not start"; exit 1; }
exec {display_fd}<&-
export DISPLAY=:$display_number
exec {bus_fd}<> <(:)
dbus-daemon --session --nofork --nopidfile --print-address="$bus_fd" >>"$log" 2>&1 &
pids+=($!)
read -r -t 10 DBUS_SESSION_BUS_ADDRESS <&"$bus_fd" || { say "no session bus"; exit 1; }
exec {bus_fd}<&-
export DBUS_SESSION_BUS_ADDRESS
"${wm_argv[@]}" >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
sleep 2  # the window manager settles (kwin loads its effects)
for _ in $(seq "$load"); do
    (while :; do :; done) &
    pids+=($!)
done
say "display $DISPLAY with $wm; $showings showings, clock x$speed, $load busy processes"

date_text=$("$probe" date --usage-dir "$usage_dir" --faketime "$faketime_lib" -- "$ours")
uptime >"$results"
"$probe" showings --usage-dir "$usage_dir" --date "$date_text" --faketime "$faketime_lib" \
    --speed "$speed" --showings "$showings" --game "$game" -- "$ours" | tee -a "$results"
uptime >>"$results"
echo "nu-morvane $(git -C "$repo" describe --always --dirty 2>/dev/null || echo '?'), $wm" \
    >>"$results"
"$probe" table "$results" | grep -E '^\| (Figure|---|Showing|VmRSS hidden again)'
