#!/usr/bin/env bash
# Builds and runs the benchmarks in the optimised build tools/build.sh configures (build/):
#  - ledger_bench: ledger latency, and the service reads against bare SQLite (the client ledgers
#    against independent set-based SQL computing the same view; interleaved pairs, medians, ratio
#    of medians, same rows checked, the load printed);
#  - clients_list_bench: the clients list's first paint and filter changes with 5,000 and 20,000
#    clients and the account-link dialog per keystroke, each with the event loop's longest stall;
#  - ledger_view_bench: the current-account tab's reload and rebuild at 1,000 and 5,000 entries;
#  - startup_bench: the real program from exec to the first paint of the clients list's rows, with
#    the automatic backup due and not due;
#  - schema_upgrade_bench: a version-1 file of the ledger benchmark's size upgraded to the current schema;
#  - reports_bench: every report function on the same data, each report's data against independent
#    set-based SQL leaving the same rows (monthly totals, balances, aging, the statement, the group
#    report, the projection, the monthly close), the balances report's CSV, XLSX (against bare libxlsxwriter, the cells
#    read back and compared) and PDF exports, a 50-page statement PDF and the peak memory;
#  - report_screens_bench: the statement page on the same data (the client picker, the previews of
#    1,000 and 5,000 entries, a PDF export and a batch of 20 statements), each with the event
#    loop's longest stall.
# The report pages' stalls and the projection's PDF: tools/run-report-pages-bench.sh.
# Extra arguments go to the ledger benchmark, e.g. --benchmark_filter=GetClientLedger.
# BENCH_PAIRS sets the interleaved pairs (default 25), BENCH_COMPARE=<text> keeps only the
# comparisons whose name holds it (e.g. "client" for the two ledgers); CLIENTS_LIST_REPETITIONS,
# LEDGER_VIEW_REPETITIONS and STARTUP_REPETITIONS the repetitions of the screen benchmarks,
# REPORTS_PAIRS the interleaved pairs of the reports benchmark (default 15).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake -S "$root" -B "$root/build" >/dev/null
if ! cmake --build "$root/build" --target tallyra ledger_bench clients_list_bench ledger_view_bench startup_bench schema_upgrade_bench reports_bench \
    report_screens_bench; then
  echo "the benchmarks could not be built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
status=0
"$root/build/bench/ledger_bench" --benchmark_min_time=1 "$@" || status=$?
echo
QT_QPA_PLATFORM=offscreen "$root/build/bench/clients_list_bench" ${CLIENTS_LIST_REPETITIONS:-7} || status=$?
echo
QT_QPA_PLATFORM=offscreen "$root/build/bench/ledger_view_bench" ${LEDGER_VIEW_REPETITIONS:-9} || status=$?
echo
QT_QPA_PLATFORM=offscreen "$root/build/bench/startup_bench" ${STARTUP_REPETITIONS:-5} || status=$?
echo
"$root/build/bench/schema_upgrade_bench" || status=$?
echo
BENCH_PAIRS=${REPORTS_PAIRS:-15} QT_QPA_PLATFORM=offscreen "$root/build/bench/reports_bench" || status=$?
echo
QT_QPA_PLATFORM=offscreen "$root/build/bench/report_screens_bench" || status=$?
exit $status
