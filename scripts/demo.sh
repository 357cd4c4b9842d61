#!/usr/bin/env bash
# Builds the solvers in release mode and solves the sample puzzles, from the checkout root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-tools.sh
kravix_ensure_tools

cmake --preset release >/dev/null
cmake --build --preset release --target lkravix kravix -j "$(kravix_jobs)"
./build/release/lkravix levels/microban-sample.txt
