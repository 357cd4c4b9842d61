#!/usr/bin/env bash
# Builds everything and runs every test: first a release build with warnings as errors, then
# the whole suite again under the address and undefined-behaviour sanitizers, then the tests of
# the parallel search under the thread sanitizer, then the solver page built with emscripten and
# tested in headless Chromium, then the Windows
# programs cross-built and tested under Wine, and last every fuzz target for about a minute
# (fuzz/run.sh, built with clang apart from the main build).
# Usage: scripts/test.sh [-j N]; N, else KRAVIX_JOBS, else the processor count, is the number
# of build and test jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-tools.sh
kravix_read_options "$@"
jobs=$(kravix_jobs "${kravix_jobs_option[@]}") || exit
# The Wine tests and the fuzz runs take their number of jobs from here.
export KRAVIX_JOBS=$jobs
# Chromium among them: the page tests (CTest label web) run in both presets' suites.
kravix_ensure_test_tools

for preset in release sanitize; do
    echo "== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset: tests"
    ctest --preset "$preset" -j "$jobs" </dev/null
done
# The parallel search under the thread sanitizer: its unit tests only, which keeps the build and
# the run to a few minutes.
echo "== tsan: build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target unit_tests16 unit_tests8
echo "== tsan: tests"
ctest --preset tsan -j "$jobs" </dev/null
# The solver page: both solvers as WebAssembly, and the page's test in headless Chromium.
kravix_ensure_wasm_tools
echo "== wasm: build"
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
echo "== wasm: tests"
ctest --preset wasm </dev/null
echo "== windows: LKravix.exe and Kravix.exe under Wine"
bash tests/windows/run_wine_tests.sh
echo "== fuzz: every target for a minute"
bash fuzz/run.sh all 60
echo "== all tests passed"
