#!/usr/bin/env bash
# Fuzzes the simulated module's frame parser and request handling with libFuzzer (Debian's clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) for a bounded time. Exits non-zero when the fuzzer
# finds a crash, a hang or a broken invariant; the input that did it is left in build-fuzz/artifacts/.
#
#   bash scripts/fuzz-simulator.sh                 # 30 s, as the test command runs it
#   bash scripts/fuzz-simulator.sh --seconds 3600  # a longer run, e.g. before a release; the corpus in
#                                                  # build-fuzz/corpus grows from run to run
#   bash scripts/fuzz-simulator.sh --seconds 3600 --jobs 2   # the same with two fuzzing processes
#
# Replay one input: build-fuzz/fuzz-simulator build-fuzz/artifacts/crash-<hash>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
jobs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--jobs N]" >&2; exit 2 ;;
  esac
done

CXX=${CXX_FUZZ:-clang++}
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz-simulator: $CXX not found (install clang and libclang-rt-14-dev: scripts/setup-debian.sh)" >&2
  exit 1
fi

out=build-fuzz
mkdir -p "$out/corpus" "$out/artifacts"

# The simulator core is standard C++ only, so it compiles straight from its sources with the codec.
"$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Iprotocol -Isimulator/core \
  protocol/codec.cpp simulator/core/*.cpp tests/simulator/fuzz_engine.cpp \
  -o "$out/fuzz-simulator"

# Seeds: a read of all temperatures, a multiple write of the types, a restart and a reset after power-up,
# each with a correct CRC appended by the control byte's top bit.
printf '\x00\x86\x01\x03\x00\x28\x00\x08' >"$out/corpus/seed-read"
printf '\x00\x97\x01\x10\x02\x58\x00\x08\x10\x00\x00\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07' \
  >"$out/corpus/seed-write-types"
printf '\x01\x86\x01\x06\x00\x25\x55\xAA\xE6\x01\x06\x01\x09\xA5\x5A' >"$out/corpus/seed-restart-reset"

parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-fork="$jobs"); fi

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$out/fuzz-simulator" -max_total_time="$seconds" -use_value_profile=1 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"
