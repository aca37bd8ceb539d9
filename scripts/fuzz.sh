#!/usr/bin/env bash
# Fuzzes the project's fuzz targets with libFuzzer for a bounded time: configures build-fuzz/ with clang++
# and MV61Q_FUZZ (coverage, AddressSanitizer, UndefinedBehaviorSanitizer, the project's warning flags),
# builds every target (cmake/fuzz.cmake) and runs each in turn. Exits non-zero when a fuzzer finds a
# crash, a hang or a broken invariant; the input that did it is left in build-fuzz/artifacts/<target>/.
#
#   bash scripts/fuzz.sh                           # every target, 30 s each
#   bash scripts/fuzz.sh --seconds 3600 simulator  # one target for an hour; its corpus in
#                                                  # build-fuzz/corpus/<target> grows from run to run
#   bash scripts/fuzz.sh --seconds 3600 --jobs 2   # two fuzzing processes per target
#   bash scripts/fuzz.sh --runs 10000000           # every target for ten million executions (the long run)
#   bash scripts/fuzz.sh --list                    # the targets
# Each target ends with a line "fuzz: <target>: N executions in S s".
#
# Replay one input: build-fuzz/fuzz/fuzz-<target> build-fuzz/artifacts/<target>/crash-<hash>
# Seeds live in tests/fuzz/corpus/<target>/; an input worth keeping (a found fault, once mended) goes there,
# where every ordinary build replays it as the test fuzz.<target>.corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
runs=0
jobs=1
list=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --list) list=1; shift ;;
    -*) echo "usage: $0 [--seconds N | --runs N] [--jobs N] [--list] [TARGET...]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (install clang and libclang-rt-14-dev: scripts/setup-debian.sh)" >&2
  exit 1
fi

out=build-fuzz
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMV61Q_FUZZ=ON -DMV61Q_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$out" --target fuzz-targets -j "$(nproc)"

declare -A executable seeds
all=()
while read -r name exe corpus; do
  [ -n "$name" ] || continue
  executable[$name]=$exe
  seeds[$name]=$corpus
  all+=("$name")
done <"$out/fuzz/targets.txt"

if [ "$list" -eq 1 ]; then printf '%s\n' "${all[@]}"; exit 0; fi
if [ "${#targets[@]}" -eq 0 ]; then targets=("${all[@]}"); fi

parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-fork="$jobs"); fi
source scripts/lib/sanitizer-env.sh
# Targets that write a file per execution (settings) write it in memory where the system has a tmpfs:
# on a disk, each rewrite of a truncated file starts a writeback, and the settings target ran ten times slower.
if [ -d /dev/shm ] && [ -w /dev/shm ] && memory=$(mktemp -d /dev/shm/mv61q-fuzz.XXXXXX 2>/dev/null); then
  export TMPDIR="$memory"
  trap 'rm -rf "$memory"' EXIT
fi

limit=(-max_total_time="$seconds")
if [ "$runs" -gt 0 ]; then limit=(-runs="$runs"); fi

for name in "${targets[@]}"; do
  if [ -z "${executable[$name]:-}" ]; then
    echo "fuzz: no target '$name' (targets: ${all[*]})" >&2
    exit 2
  fi
  mkdir -p "$out/corpus/$name" "$out/artifacts/$name"
  if [ "$runs" -gt 0 ]; then echo "fuzz: $name for $runs executions"; else echo "fuzz: $name for $seconds s"; fi
  # New inputs go to the first directory, the working corpus; the seeds are read, never written.
  log="$out/artifacts/$name/last-run.log"
  start=$(date +%s)
  status=0
  "${executable[$name]}" "${limit[@]}" -use_value_profile=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$out/artifacts/$name/" \
    "$out/corpus/$name" "${seeds[$name]}" 2>&1 | tee "$log" | grep -v '^#[0-9]' || status=${PIPESTATUS[0]}
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz: $name: ${executions:-?} executions in $(( $(date +%s) - start )) s"
  if [ "$status" -ne 0 ]; then exit "$status"; fi
done
