#!/usr/bin/env bash
# Usage: tools/run-app.sh
# Installs what is missing, builds and starts Tallyra. Without a display (DISPLAY and
# WAYLAND_DISPLAY unset) it runs under Xvfb, a virtual X server: the window exists but nothing shows
# on screen. The script then prints the virtual display's number and the authority file xvfb-run
# made for it (the display refuses a client without it); look at the window with a screenshot
# (`XAUTHORITY=<file> DISPLAY=:<n> import -window root shot.png`, imagemagick) or a VNC server
# (`XAUTHORITY=<file> x11vnc -display :<n>`), and stop it with Ctrl+C (or `kill <pid>` with the
# printed process id): the program closes, then the virtual display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh" --target tallyra
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (xvfb-run); the window is invisible." >&2
  pidfile="$(mktemp)"
  trap 'rm -f "$pidfile"' EXIT
  # In a session of its own: Ctrl+C in this terminal reaches this script alone, never the virtual
  # display, which would otherwise go before the program has closed. xvfb-run stops the display once
  # the program has ended.
  # shellcheck disable=SC2016 # expanded by the inner shell, inside the virtual display
  setsid -w xvfb-run -a -s "-screen 0 1440x900x24" sh -c '
    echo "Tallyra runs on the virtual display $DISPLAY, process $$." >&2
    echo "See it: XAUTHORITY=$XAUTHORITY DISPLAY=$DISPLAY import -window root shot.png" >&2
    command -v import >/dev/null || echo "(import comes with imagemagick: apt-get install imagemagick)" >&2
    echo "Stop it: Ctrl+C or kill $$" >&2
    echo $$ >"$1"
    exec env --default-signal=INT "$0"' "$root/build/src/tallyra" "$pidfile" &
  runner=$!
  # Ctrl+C, a closed terminal or a logout is passed on to the program, which closes as on any of
  # them; before the program has started, the display and xvfb-run just end. (A command started
  # with & from a script ignores SIGINT: the program gets it back above.)
  pass_on() {
    local program
    program="$(cat "$pidfile" 2>/dev/null || true)"
    if [ -n "$program" ]; then
      kill -s "$1" "$program" 2>/dev/null || true
    else
      kill -s TERM -- "-$runner" 2>/dev/null || true
    fi
  }
  trap 'pass_on INT' INT
  trap 'pass_on TERM' TERM
  trap 'pass_on HUP' HUP
  status=0
  while :; do
    if wait "$runner"; then status=0; else status=$?; fi
    # A signal passed on interrupts the wait: wait again until xvfb-run has ended.
    kill -0 "$runner" 2>/dev/null || break
  done
  exit "$status"
fi
exec "$root/build/src/tallyra"
