#!/usr/bin/env bash
# The NSIS installer under Wine: installs silently (/S) into a folder of the prefix, with its Start menu
# entries (the window, the mv61q-cli prompt, the uninstaller) and its entry in the list of programs (with
# the version); the programs start from where it put them (mv61q-cli.exe --help; mv61q.exe on the
# minimal platform until it has loaded, then ended); the uninstaller removes them again.
#   installer.sh INSTALLER.exe VERSION      (inside windows/wine-run.sh: WINEPREFIX set)
set -euo pipefail
installer=$1 version=$2
: "${WINEPREFIX:?run inside windows/wine-run.sh}"
target='C:\mv61q-test'
folder=$WINEPREFIX/drive_c/mv61q-test
fail() { echo "FAIL: $*" >&2; exit 1; }

wine "$installer" /S "/D=$target"
for file in bin/mv61q.exe bin/mv61q-cli.exe bin/mv61q_pdf_report.dll bin/mv61q_tcp_link.dll bin/mv61q-prompt.cmd bin/Qt6Core.dll \
            bin/Qt6Network.dll bin/platforms/qwindows.dll \
            bin/libstdc++-6.dll Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "the installer did not put $file into $target"
done
menu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/mv61q*' -name '*.lnk' | sort)
for link in 'MV61Q调试软件.lnk' 'mv61q-cli 命令提示符.lnk' 'Uninstall.lnk'; do
    grep -qF "/$link" <<<"$menu" || fail "no Start menu entry $link (found: $menu)"
done
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mv61q' /v DisplayVersion 2>/dev/null \
    | tr -d '\r' | grep -q "$version" || fail "the list of programs has no mv61q of version $version"

wine "$folder/bin/mv61q-cli.exe" --help | grep -q '^usage: mv61q-cli' || fail "the installed mv61q-cli.exe does not start"
# The window, with the settings of the throw-away prefix: it loads (a port list, no port) and is ended.
QT_QPA_PLATFORM=minimal wine "$folder/bin/mv61q.exe" >"$WINEPREFIX/window.log" 2>&1 &
window=$!
sleep 8
kill -0 "$window" 2>/dev/null || { cat "$WINEPREFIX/window.log" >&2; fail "the installed mv61q.exe ended by itself"; }
kill "$window"; wait "$window" 2>/dev/null || true

wine "$folder/Uninstall.exe" /S
for _ in $(seq 1 60); do # the uninstaller goes on from a copy of itself; a bound for a hang
    [ ! -e "$folder/bin/mv61q.exe" ] && break
    sleep 0.5
done
[ ! -e "$folder/bin/mv61q.exe" ] && [ ! -e "$folder/bin/Qt6Core.dll" ] || fail "the uninstaller left the programs in $target"
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/mv61q*' -name '*.lnk')" ] || fail "the uninstaller left Start menu entries"
echo "installer: installed silently into $target with its Start menu entries and version $version, the programs started, the uninstaller removed them"
