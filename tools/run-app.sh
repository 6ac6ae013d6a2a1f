#!/usr/bin/env bash
# Usage: tools/run-app.sh
# Installs what is missing, builds and starts Tallyra. Without a display (DISPLAY and
# WAYLAND_DISPLAY unset) it runs under Xvfb, a virtual X server: the window exists but nothing shows
# on screen. The script then prints the virtual display's number and the authority file xvfb-run
# made for it (the display refuses a client without it); look at the window with a screenshot
# (`XAUTHORITY=<file> DISPLAY=:<n> import -window root shot.png`, imagemagick) or a VNC server
# (`XAUTHORITY=<file> x11vnc -display :<n>`), and stop it with Ctrl+C (or `kill <pid>` with the
# printed process id).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh" --target tallyra
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (xvfb-run); the window is invisible." >&2
  # shellcheck disable=SC2016 # expanded by the inner shell, inside the virtual display
  exec xvfb-run -a -s "-screen 0 1440x900x24" sh -c '
    echo "Tallyra runs on the virtual display $DISPLAY, process $$." >&2
    echo "See it: XAUTHORITY=$XAUTHORITY DISPLAY=$DISPLAY import -window root shot.png" >&2
    command -v import >/dev/null || echo "(import comes with imagemagick: apt-get install imagemagick)" >&2
    echo "Stop it: Ctrl+C or kill $$" >&2
    exec "$0"' "$root/build/src/tallyra"
fi
exec "$root/build/src/tallyra"
