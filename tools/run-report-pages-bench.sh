#!/usr/bin/env bash
# Builds and runs the report pages benchmark (report_pages_bench) offscreen: every report page
# (balances, top debtors, aging, collections and accruals by month, monthly close, group report,
# the projection at 3, 6 and 12 months, the client statement of 5,000 entries) shown and each of
# its exports (PDF, CSV, XLSX; a batch of 20 statement PDFs) written, on 5,000 clients and
# ~200,000 entries, each with its median time and the event loop's longest stall (goal: none over
# 50 ms), and the projection's 12-month PDF (goal 5 s). Exits 1 when a goal is missed.
# The first argument is the number of runs (default 3); a second keeps only the pages whose name
# holds it (e.g. "projection"). The machine's load is printed before and after.
# Best on an idle machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target report_pages_bench
uptime
status=0
QT_QPA_PLATFORM=offscreen "$root/build/bench/report_pages_bench" "${1:-3}" ${2:+"$2"} || status=$?
uptime
exit $status
