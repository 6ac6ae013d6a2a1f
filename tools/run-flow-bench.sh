#!/usr/bin/env bash
# Builds and runs the automation-run benchmark: a flow accruing the month's fees for the 5,000
# clients (10,000 assignments) of the benchmark data set as one transaction, its time against the
# same inserts through the bare SQLite C API, and the UI event loop's longest stall meanwhile.
# The first argument is the number of repetitions (default 3); best on an idle machine.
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
QT_QPA_PLATFORM=offscreen "$root/build/bench/flow_run_bench" "${1:-3}"
