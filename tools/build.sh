#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present, warnings as errors). Optimised (-O2)
# without debug information, which made every object, precompiled header and link about a third
# heavier; the logged stack traces do not use it. Configure a build dir of your own with
# -DCMAKE_BUILD_TYPE=RelWithDebInfo to debug.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTALLYRA_WERROR=ON >/dev/null
cmake --build "$root/build" "$@"
