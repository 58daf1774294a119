#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, AddressSanitizer and UBSan) into build-fuzz/fuzzbin/ and
# runs them on their corpora.
#
#   scripts/fuzz.sh [target|all] [seconds]
#
# With no target every program runs, one after the other, for the given seconds each (60 by
# default). Each run first replays the whole corpus (fuzz/corpus/<target>/), so a finding that
# was mended stays mended; what a run learns goes to build-fuzz/fuzzwork/<target>/, not into the
# repository, and a finding is written to build-fuzz/fuzzwork/<target>-crash-... (or -leak-,
# -timeout-, -oom-). The exit status is nonzero when any run found something.
# FUZZ_JOBS=n runs n programs at a time; FUZZ_BUILD names another build folder; FUZZ_NO_BUILD=1
# runs the programs as they were last built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:-all}
seconds=${2:-60}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-1}

[ -n "${FUZZ_NO_BUILD:-}" ] || bash scripts/deps.sh fuzz

# Only what the fuzz programs read through: the modules, the plug-ins and the fixture writers.
only="platform;objectmodel;storage;outside;collision;runtime;filemanager;render;sound;script;SCOs;host;tools;fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DLUDEX_SANITIZE=ON -DLUDEX_TESTS=OFF -DLUDEX_FUZZ=ON \
        -DLUDEX_ONLY="$only"
fi
all=$(cd fuzz && ls *.cpp | sed -n 's/\.cpp$//p' | grep -v '^seeds$')
if [ "$target" = all ]; then
    targets=$all
else
    targets=$target
fi
[ -n "${FUZZ_NO_BUILD:-}" ] || cmake --build "$build" -j "$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

work="$root/$build/fuzzwork"
mkdir -p "$work"
run_one() {
    local t=$1
    local dict=()
    [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
    mkdir -p "$work/$t" "$work/$t-registry"
    local status=0
    (
        cd "$work"
        LUDEX_REGISTRY_DIR="$work/$t-registry" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null \
        ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:allocator_may_return_null=1 \
        LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1 \
            "$root/$build/fuzzbin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$work/$t-" "${dict[@]}" \
            "$work/$t" "$root/fuzz/corpus/$t"
    ) > "$work/$t.log" 2>&1 || status=$?
    local execs cov
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/$t.log" | tail -1 || true)
    if [ $status -eq 0 ]; then
        echo "fuzz_$t: ${execs:-?} runs in ${seconds}s, ${cov:-no coverage line}"
    else
        echo "fuzz_$t: FINDING (status $status), see $work/$t.log"
        grep -E '^(SUMMARY|==[0-9]+==ERROR)' "$work/$t.log" | head -3 || true
    fi
    return $status
}

failed=0
running=0
pids=()
names=()
for t in $targets; do
    run_one "$t" &
    pids+=($!)
    names+=("$t")
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
        running=$((running - 1))
    fi
done
for p in "${pids[@]}"; do
    wait "$p" || failed=1
done
exit $failed
