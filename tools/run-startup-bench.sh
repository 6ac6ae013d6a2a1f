#!/usr/bin/env bash
# Builds and runs the start-up benchmark (startup_bench), offscreen unless QT_QPA_PLATFORM says
# otherwise (xcb under xvfb-run for a real X window): the real program on the studio-sized file
# from exec to the first paint of the clients list's rows (backup due and not due, with where the
# time went); then, in interleaved pairs after an untimed start of each, the
# program against a bare Qt table program written apart (the same file, the first 100 clients in
# Spanish order), wall and CPU time as ratios of medians with the load; last, the file grown to
# 20,002 clients and the program's peak resident memory once its list holds every client.
# The first argument is the number of starts and pairs (default 5). Exits 1 when a goal is missed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/build/build.ninja" ]; then
  "$root/tools/build.sh"
fi
cmake --build "$root/build" --target startup_bench
uptime
status=0
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$root/build/bench/startup_bench" "${1:-5}" || status=$?
uptime
exit $status
