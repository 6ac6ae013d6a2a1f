#!/usr/bin/env bash
# Builds and runs the reports benchmark alone (reports_bench): each report's data against
# independent set-based SQL in interleaved pairs after an untimed pair (ratios of medians with the
# load), the exports and the peak memory. BENCH_PAIRS sets the pairs (default 15);
# BENCH_COMPARE=<text> keeps only the comparisons whose name holds it (e.g. "Projection").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target reports_bench
uptime
status=0
QT_QPA_PLATFORM=offscreen "$root/build/bench/reports_bench" || status=$?
uptime
exit $status
