#!/usr/bin/env bash
# Redraws resources/splash.jpg and resources/mv61q.ico with make_images.cpp.
# Needs the CJK font of scripts/setup-debian.sh. Usage: bash resources/make_images.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target mv61q_make_images
"$build/resources/mv61q_make_images" resources
ls -l resources/splash.jpg resources/mv61q.ico
