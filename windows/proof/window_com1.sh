#!/usr/bin/env bash
# The window, mv61q.exe, under Wine on a virtual display with COM1 linked to the simulated module's
# pseudo-terminal: it lists COM1, opens it on "打开", and the requests of "读取所有" (temperatures) and of
# a type read ("读取CH1" of the types) reach the simulated module byte for byte as those of the Linux
# build's window clicked the same way (the qt-mingw notes found that Wine 8 may never complete a read on
# a pty-backed COM port, so the
# answers may not come back there: the window then logs "无应答"). Screenshots on the way: the splash, the
# window after the reads with their requests in the monitor pane, the About dialog (F1), the live monitor
# (Ctrl+M, started).
#   window_com1.sh WINDOWS_EXE LINUX_EXE SIM OUT_DIR
# Runs inside windows/wine-run.sh with MV61Q_WINE_DISPLAY set to the virtual display.
set -euo pipefail
win_exe=$1 linux_exe=$2 sim=$3 out=$4
mkdir -p "$out"
: "${WINEPREFIX:?run inside windows/wine-run.sh}" "${DISPLAY:?a (virtual) display is needed}"
# The windows are shown on that display, whatever platform the caller chose for its tests (offscreen).
unset QT_QPA_PLATFORM

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

# The window's title and geometry on the virtual display: the largest window named $1 (bounded wait).
wait_window() { # wait_window NAME -> window id
    local id
    for _ in $(seq 1 240); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.5
    done
    echo "no window named '$1' appeared" >&2
    return 1
}
window_origin() { # window_origin ID -> sets left top; fails when the window has gone
    local geometry X="" Y=""
    geometry=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || return 1
    eval "$geometry"
    [ -n "$X" ] || return 1
    left=$X top=$Y
}
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep "${3:-1}"; }
shot() { import -window root "$out/$1.png"; }

# One session: start the module, start the program, click through, keep the module's log.
session() { # session windows|linux
    local which=$1 sim_out device main
    sim_out=$out/$which-sim.out
    "$sim" --steady >"$sim_out" 2>"$out/$which-sim.log" &
    pids+=($!)
    for _ in $(seq 1 600); do [ -s "$sim_out" ] && break; sleep 0.1; done
    device=$(head -n 1 "$sim_out")
    [ -n "$device" ] || { echo "the simulated module did not start" >&2; return 1; }
    if [ "$which" = windows ]; then
        # COM1 is the module's pseudo-terminal (Wine's boot has set its own link before: replaced now).
        ln -sfn "$device" "$WINEPREFIX/dosdevices/com1"
        # 9600 preselected, as the window remembers it (its first rate is 300; the module is at 9600).
        wine reg add 'HKCU\Software\mv61q\mv61q\Config' /v Baudrate /d 5 /f >/dev/null 2>&1
        wine "$win_exe" --lang zh >"$out/$which-program.log" 2>&1 &
    else
        # The Linux window numbers its ports itself: the module's device pinned as COM1 in throw-away settings.
        export XDG_CONFIG_HOME=$out/linux-config
        mkdir -p "$XDG_CONFIG_HOME/mv61q"
        printf '[Config]\nBaudrate=5\n[Ports]\nCOM1=%s\n' "$device" >"$XDG_CONFIG_HOME/mv61q/mv61q.conf"
        "$linux_exe" --lang zh >"$out/$which-program.log" 2>&1 &
    fi
    pids+=($!)
    local splash
    splash=$(wait_window '^Form1$')
    sleep 2
    [ "$which" = windows ] && shot splash
    # Past the splash with a click on its picture, as a user may, if it still stands (it hands over by
    # itself once it has been activated, which no window manager does under Wine here).
    if xdotool search --onlyvisible --name '^Form1$' >/dev/null 2>&1 && window_origin "$splash"; then
        click 400 300 2
    fi
    main=$(wait_window 'MV61Q')
    window_origin "$main" || { echo "the main window went away" >&2; return 1; }
    click 131 106 1.5   # 打开 (COM1 is the first and only entry)
    click 97 411 2.5    # 读取所有 of the temperatures: no answer comes under Wine, the window says so
    click 626 168 2.5   # 读取CH1 of the types
    [ "$which" = windows ] && import -window "$main" "$out/window-after-read.png"
    if [ "$which" = windows ]; then
        xdotool key --window "$main" F1          # 关于: a dialog
        sleep 2
        shot dialog
        xdotool key --window "$(xdotool getactivewindow)" Return
        sleep 1
        xdotool key --window "$main" ctrl+m      # 实时监测: the live monitor takes the panel's port
        local monitor
        monitor=$(wait_window '实时监测')
        window_origin "$monitor" || { echo "the live monitor went away" >&2; return 1; }
        click 413 22 6                           # 开始: a few polls through COM1
        shot live-monitor
    fi
    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    pids=()
}

session windows
session linux

# The requests that reached the module, in order (its RX lines without their times).
requests() { sed -n 's/^[0-9:.]* RX //p' "$1"; }
requests "$out/windows-sim.log" >"$out/windows-requests.txt"
requests "$out/linux-sim.log" >"$out/linux-requests.txt"
if [ ! -s "$out/windows-requests.txt" ]; then
    echo "FAIL: no request from mv61q.exe reached the simulated module through COM1" >&2
    exit 1
fi
# The two reads of the main window, in order, as the Linux window sent them. Under Wine an answer through
# the pseudo-terminal may not come back; the window then sends a check read of the station's settings before
# the next read (as it does on Linux after any unanswered request), and the live monitor's polls follow: the
# Linux window's requests must be found in the same order among the Windows window's.
reads=$(wc -l <"$out/linux-requests.txt")
if [ "$reads" -lt 2 ] || ! awk 'BEGIN {k = 0} NR == FNR {want[n++] = $0; next} k < n && $0 == want[k] {k++} END {exit (k < n)}' \
        "$out/linux-requests.txt" "$out/windows-requests.txt"; then
    echo "FAIL: the requests through COM1 under Wine lack those of the Linux window:" >&2
    diff "$out/linux-requests.txt" "$out/windows-requests.txt" >&2 || true
    exit 1
fi
echo "mv61q.exe under Wine: COM1 opened; the window's reads reached the simulated module as from the Linux window:"
cat "$out/linux-requests.txt"
echo "(all $(wc -l <"$out/windows-requests.txt") requests through COM1, with the live monitor's polls: $out/windows-requests.txt)"
