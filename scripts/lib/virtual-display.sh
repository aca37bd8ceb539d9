# Sourced by the scripts that photograph windows without a display.
#
# start_virtual_display WIDTHxHEIGHT
#   Starts Xvfb on a display number it picks itself (it writes the number to fd 3 once it accepts
#   connections), waits until the display answers and exports DISPLAY. Sets virtual_display_pid for the
#   caller to stop it. When the display does not come up, stops what it started and returns non-zero
#   with a message.
start_virtual_display() {
  local size=$1 display_file display
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display_file" &
  virtual_display_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$display_file" ] && break
    kill -0 "$virtual_display_pid" 2>/dev/null || break
    sleep 0.1
  done
  display=$(head -n 1 "$display_file")
  rm -f "$display_file"
  if [ -z "$display" ] || ! kill -0 "$virtual_display_pid" 2>/dev/null; then
    echo "The virtual display (Xvfb) did not start" >&2
    kill "$virtual_display_pid" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=:$display
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "The virtual display $DISPLAY does not answer" >&2
    kill "$virtual_display_pid" 2>/dev/null || true
    return 1
  fi
}
