#!/usr/bin/env bash
# Builds and runs the balances page benchmark (report_pages_bench) offscreen: the preview and the
# PDF, CSV and XLSX exports on 5,000 clients and ~200,000 entries, each with the event loop's
# longest stall (goal: none over 50 ms). The first argument is the number of runs (default 3).
# Best on an idle machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target report_pages_bench
QT_QPA_PLATFORM=offscreen "$root/build/bench/report_pages_bench" "${1:-3}"
