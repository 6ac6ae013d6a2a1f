#!/usr/bin/env bash
# Installs what is missing, builds and starts Tallyra. Without a display it runs under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh" --target tallyra
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1440x900x24" "$root/build/src/tallyra"
fi
exec "$root/build/src/tallyra"
