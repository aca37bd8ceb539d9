#!/usr/bin/env bash
# Installs everything the tool, the simulated module, the tests and the demo need on Debian 12.
# Run as root (or with sudo available). Safe to run again: apt skips what is already there.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # Qt 6: widgets, serial port, test; the offscreen and X11 platform plugins
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins libgl-dev
  # Qt 6 Charts for the live monitor's trend; its CMake package needs Qt6OpenGL's
  qt6-charts-dev libqt6opengl6-dev
  # Qt Linguist tools: lupdate and lrelease for the English translation (translations/)
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  # Qt's own texts in Chinese (qtbase_zh_CN.qm: 确定 on the window's message boxes), embedded in the program
  qt6-translations-l10n
  # tests and sanitizers
  googletest libgtest-dev libgmock-dev
  # fuzzing with libFuzzer
  clang libclang-rt-14-dev
  # a real Modbus master for the interoperability test (and the master of the sniffer's simulated line)
  mbpoll
  # Wireshark's command line: the sniffer's test decodes its capture with it
  tshark
  # the records: Qt SQL's SQLite and PostgreSQL drivers (the headers come with qt6-base-dev), and a
  # PostgreSQL server that the records tests start themselves in a throw-away folder
  libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql postgresql-15
  # pdftoppm: a calibration report's first page as an image, to look at it (and in its test)
  poppler-utils
  # a CJK serif font that stands in for "宋体", and a display for the demo and screenshots
  fonts-arphic-uming xvfb x11-apps x11-utils xdotool imagemagick xauth
  # packaging: dpkg-shlibdeps (the .deb's Depends), the checks of the desktop entry and the AppStream
  # metainfo, and groff for the manual pages' check
  dpkg-dev desktop-file-utils appstream groff-base
  # mv61q-gateway: its configuration file (yaml-cpp), MQTT (libmosquitto) and /metrics (prometheus-cpp);
  # its tests start a real broker (mosquitto, with TLS certificates made by openssl) and check /metrics
  # with curl and promtool (prometheus); mosquitto_sub (mosquitto-clients) for the README's walk-through;
  # collectd (collectd-core, its modbus plugin needs libmodbus5) is the peer its benchmark runs side by side
  libyaml-cpp-dev libmosquitto-dev prometheus-cpp-dev mosquitto mosquitto-clients openssl curl prometheus
  collectd-core libmodbus5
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
  # tshark's package asks whether users may capture; the answer is given here (no: nothing here captures
  # from network interfaces), so that the install never stops to ask.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
