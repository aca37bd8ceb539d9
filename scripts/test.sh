#!/usr/bin/env bash
# Installs what is needed, builds everything twice (plain, and with AddressSanitizer + UBSan)
# and runs every test in both builds, with a short run of every fuzz target between; then the Windows
# stage (the programs cross-built for Windows and proven under Wine) when a Qt for Windows is at hand.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

# Tests never touch the real user's settings or data (the records database): everything they store
# lands in a throw-away directory.
export XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_DATA_HOME="$XDG_CONFIG_HOME/data"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
export QT_QPA_PLATFORM=offscreen

jobs=$(nproc)

# The builds are the presets of CMakePresets.json. The plain build's tests include the packaging
# group (install, .deb, manual pages) and the Windows group (protocol/ cross-built, run under Wine).
cmake --preset linux
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# A short run of every fuzz target, under two minutes in all (a longer one: see scripts/fuzz.sh).
bash scripts/fuzz.sh --seconds 12

cmake --preset linux-asan
cmake --build build-asan -j "$jobs"
source scripts/lib/sanitizer-env.sh
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Windows: the programs cross-built, packed and proven under Wine (scripts/windows-stage.sh), when a Qt for
# Windows is at hand (MV61Q_QT_WINDOWS_ARCHIVE, as .ci/run sets it, or MV61Q_QT_WINDOWS); otherwise one
# line "skipped: ..." says why.
bash scripts/windows-stage.sh
