#!/usr/bin/env bash
# Builds and runs the automation-run benchmark on a studio of 10,000 clients (the benchmark data set
# and 5,000 more, with price history, overrides, end dates and part of the month already accrued):
# the accrual step, a flow accruing the month's fees for every client as one transaction, against
# independent set-based SQL leaving the same rows, in interleaved pairs with the load, and the UI
# event loop's longest stall meanwhile; each pair held to one processor (BENCH_SAME_CPU=1 unless
# set otherwise).
# Then the same with a message to every client naming what it owes and its last payment, against
# set-based SQL writing the same messages; and that run started by "Ejecutar ahora" in the flows
# page against the same run headless, by how long each holds the run's transaction.
# Arguments: the number of pairs (default 5), then which of fees, message and window (default all
# three). Best on an idle machine: the load is printed before and after, and beside each figure.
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
uptime
status=0
pairs="${1:-5}"
shift || true
modes=("$@")
if [ ${#modes[@]} -eq 0 ]; then
  modes=(fees message window)
fi
for mode in "${modes[@]}"; do
  BENCH_SAME_CPU="${BENCH_SAME_CPU:-1}" QT_QPA_PLATFORM=offscreen "$root/build/bench/flow_run_bench" "$pairs" "$mode" \
    || status=$?
  cat /proc/loadavg
done
uptime
exit $status
