#!/bin/bash
# AddressSanitizer + UndefinedBehaviorSanitizer build of the unit tests and of the real
# program with the desktop tests that exercise the usage file (start-up, the minute
# tick, the usage file under editors, kills and a held lock), then the libFuzzer
# harnesses (clang) of the profile text rules and the locale conversions, each for
# FUZZ_SECONDS (default 30) from the corpora in tests/fuzz/corpus.
# Usage: scripts/test-sanitizers.sh [build dir]      (default build/asan)
#   FUZZ_SECONDS=600 scripts/test-sanitizers.sh      a longer fuzz run
#   FUZZ_ONLY=1 ...                                  only the fuzzers
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build/asan}
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
status=0

# The program is started with LD_PRELOAD=libfaketime, which comes before the sanitizer
# runtime; the tests hand these options on to it.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Quoted, so a clone whose path holds a space still names the file.
export LSAN_OPTIONS="suppressions='$ROOT/tests/fuzz/lsan.supp':print_suppressions=0"

if [ -z "${FUZZ_ONLY:-}" ]; then
    echo "== ASan + UBSan build =="
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DUSAGE_FILE_DIR="$BUILD/usage" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        >/dev/null
    desktop="startup_test minute_tick_test usage_file_test"
    # The parents' tool and its Linux services test are labelled unit as well.
    # shellcheck disable=SC2046
    cmake --build "$BUILD" -j"$JOBS" --target nu-morvane nu-morvane-admin linux_admin_services_test \
        $desktop \
        $(cd tests/unit && ls ./*_test.cpp | sed 's|^\./||; s|\.cpp$||')
    echo "== ASan + UBSan tests =="
    (cd "$BUILD" && ctest --output-on-failure --timeout 300 -j"$JOBS" -L unit) || status=1
    (cd "$BUILD" && ctest --output-on-failure --timeout 300 \
        -R '^(Startup|MinuteTick|Accounts)\.|^TwoUsers\.Keep') || status=1
fi

echo "== libFuzzer (clang), ${FUZZ_SECONDS}s per harness =="
FUZZ_BUILD=$BUILD/fuzz
mkdir -p "$FUZZ_BUILD"
fuzz_flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$ROOT")
clang++ "${fuzz_flags[@]}" -o "$FUZZ_BUILD/profile_text_fuzz" tests/fuzz/profile_text_fuzz.cpp \
    platform/profile_text.cpp &
clang++ "${fuzz_flags[@]}" -o "$FUZZ_BUILD/locale_format_fuzz" tests/fuzz/locale_format_fuzz.cpp \
    platform/locale_format.cpp platform/fatal.cpp
wait $! || status=1
# fuzz <harness>: runs it for FUZZ_SECONDS; its summary in <harness>.result, status 1 on
# a crash. The harnesses run side by side, one on each CPU.
fuzz() {
    local harness=$1
    # New inputs go to the build's corpus; the checked-in corpus is only read.
    mkdir -p "$FUZZ_BUILD/corpus-$harness"
    if ! "$FUZZ_BUILD/${harness}_fuzz" -max_total_time="$FUZZ_SECONDS" -max_len=4096 \
        -artifact_prefix="$FUZZ_BUILD/$harness-" -print_final_stats=1 \
        "$FUZZ_BUILD/corpus-$harness" "tests/fuzz/corpus/$harness" 2>"$FUZZ_BUILD/$harness.log"; then
        {
            tail -40 "$FUZZ_BUILD/$harness.log"
            echo "FAILED: fuzzing $harness (crash input in $FUZZ_BUILD/$harness-*)"
        } >"$FUZZ_BUILD/$harness.result"
        return 1
    fi
    {
        grep -E "stat::number_of_executed_runs|Done" "$FUZZ_BUILD/$harness.log" | tr '\n' ' '
        echo "($harness)"
    } >"$FUZZ_BUILD/$harness.result"
}
fuzzers=()
for harness in profile_text locale_format; do
    fuzz "$harness" &
    fuzzers+=("$!")
done
for pid in "${fuzzers[@]}"; do
    wait "$pid" || status=1
done
cat "$FUZZ_BUILD/profile_text.result" "$FUZZ_BUILD/locale_format.result"
exit $status
