#!/usr/bin/env bash
# Builds and runs the benchmarks of hostile remote answers, on loopback servers running on threads
# of their own:
# - agency_stall_bench: the client page's fiscal status refresh against a 4 MiB portal page (at once
#   and dripping) and "Verificar en ARCA" against attribute-heavy replies of 200 KB, 800 KB and
#   4 MiB, through the real composition root: time until the screen shows the outcome, the window's
#   longest event-loop stall, peak memory over idle;
# - remote_limits_bench: every remote call against a silent server, one byte every 50 s (with a
#   300 ms deadline standing for the real one), 100 MiB answers and a chunked 300 MiB download, and
#   the portal's login redirecting to itself.
# The first argument is the repetitions of each screen case (default 3); best on an idle machine.
# Both print Markdown tables.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake -S "$root" -B "$root/build" >/dev/null
if ! cmake --build "$root/build" --target agency_stall_bench remote_limits_bench; then
  echo "the benchmarks could not be built (is libbenchmark-dev installed?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$root/build/bench/agency_stall_bench" "${1:-3}"
echo
QT_QPA_PLATFORM=offscreen "$root/build/bench/remote_limits_bench"
