#!/usr/bin/env bash
# Installs everything the tool, the simulated module, the tests and the demo need on Debian 12.
# Run as root (or with sudo available). Safe to run again: apt skips what is already there.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # Qt 6: widgets, serial port, test; the offscreen and X11 platform plugins
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins libgl-dev
  # Qt 6 Serial Bus (Modbus TCP for the module client); Qt Network comes with qt6-base-dev
  qt6-serialbus-dev libqt6serialbus6
  # Qt 6 Charts for the live monitor's trend; its CMake package needs Qt6OpenGL's
  qt6-charts-dev libqt6opengl6-dev
  # Qt Linguist tools: lupdate and lrelease for the English translation (translations/)
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  # tests and sanitizers
  googletest libgtest-dev libgmock-dev
  # fuzzing with libFuzzer
  clang libclang-rt-14-dev
  # a real Modbus master for the interoperability test
  mbpoll
  # pdftoppm: a calibration report's first page as an image, to look at it (and in its test)
  poppler-utils
  # a CJK serif font that stands in for "宋体", and a display for the demo and screenshots
  fonts-arphic-uming xvfb x11-apps x11-utils xdotool imagemagick xauth
  # packaging: dpkg-shlibdeps (the .deb's Depends), the checks of the desktop entry and the AppStream
  # metainfo, and groff for the manual pages' check
  dpkg-dev desktop-file-utils appstream groff-base
  # Windows: protocol/ and its tests cross-built with MinGW-w64 (POSIX threads) and run under 64-bit
  # Wine (wine64 alone: no i386 architecture needed)
  g++-mingw-w64-x86-64-posix wine wine64
  # Windows stage: the installer (NSIS), the JSON of mv61q-cli.exe compared with Linux's (jq); tclsh makes
  # SQLite's one-file source for scripts/build-qt-windows.sh --sql
  nsis jq tcl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
