#!/usr/bin/env bash
# Builds and runs the benchmarks (Release flags through the RelWithDebInfo build): the ledger
# benchmark, then the clients list's responsiveness (offscreen): first paint and filter changes
# with 5,000 and 20,000 clients, the account-link dialog per keystroke, each with the event loop's
# longest stall.
# Extra arguments go to the ledger benchmark, e.g. --benchmark_filter=GetClientLedger;
# CLIENTS_LIST_REPETITIONS sets the clients list's repetitions (default 7).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake -S "$root" -B "$root/build" >/dev/null
if ! cmake --build "$root/build" --target ledger_bench clients_list_bench; then
  echo "the benchmarks could not be built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
status=0
"$root/build/bench/ledger_bench" --benchmark_min_time=1 "$@" || status=$?
echo
QT_QPA_PLATFORM=offscreen "$root/build/bench/clients_list_bench" ${CLIENTS_LIST_REPETITIONS:-7} || status=$?
exit $status
