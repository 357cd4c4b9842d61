#!/usr/bin/env bash
# Builds everything and runs every test: first a release build with warnings as errors, then
# the whole suite again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-tools.sh
kravix_ensure_tools
jobs=$(kravix_jobs)

for preset in release sanitize; do
    echo "== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset: tests"
    ctest --preset "$preset" -j "$jobs" </dev/null
done
echo "== all tests passed"
