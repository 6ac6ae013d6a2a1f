#!/usr/bin/env bash
# Builds and runs the automation-run benchmark: a flow accruing the month's fees for the 5,000
# clients of the benchmark data set (with price history, overrides, end dates and part of the month
# already accrued) as one transaction, against independent set-based SQL leaving the same rows, in
# interleaved pairs with the load, and the UI event loop's longest stall meanwhile.
# The first argument is the number of pairs (default 5); best on an idle machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake -S "$root" -B "$root/build" >/dev/null
if ! cmake --build "$root/build" --target flow_run_bench; then
  echo "the benchmark could not be built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$root/build/bench/flow_run_bench" "${1:-5}"
