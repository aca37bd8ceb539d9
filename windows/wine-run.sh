#!/usr/bin/env bash
# Runs a command with a throw-away 64-bit Wine prefix, quietly and without a display (or on the one that
# MV61Q_WINE_DISPLAY names):
#   wine-run.sh COMMAND [ARG...]
# The prefix is made before COMMAND (wineboot, its chatter kept in a log shown only on failure) and
# removed after it, with its wineserver stopped. COMMAND runs with WINEPREFIX set, and a wine-run.sh
# started inside it uses that prefix instead of making another: the test group runs
# `wine-run.sh ctest ...` once, and CTest runs each test program as `wine-run.sh wine PROGRAM.exe`.
set -euo pipefail

export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml=" # no Mono or Gecko installer dialogs
unset WAYLAND_DISPLAY
# Headless: nothing may open a window, unless MV61Q_WINE_DISPLAY names a (virtual) display for the
# programs that show one.
if [ -n "${MV61Q_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$MV61Q_WINE_DISPLAY
else
  unset DISPLAY
fi

if [ -n "${MV61Q_WINE_PREFIX_READY:-}" ]; then
  exec "$@"
fi

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "wine-run.sh: wine is not installed (scripts/setup-debian.sh installs it)" >&2
  exit 1
fi

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mv61q-wine.XXXXXX")
export WINEPREFIX MV61Q_WINE_PREFIX_READY=1
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# One wineserver for everything COMMAND starts, instead of one per program. It and the services that
# the boot starts stay until the end, so they must hold none of the caller's files: a test runner
# waits for its pipes to close.
wineserver -p </dev/null >/dev/null 2>&1
boot_log="$WINEPREFIX/boot.log"
if ! wineboot --init </dev/null >"$boot_log" 2>&1; then
  echo "wine-run.sh: making the Wine prefix failed:" >&2
  cat "$boot_log" >&2
  exit 1
fi

"$@"
