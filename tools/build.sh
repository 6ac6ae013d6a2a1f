#!/usr/bin/env bash
# Usage: tools/build.sh [arguments for cmake --build, e.g. -j4 --target tallyra]
# Installs what is missing, configures and builds into build/ (Ninja, ccache when present, warnings
# as errors). Optimised (-O2) without debug information, which made every object, precompiled header
# and link about a third heavier; the logged stack traces do not use it. Configure a build dir of
# your own with -DCMAKE_BUILD_TYPE=RelWithDebInfo to debug.
# The configure step's output goes to build/configure.log; when configuring fails the log is printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh"
mkdir -p "$root/build"
log="$root/build/configure.log"
if ! cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTALLYRA_WERROR=ON >"$log" 2>&1; then
  cat "$log" >&2
  echo "Configuring failed; the output above is kept in $log." >&2
  exit 1
fi
cmake --build "$root/build" "$@"
