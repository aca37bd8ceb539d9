#!/usr/bin/env bash
# The demo: builds the tool and the simulated module, starts the module on a virtual serial port
# (a pseudo-terminal) pinned as COM1, and runs the tool against it.
#
# The demo keeps its own settings folder (build/demo-config) and records (build/demo-data), so a
# technician's remembered port and baud rate, their own port pins and their records are left alone. COM1 and "9600" are preselected there, so
# pressing "打开" and then any "读取" button talks to the simulated module at once.
#
# With a display ($DISPLAY set) the tool runs until its window is closed. Without one it runs on a
# virtual display (Xvfb) for a short scripted session: it opens the port, presses "读取所有" of the
# temperatures and the types, and saves screenshots to build/demo-*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup-debian.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target mv61q mv61q-sim

export XDG_CONFIG_HOME="$root/build/demo-config"
# And its own records (build/demo-data/mv61q/records.sqlite): the simulated module's writes and sightings
# stay out of the records of the technician's real modules.
export XDG_DATA_HOME="$root/build/demo-data"
mkdir -p "$XDG_CONFIG_HOME/mv61q"
conf="$XDG_CONFIG_HOME/mv61q/mv61q.conf"
if ! grep -q '^\[Config\]' "$conf" 2>/dev/null; then
  printf '[Config]\nComPort=0\nBaudrate=5\n' >> "$conf"
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

sim_out=$(mktemp)
# The demo's own settings folder: COM1 may still hold the pin of an earlier demo that was killed.
build/simulator/mv61q-sim --pin 1 --replace-pin --power-up-at-start >"$sim_out" 2>"$root/build/demo-sim.log" &
pids+=($!)
# Up to 30 s: on a busy machine the module can take seconds to start.
for _ in $(seq 1 300); do
  [ -s "$sim_out" ] && break
  sleep 0.1
done
if [ ! -s "$sim_out" ]; then
  echo "The simulated module did not start; see build/demo-sim.log" >&2
  exit 1
fi
echo "Simulated MV61Q on $(head -n 1 "$sim_out"), pinned as COM1 (station 1, 9600 8N1). Its frames: build/demo-sim.log"
rm -f "$sim_out"

if [ -n "${DISPLAY:-}" ]; then
  echo "Starting the tool: choose COM1 and 9600, press 打开, then any 读取 button."
  build/startup/mv61q
  exit 0
fi

echo "No display: running the tool on a virtual display for a scripted session."
source scripts/lib/virtual-display.sh
start_virtual_display 1280x1024 || exit 1
pids+=("$virtual_display_pid")
echo "Virtual display $DISPLAY"

build/startup/mv61q &
tool=$!
pids+=($tool)
sleep 0.8
import -window root build/demo-splash.png
sleep 2.5

# Without a window manager the main window stands centred on the 1280 x 1024 screen.
left=$(( (1280 - 685) / 2 )); top=$(( (1024 - 693) / 2 ))
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep "${3:-0.3}"; }
click 131 106 1          # 打开
click 97 411 1.2         # 读取所有 (temperatures)
click 600 415 1.2        # 读取所有 (types)
click 392 478 1.0        # 读取 (baud rate)
click 617 478 1.0        # 读取 (module temperature)
import -window root -crop 685x693+$left+$top build/demo-main.png
echo "Screenshots: build/demo-splash.png, build/demo-main.png"
kill "$tool"
