#!/usr/bin/env bash
# Usage: tools/run-tests.sh [arguments for ctest]
# Installs what is missing, builds everything and runs every test (widgets offscreen). Extra
# arguments go to ctest as they are, e.g. `tools/run-tests.sh -R Ledger` runs only the tests whose
# name holds "Ledger", `tools/run-tests.sh -j2` runs two at a time (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
