#!/usr/bin/env bash
# The long reliability runs, each printing its figures (the test command runs short forms of them):
#   - the module client against mv61q-sim with 10 % of the answers faulty at random: 100,000 transactions;
#   - the main window offscreen against the same faults: 2,000 transactions pressed on its buttons;
#   - mv61q-cli watch and the live monitor's window (offscreen, its CSV log on) across 50 unplug/replug
#     cycles of the simulated module's device.
# Builds what it needs in build/ first. Exits non-zero when an invariant broke.
#
#   bash scripts/soak.sh                               # all, full length
#   bash scripts/soak.sh --transactions 20000 --window-transactions 500 --cycles 10
set -euo pipefail
cd "$(dirname "$0")/.."

transactions=100000
window_transactions=2000
cycles=50
while [ $# -gt 0 ]; do
  case "$1" in
    --transactions) transactions="$2"; shift 2 ;;
    --window-transactions) window_transactions="$2"; shift 2 ;;
    --cycles) cycles="$2"; shift 2 ;;
    *) echo "usage: $0 [--transactions N] [--window-transactions N] [--cycles N]" >&2; exit 2 ;;
  esac
done

cmake --build build --target client_soak window_soak watch_replug mv61q-sim mv61q-cli >/dev/null
status=0
build/benchmarks/soak/client_soak --transactions "$transactions" --fault-rate 10 || status=1
build/benchmarks/soak/window_soak --transactions "$window_transactions" --fault-rate 10 || status=1
build/benchmarks/soak/watch_replug --cycles "$cycles" || status=1
exit "$status"
