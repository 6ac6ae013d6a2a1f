#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present, warnings as errors).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYRA_WERROR=ON >/dev/null
cmake --build "$root/build" "$@"
