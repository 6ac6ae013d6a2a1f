#!/usr/bin/env bash
# Usage: tools/run-tests.sh [arguments for ctest]
# Installs what is missing, builds everything and runs every test (widgets offscreen). Extra
# arguments go to ctest as they are, e.g. `tools/run-tests.sh -R Ledger` runs only the tests whose
# name holds "Ledger", `tools/run-tests.sh -j2` runs two at a time (default: one per core).
# Time zones: the whole suite runs once under Asia/Tokyo, east of UTC, where a day taken as the
# clock's UTC date is the day before the studio's; the date-sensitive suites also run a second
# time under Buenos Aires, the studio's zone west of UTC (their tests named "..._ba", registered
# with that zone in the build). One run of the suite, not one per zone, keeps CI time down.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
export QT_QPA_PLATFORM=offscreen
export TZ=Asia/Tokyo
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
