#!/usr/bin/env bash
# Builds and runs the sending benchmark: a WhatsApp run of a studio-sized file sent to a provider
# stand-in on this machine that answers at once (or after a set delay), against the provider's pace alone, in interleaved
# pairs, with payments typed and the run history and detail opened while it sends; then the run
# detail of 10,000 members opened on its own.
# Arguments: the members the run sends to (default 2000; 10000 for the studio's whole list) and the
# number of pairs (default 2), and how long the provider stand-in takes to answer each send (ms,
# default 0: at once; 300 plays a real provider). Best on an idle machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake -S "$root" -B "$root/build" >/dev/null
if ! cmake --build "$root/build" --target flow_send_bench run_detail_bench; then
  echo "the benchmarks could not be built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
status=0
uptime
QT_QPA_PLATFORM=offscreen "$root/build/bench/flow_send_bench" "${1:-2000}" "${2:-2}" "${3:-0}" || status=1
QT_QPA_PLATFORM=offscreen "$root/build/bench/run_detail_bench" 5 || status=1
exit $status
