#!/usr/bin/env bash
# Builds, in release mode, every program that a user runs (both solvers, the level-file tools
# and kravix-batch), and solves the sample puzzles, from the checkout root.
# Usage: scripts/demo.sh [-j N]; N, else KRAVIX_JOBS, else the processor count, is the number
# of build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-tools.sh
kravix_read_options "$@"
jobs=$(kravix_jobs "${kravix_jobs_option[@]}") || exit
kravix_ensure_tools

cmake --preset release >/dev/null
cmake --build --preset release --target programs -j "$jobs"
./build/release/lkravix levels/microban-sample.txt
