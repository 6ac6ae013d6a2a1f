#!/usr/bin/env bash
# Builds and runs the small reads against their independent baselines, in series: the typical
# client's ledger against its own two indexed statements stepped bare on a connection of their own
# (target 1.5x or 0.1 ms above them, whichever is larger) and the group report against set-based
# SQL (target 1.5x), each series interleaved pairs after an untimed pair, with the load.
# First argument: the series (default 5); BENCH_PAIRS / REPORTS_PAIRS the pairs of each (25 / 15).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target ledger_bench reports_bench
status=0
for series in $(seq 1 "${1:-5}"); do
  echo "series $series: $(cut -d' ' -f1-3 /proc/loadavg)"
  BENCH_COMPARE="typical client against its two statements" \
    "$root/build/bench/ledger_bench" --benchmark_filter='^$' | grep -E 'typical|round trip' || status=1
  BENCH_COMPARE=GroupReport QT_QPA_PLATFORM=offscreen "$root/build/bench/reports_bench" \
    | grep -E 'GroupReport' || status=1
done
exit $status
