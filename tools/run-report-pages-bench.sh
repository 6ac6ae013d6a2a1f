#!/usr/bin/env bash
# Builds and runs the report pages benchmark (report_pages_bench) offscreen: the balances page's
# preview and PDF, CSV and XLSX exports, then every other report page shown, the projection
# switched to 12 months and its PDF (goal 5 s), on 5,000 clients and ~200,000 entries, each with
# the event loop's longest stall (goal: none over 50 ms). The first argument is the number of runs
# (default 3).
# Best on an idle machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target report_pages_bench
QT_QPA_PLATFORM=offscreen "$root/build/bench/report_pages_bench" "${1:-3}"
