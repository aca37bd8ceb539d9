#!/usr/bin/env bash
# Screenshots of the window's extras for the README: the live monitor (table and trend after five
# minutes of polls, with an open channel) and the bus scan dialog, taken against the simulated module
# on a virtual display. Needs a build (cmake --build build); writes build/live-monitor.png and
# build/bus-scan.png.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/tests/extras/extras_screenshots
if [ ! -x "$program" ]; then
  echo "Build first: cmake --build build --target extras_screenshots" >&2
  exit 1
fi

# Xvfb picks a free display number itself and writes it to fd 3 once it accepts connections.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$display_file" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(head -n 1 "$display_file")
if [ -z "$display" ]; then
  echo "The virtual display (Xvfb) did not start" >&2
  exit 1
fi
DISPLAY=:$display QT_QPA_PLATFORM=xcb "$program" build
