#!/usr/bin/env bash
# Builds and runs the ledger benchmark (Release flags through the RelWithDebInfo build).
# Extra arguments go to the benchmark, e.g. --benchmark_filter=GetClientLedger.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake -S "$root" -B "$root/build" >/dev/null
if ! cmake --build "$root/build" --target ledger_bench; then
  echo "ledger_bench could not be built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
exec "$root/build/bench/ledger_bench" --benchmark_min_time=1 "$@"
