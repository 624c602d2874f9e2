#!/bin/bash
# The benchmark: builds the program in Release with its own usage directory, runs it and
# a minimal reference Qt program under a private Xvfb + openbox, and prints a table of
# median, min and max. Takes a few minutes; the idle minute dominates.
#
#   bench/run.sh            everything (NM_BENCH_RUNS=7 sets the runs of the short figures)
#
# Work files, the build and the raw results go to build/bench/ in the checkout.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${NM_BENCH_WORK:-$repo/build/bench}
runs=${NM_BENCH_RUNS:-7}
idle_copies=${NM_BENCH_IDLE_COPIES:-3}
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
usage_dir=$work/usage
results=$work/results.txt
log=$work/bench.log

# The Debian packages: the program's own, and libfaketime and Google Benchmark.
"$repo/scripts/install-deps.sh" run
missing=()
for package in faketime libbenchmark-dev; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bench: installing ${missing[*]}" >&2
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

mkdir -p "$work"
: >"$results"
: >"$log"
say() { echo "bench: $*" >&2; }

# --- Build ------------------------------------------------------------------------------
say "building (Release) in $work"
cmake -S "$repo" -B "$work" -DCMAKE_BUILD_TYPE=Release -DUSAGE_FILE_DIR="$usage_dir" \
    -DNM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >>"$log" 2>&1
cmake --build "$work" -j2 --target nu-morvane nm-reference-qt nm-profile-bench nm-bench-probe \
    >>"$log" 2>&1 || { tail -30 "$log" >&2; exit 1; }
ours=$work/platform/qt/nu-morvane
reference=$work/bench/nm-reference-qt
probe=$work/bench/nm-bench-probe

# --- Profile-file service (no display needed) -------------------------------------------
say "profile-file service, 1,000 users"
"$work/bench/nm-profile-bench" --benchmark_repetitions="$runs" --benchmark_format=csv \
    "$work/profile" 2>>"$log" | tee -a "$log" | awk -F, '
        /^"BM_ReadValue"/           { print "RESULT profile_read_cpu_us nu-morvane", $4 }
        /^"BM_CrashSafeWrite\/real_time"/ {
            print "RESULT profile_write_wall_us nu-morvane", $3
            print "RESULT profile_write_cpu_us nu-morvane", $4 }' >>"$results"

# --- Private display --------------------------------------------------------------------
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and reports it; -noreset keeps client start-up fast.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp -screen 0 1280x1024x24 -dpi 96 \
    >>"$log" 2>&1 &
pids+=($!)
read -r -t 10 display_number <&"$display_fd" || { say "Xvfb did not start"; exit 1; }
exec {display_fd}<&-
export DISPLAY=:$display_number
openbox --sm-disable >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
say "display $DISPLAY with openbox"

# The same session for both programs: no D-Bus session bus, C locale with UTF-8.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
unset LC_ALL LANGUAGE DBUS_SESSION_BUS_ADDRESS QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

# The font cache the system has: built before the run as a package install builds it
# (fontconfig's trigger runs fc-cache for the system's cache directory); the programs use
# the system's fontconfig configuration. Under the faked clock file times stay true
# (NO_FAKE_STAT), so the caches stay valid for them too.
unset FONTCONFIG_FILE FONTCONFIG_PATH
if [ "$(id -u)" -eq 0 ]; then
    fc-cache -s >>"$log" 2>&1
elif sudo -n true 2>/dev/null; then
    sudo -n fc-cache -s >>"$log" 2>&1
else
    say "not root: the font cache is built in the user's cache directory"
    fc-cache >>"$log" 2>&1
fi
faked=(--faketime "$faketime_lib")

# Today's date as the program writes it (its locale's short date), under the faked clock.
date_text=$("$probe" date --usage-dir "$usage_dir" "${faked[@]}" -- "$ours")
say "the program writes today as '$date_text'"

# --- The first showing after start, cold: before any other showing of the screen -----------
# Only the date probe's start-up ran the program before. Its figures count among every
# run's below as well, and stand alone in rows of their own.
say "first showing after start (cold)"
"$probe" screen --name nu-morvane --first 1 --usage-dir "$usage_dir" --date "$date_text" \
    "${faked[@]}" -- "$ours" >>"$results"

# --- Start-up: the two programs take turns ----------------------------------------------
say "start-up to idle, $runs runs each"
# Today's date and an allowance stored: start-up reads and writes nothing else.
"$probe" prepare --usage-dir "$usage_dir" --date "$date_text" --count 0 --allowance 1000
# Once each unmeasured first: fills the font cache and the page cache.
"$probe" startup --name warm-up -- "$ours" >/dev/null
"$probe" startup --name warm-up -- "$reference" >/dev/null
for _ in $(seq "$runs"); do
    "$probe" startup --name nu-morvane -- "$ours" >>"$results"
    "$probe" startup --name reference -- "$reference" >>"$results"
done

# --- Time-over screen under the faked clock (a 60 s tick every real second) ----------------
say "tick to screen up, $runs runs more, and as many of the bare Qt screen"
# The reference's time-over mode: the same texts, fonts and colours on plain Qt widgets,
# shown maximised at the tick that goes over; what Qt and the installed fonts cost.
for _ in $(seq "$runs"); do
    "$probe" screen --name nu-morvane --usage-dir "$usage_dir" --date "$date_text" \
        "${faked[@]}" -- "$ours" >>"$results"
    "$probe" screen --name reference --usage-dir "$usage_dir" --date "$date_text" \
        "${faked[@]}" -- "$reference" --time-over "$usage_dir" >>"$results"
done

say "CPU per tick: hidden (allowance 1000) and with the screen up (allowance -5)"
"$probe" ticks --name nu-morvane --usage-dir "$usage_dir" --date "$date_text" \
    "${faked[@]}" --allowance 1000 --count 0 --ticks 10 \
    --metric cpu_hidden_tick_ms -- "$ours" >>"$results"
"$probe" ticks --name nu-morvane --usage-dir "$usage_dir" --date "$date_text" \
    "${faked[@]}" --allowance -5 --count 0 --ticks 10 \
    --metric cpu_repeat_shown_tick_ms -- "$ours" >>"$results"

# --- Idle minute, real clock: both programs side by side ---------------------------------
# Measured from 45 s to 105 s after each start: one tick, and clear of what start-up leaves
# behind (Qt flushes its pixmap cache once, 30 s after painting).
say "wakeups over one idle minute, $idle_copies copies each side by side (about 2 minutes)"
# The program runs once per user: each copy gets a runtime directory of its own, where it
# takes its lock, as copies of different users would.
programs=()
for i in $(seq "$idle_copies"); do
    mkdir -p "$work/runtime-$i" && chmod 700 "$work/runtime-$i"
    printf '#!/bin/sh\nXDG_RUNTIME_DIR="%s" exec "%s" "$@"\n' "$work/runtime-$i" "$ours" >"$work/copy-$i"
    chmod +x "$work/copy-$i"
    programs+=("nu-morvane=$work/copy-$i" "reference=$reference")
done
"$probe" idle --window 60 --skip 45 --stagger 2 --usage-dir "$usage_dir" --date "$date_text" \
    "${programs[@]}" >>"$results"

grep '^#' "$results" >&2 || true
echo
echo "nu-morvane $(git -C "$repo" describe --always --dirty 2>/dev/null || echo '?'), $(date -u +%Y-%m-%d), $(nproc) CPUs, Xvfb 1280x1024x24 + openbox"
echo
"$probe" table "$results"
