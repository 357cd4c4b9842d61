#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour sanitizers) and
# runs one target or all of them, each for the given number of seconds.
#
#   fuzz/run.sh [target|all] [seconds]        defaults: all, 60
#
# Targets run side by side, as many at once as there are cores. Each starts from the seeds in
# fuzz/corpus/<target>/ and from what earlier runs found (fuzz/out/corpus/<target>/, where new
# inputs are kept). An input that breaks a target is saved in fuzz/out/artifacts/<target>/, its
# log is printed, and the script fails. Everything it writes stays under fuzz/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-tools.sh
kravix_ensure_fuzz_tools

targets=(layout_file maze_model16 maze_model8 solve_puzzle16 solve_puzzle8 ini_setup
    tool_gridpress tool_rowpack tool_bytepeek tool_sokconvert)
which=${1:-all}
seconds=${2:-60}

if [ "$which" = all ]; then
    chosen=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $which "* ]]; then
    chosen=("$which")
else
    echo "Unknown fuzz target: $which (one of: ${targets[*]}, or all)" >&2
    exit 2
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "The time must be a whole number of seconds: $seconds" >&2
    exit 2
fi

out=$PWD/fuzz/out
jobs=$(kravix_jobs)
cmake -S fuzz -B "$out/build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out/build" -j "$jobs" --target "${chosen[@]}"

# One target for the given time. Its log keeps libFuzzer's own report.
run_target() {
    local target=$1
    mkdir -p "$out/corpus/$target" "$out/artifacts/$target" "$out/logs"
    rm -rf "$out/tmp/$target"
    mkdir -p "$out/tmp/$target"
    local status=0
    TMPDIR="$out/tmp/$target" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$out/build/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$target/" \
        "$out/corpus/$target" "$PWD/fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1 || status=$?
    rm -rf "$out/tmp/$target"
    return "$status"
}

# A line per target: runs, coverage and corpus from the end of its log.
summarise() {
    local target=$1 status=$2 log="$out/logs/$1.log"
    local runs cov corpus
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    if [ "$status" -eq 0 ]; then
        printf '%-16s %6ss  %10s runs  cov %-6s corpus %-6s ok\n' \
            "$target" "$seconds" "${runs:-?}" "${cov:-?}" "${corpus:-?}"
    else
        printf '%-16s %6ss  FAILED (status %s), see %s and %s\n' \
            "$target" "$seconds" "$status" "${log#"$PWD"/}" "fuzz/out/artifacts/$target/"
    fi
}

declare -A pids
for target in "${chosen[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_target "$target" &
    pids[$target]=$!
done

failed=0
for target in "${chosen[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    summarise "$target" "$status"
    if [ "$status" -ne 0 ]; then
        failed=1
        tail -n 60 "$out/logs/$target.log"
    fi
done
exit "$failed"
