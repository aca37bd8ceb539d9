#!/usr/bin/env bash
# The test command's Windows stage: the programs cross-built for 64-bit Windows (the `windows` preset),
# their deployable folder (build-windows/deploy), the installer and the .zip (build-windows/package), and
# the proof under Wine, in one throw-away Wine prefix on a virtual display:
#   - the tests that need no device, as Windows programs (ctest in build-windows);
#   - mv61q-cli.exe against the simulated module over TCP, its JSON beside the Linux build's, Ctrl-C;
#   - the window on COM1 linked to the simulated module: its requests as the Linux window's, screenshots;
#   - the installer: silent install, the programs start, the uninstaller removes them.
# Needs the plain build (build/: the simulated module, the Linux mv61q-cli and window to compare with).
# Qt for Windows: MV61Q_QT_WINDOWS_ARCHIVE (an archive made by scripts/build-qt-windows.sh, with its
# SHA256SUMS beside it; a relative path counts from the repository's top; unpacked once into
# build-qt-windows/), else MV61Q_QT_WINDOWS (a prefix), else /opt/qt-6.4.2-mingw64; without one the stage
# says "skipped: ..." and why.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

default_prefix=/opt/qt-6.4.2-mingw64
if [ -n "${MV61Q_QT_WINDOWS_ARCHIVE:-}" ]; then
  if [ ! -f "$MV61Q_QT_WINDOWS_ARCHIVE" ]; then
    echo "skipped: Windows stage: no Qt for Windows archive at $MV61Q_QT_WINDOWS_ARCHIVE (MV61Q_QT_WINDOWS_ARCHIVE)"
    exit 0
  fi
  bash scripts/build-qt-windows.sh --prefix build-qt-windows --from-archive "$MV61Q_QT_WINDOWS_ARCHIVE"
  export MV61Q_QT_WINDOWS=$PWD/build-qt-windows
elif [ -n "${MV61Q_QT_WINDOWS:-}" ]; then
  export MV61Q_QT_WINDOWS
elif [ -f "$default_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
  export MV61Q_QT_WINDOWS=$default_prefix
else
  echo "skipped: Windows stage: no Qt for Windows (set MV61Q_QT_WINDOWS_ARCHIVE to an archive of one, as .ci/run does, or MV61Q_QT_WINDOWS to a prefix; scripts/build-qt-windows.sh makes either)"
  exit 0
fi
for program in build/simulator/mv61q-sim build/cli/mv61q-cli build/startup/mv61q; do
  [ -x "$program" ] || { echo "Windows stage: $program is missing: build the plain build first (cmake --preset linux)" >&2; exit 1; }
done

cmake --preset windows
cmake --build build-windows -j "$(nproc)"
rm -rf build-windows/deploy build-windows/package
cmake --install build-windows --prefix "$PWD/build-windows/deploy" --strip >/dev/null
(cd build-windows && cpack -B package >/dev/null)
built=$SECONDS
installer=$(ls build-windows/package/mv61q-*-win64.exe)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
echo "Windows stage: built in $((built - started)) s: build-windows/deploy/, $installer ($(du -h "$installer" | cut -f1)), $(ls build-windows/package/*.zip)"

source scripts/lib/virtual-display.sh
start_virtual_display 1280x1024
trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
proof=build-windows/proof
mkdir -p "$proof"
MV61Q_WINE_DISPLAY=$DISPLAY windows/wine-run.sh bash -c '
  set -euo pipefail
  ctest --test-dir build-windows --output-on-failure -j 2
  windows/proof/cli_over_tcp.sh build-windows/deploy/bin/mv61q-cli.exe build/cli/mv61q-cli build/simulator/mv61q-sim '"$proof"'/cli
  windows/proof/window_com1.sh build-windows/deploy/bin/mv61q.exe build/startup/mv61q build/simulator/mv61q-sim '"$proof"'/window
  windows/proof/installer.sh '"$installer"' '"$version"'
'
echo "Windows stage: passed in $((SECONDS - started)) s (build $((built - started)) s, Wine $((SECONDS - built)) s); screenshots and JSON in $proof/"
