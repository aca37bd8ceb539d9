#!/usr/bin/env bash
# Runs the whole test suite again and again while two busy loops (`yes > /dev/null`) load the CPU, in the
# plain and the ASan+UBSan builds side by side; each build's loop stops at its first failure. A test that
# fails only on a busy machine shows up here. Prints one line per run (build, run, pass or FAIL, seconds,
# load average, ctest's summary) and keeps every run's output.
#
#   bash scripts/repeat-under-load.sh                  # 20 runs of build/ and of build-asan/ (built by scripts/test.sh)
#   bash scripts/repeat-under-load.sh --runs 5 build   # 5 runs of the plain build only
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
builds=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    -*) echo "usage: $0 [--runs N] [BUILD_DIR...]" >&2; exit 2 ;;
    *) builds+=("$1"); shift ;;
  esac
done
if [ "${#builds[@]}" -eq 0 ]; then builds=(build build-asan); fi
for dir in "${builds[@]}"; do
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "$dir: not built (bash scripts/test.sh builds build/ and build-asan/)" >&2
    exit 2
  fi
done

out=$(mktemp -d /tmp/mv61q-load-runs.XXXXXX)
export QT_QPA_PLATFORM=offscreen
source scripts/lib/sanitizer-env.sh

yes >/dev/null &
busy1=$!
yes >/dev/null &
busy2=$!
trap 'kill "$busy1" "$busy2" 2>/dev/null || true' EXIT

repeat() {
  local dir=$1 name
  name=$(basename "$dir")
  # Each build's tests get their own throw-away settings and records: both pin simulated modules under the same numbers.
  XDG_CONFIG_HOME="$out/config-$name"
  XDG_DATA_HOME="$XDG_CONFIG_HOME/data" # the records of the programs the tests start, as in scripts/test.sh
  export XDG_CONFIG_HOME XDG_DATA_HOME
  mkdir -p "$XDG_CONFIG_HOME"
  for i in $(seq 1 "$runs"); do
    local start result log="$out/$name.run$i"
    start=$(date +%s)
    if ctest --test-dir "$dir" --output-on-failure -j2 >"$log" 2>&1; then result=pass; else result=FAIL; fi
    echo "$name run $i $result $(($(date +%s) - start)) s, load $(cut -d' ' -f1 /proc/loadavg): $(grep -E 'tests passed' "$log")"
    if [ "$result" = FAIL ]; then
      grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" || true
      return 1
    fi
  done
}

pids=()
for dir in "${builds[@]}"; do
  repeat "$dir" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
echo "every run's output: $out"
exit "$status"
