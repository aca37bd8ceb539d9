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

source scripts/lib/virtual-display.sh
start_virtual_display 1600x1200
trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=xcb "$program" build
