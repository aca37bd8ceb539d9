#!/usr/bin/env bash
# mv61q-cli.exe under Wine against the simulated module over TCP, beside the Linux build's mv61q-cli:
# for RTU frames over raw TCP (rtu+tcp://) and for Modbus TCP (tcp://) the same commands run against a
# fresh simulated module for each program (read all, write offset with its read-back, watch --count 3,
# scan, profile save and diff, calibrate with a PDF report), and each command's exit status and JSON
# must be the same, once the times of day are taken out. Also Ctrl-C ends a watch under Wine with its
# rows kept.
#   cli_over_tcp.sh WINDOWS_CLI LINUX_CLI SIM OUT_DIR      (inside windows/wine-run.sh: WINEPREFIX set)
# OUT_DIR gets each command's output of both programs and cli-json.txt, the JSON side by side.
set -euo pipefail
win_cli=$1 linux_cli=$2 sim=$3 out=$(realpath -m "$4")
mkdir -p "$out"
rm -rf "$out"/linux--* "$out"/windows--*

sim_pid=""
stop_sim() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    sim_pid=""
}
trap stop_sim EXIT

# A simulated module on a free TCP port, its ID and readings fixed (a sensor error on two channels,
# channel 8 open).
start_sim() { # start_sim --tcp|--modbus-tcp LOG ; sets endpoint
    local mode=$1 log=$2 fifo
    fifo=$(mktemp -u "$out/sim.XXXXXX")
    mkfifo "$fifo"
    "$sim" "$mode" 0 --id 100 --steady --hot all=25 --bias 1=0.6 --bias 2=-1.2 --open-channel 8 >"$fifo" 2>"$log" &
    sim_pid=$!
    # The first line is the address; the limit only ends a hang.
    read -r -t 60 endpoint <"$fifo" || { echo "the simulated module did not start (log: $log)" >&2; exit 1; }
    rm -f "$fifo"
}

windows_path() { winepath -w "$1" 2>/dev/null; }

# The commands of the comparison, as name and arguments; FILE stands for a file in the program's folder.
commands=(
    "read-all|read all"
    "write-offset|write offset 2 -1.5"
    "watch|watch --count 3 --interval 0.5"
    "scan|scan --stations 1-3"
    "profile-save|profile save FILE.profile.json"
    "profile-diff|profile diff FILE.profile.json"
    "calibrate|calibrate --reference 25 --channels 1-7 --no-wait --samples 3 --interval 0.2 --yes --report FILE.report.pdf"
)

run_all() { # run_all linux|windows MODE
    local program=$1 mode=$2 entry name args dir status
    dir=$out/$program$mode
    mkdir -p "$dir"
    start_sim "$mode" "$dir/sim.log"
    for entry in "${commands[@]}"; do
        name=${entry%%|*}
        args=${entry#*|}
        if [ "$program" = windows ]; then
            args=${args//FILE/$(windows_path "$dir/x")}
            set +e
            # shellcheck disable=SC2086 # the arguments are words
            timeout 300 wine "$win_cli" --port "$endpoint" --format json $args >"$dir/$name.json" 2>"$dir/$name.log"
            status=$?
            set -e
        else
            args=${args//FILE/$dir/x}
            set +e
            # shellcheck disable=SC2086
            timeout 300 "$linux_cli" --port "$endpoint" --format json $args >"$dir/$name.json" 2>"$dir/$name.log"
            status=$?
            set -e
        fi
        echo "$status" >"$dir/$name.status"
    done
    stop_sim
}

# The JSON without what differs from run to run: times of day, the TCP port, the folder of a file, and a
# calibration's certificate number and timing (sampling time, drift and the stability term from it).
normalize() { # normalize FILE.json
    tr -d '\r' <"$1" | jq -S --arg ep "$2" '
        walk(if type == "object" then with_entries(select(.key | test("time|date|elapsed|duration|saved|certificate_number|sampling_s|drift|stability"; "i") | not)) else . end)
        | walk(if type == "string" then ((. / $ep | join("<port>")) | gsub("[A-Za-z]:\\\\[^\"]*\\\\|/[^\"]*/"; "<folder>/")) else . end)'
}

failed=0
summary=$out/cli-json.txt
: >"$summary"
for mode in --tcp --modbus-tcp; do
    run_all linux "$mode"
    linux_endpoint=$endpoint
    run_all windows "$mode"
    windows_endpoint=$endpoint
    for entry in "${commands[@]}"; do
        name=${entry%%|*}
        linux_status=$(cat "$out/linux$mode/$name.status")
        windows_status=$(cat "$out/windows$mode/$name.status")
        {
            echo "=== $mode $name: exit status Linux $linux_status, Windows under Wine $windows_status"
            paste -d'|' <(cut -c1-60 "$out/linux$mode/$name.json" | sed -e 's/$/                                                            /' | cut -c1-60) \
                <(tr -d '\r' <"$out/windows$mode/$name.json" | cut -c1-60)
        } >>"$summary"
        if [ "$linux_status" != "$windows_status" ]; then
            echo "FAIL $mode $name: exit status $windows_status under Wine, $linux_status on Linux ($out/windows$mode/$name.log)" >&2
            failed=1
            continue
        fi
        if ! diff <(normalize "$out/linux$mode/$name.json" "$linux_endpoint") \
                  <(normalize "$out/windows$mode/$name.json" "$windows_endpoint") >"$out/$mode.$name.diff"; then
            echo "FAIL $mode $name: the JSON differs ($out/$mode.$name.diff)" >&2
            cat "$out/$mode.$name.diff" >&2
            failed=1
        fi
    done
    # The profiles the two programs saved, and the reports they drew.
    if ! diff <(normalize "$out/linux$mode/x.profile.json" "$linux_endpoint") \
              <(normalize "$out/windows$mode/x.profile.json" "$windows_endpoint") >&2; then
        echo "FAIL $mode: the saved profiles differ" >&2
        failed=1
    fi
    if [ "$(head -c 5 "$out/windows$mode/x.report.pdf" 2>/dev/null)" != "%PDF-" ]; then
        echo "FAIL $mode: no PDF report from mv61q-cli.exe calibrate" >&2
        failed=1
    fi
done
if command -v pdftoppm >/dev/null && [ -f "$out/windows--tcp/x.report.pdf" ]; then
    pdftoppm -png -r 60 -f 1 -l 1 "$out/windows--tcp/x.report.pdf" "$out/windows-report-page"
fi

# Ctrl-C (Wine hands the process's SIGINT to the console's handler, as Windows hands it Ctrl-C): a watch
# ends by itself, exit status 0, every row written so far kept in its CSV log.
start_sim --tcp "$out/ctrl-c.sim.log"
csv=$out/ctrl-c.csv
rm -f "$csv"
wine "$win_cli" --port "$endpoint" watch --interval 0.5 --format csv --output "$(windows_path "$csv")" \
    >"$out/ctrl-c.out" 2>"$out/ctrl-c.log" &
watch_pid=$!
for _ in $(seq 1 240); do # a bound for a hang, not a measure
    [ "$(cat "$csv" 2>/dev/null | wc -l)" -ge 3 ] && break
    sleep 0.5
done
kill -INT "$watch_pid"
set +e
wait "$watch_pid"
watch_status=$?
set -e
stop_sim
rows=$(tr -d '\r' <"$csv" | grep -c ',ok$' || true)
if [ "$watch_status" != 0 ] || [ "$rows" -lt 2 ] || [ -n "$(tail -c 1 "$csv")" ]; then
    echo "FAIL Ctrl-C: watch under Wine ended with status $watch_status, $rows whole rows in $csv" >&2
    failed=1
else
    echo "Ctrl-C ended mv61q-cli.exe watch under Wine with status 0, its $rows rows kept" >>"$summary"
fi

[ "$failed" = 0 ] && echo "mv61q-cli.exe under Wine: every command's exit status and JSON as on Linux (rtu+tcp:// and tcp://)"
exit "$failed"
