#!/usr/bin/env bash
# Builds the .deb of a build with CPack and checks it as an install on a fresh machine would use it,
# without a container and without touching this machine's own package database:
#   1. every dependency is a Debian package that this machine's apt can install (or has installed) at a
#      version that fits;
#   2. every library a program or mv61q-cli's plugin links, and the platform plugin of the GUI, comes
#      from a package that the .deb depends on (so the list matches what the programs need);
#   3. unpacked into a scratch root (dpkg -x), the files are where the desktop expects them
#      (check-tree.sh);
#   4. each program starts from the scratch root: the command-line programs show their --help (and
#      mv61q-cli finds its plugins: a PDF, a read over TCP), the tool comes up on the offscreen
#      platform with throw-away settings and ends on SIGTERM.
#
#   check-deb.sh --app-id ID --build BUILD_DIR PROGRAM...
# With --keep DIR the .deb and the scratch root are left in DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --app-id) id=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "${id:-}" ] || [ -z "${build:-}" ] || [ $# -eq 0 ]; then
  echo "usage: $0 --app-id ID --build BUILD_DIR [--keep DIR] PROGRAM..." >&2
  exit 2
fi
programs=("$@")
build=$(cd "$build" && pwd)

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  scratch=$(cd "$keep" && pwd)
  rm -rf "$scratch/cpack" "$scratch/root" "$scratch/home" "$scratch/config" "$scratch/runtime"
else
  scratch=$(mktemp -d)
fi
tool_pid=""
cleanup() {
  if [ -n "$tool_pid" ]; then kill -KILL "$tool_pid" 2>/dev/null || true; fi
  if [ -z "$keep" ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# 0. The package.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
deb=$(find "$scratch/cpack" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "cpack made no .deb" >&2; cat "$scratch/cpack.log" >&2; exit 1; }
dpkg-deb -I "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends line"

# The version of a package that apt would install here (or has installed), or nothing.
available_version() {
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    candidate=$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null) || candidate=""
  fi
  echo "$candidate"
}

# 1. Each group of alternatives ("a (>= 1) | b") needs one alternative available at a fitting version.
dependency_names=()
IFS=',' read -ra groups <<<"$depends"
for group in "${groups[@]}"; do
  satisfied=""
  IFS='|' read -ra alternatives <<<"$group"
  for alternative in "${alternatives[@]}"; do
    name=$(awk '{ print $1 }' <<<"$alternative")
    name=${name%%:*}
    dependency_names+=("$name")
    relation=$(sed -n 's/.*(\(.*\)).*/\1/p' <<<"$alternative")
    version=$(available_version "$name")
    [ -n "$version" ] || continue
    if [ -z "$relation" ] || dpkg --compare-versions "$version" $relation; then
      satisfied="$name $version"
    fi
  done
  if [ -n "$satisfied" ]; then
    echo "dependency ${group# }: $satisfied"
  else
    fail "dependency ${group# }: no installable Debian package fits"
  fi
done

# The package that owns a file, trying the path as given and as resolved (Debian 12 lists libraries
# under /lib as well as /usr/lib).
owning_package() {
  local path=$1 resolved candidate
  resolved=$(readlink -f "$path")
  for candidate in "$path" "$resolved" "${resolved#/usr}" "/usr$path"; do
    if dpkg -S "$candidate" >/dev/null 2>&1; then
      dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1
      return
    fi
  done
}

depends_on() {
  local wanted=$1 name
  for name in "${dependency_names[@]}"; do
    [ "$name" = "$wanted" ] && return 0
  done
  return 1
}

# 2. and 3. Unpack, check the tree, and what the programs link.
root="$scratch/root"
mkdir -p "$root"
dpkg -x "$deb" "$root"
"$here/check-tree.sh" "$root/usr" "$id" "${programs[@]}" || status=1

links_gui=""
# The programs, and mv61q-cli's plugins (what they link is loaded when a command needs it).
binaries=()
for program in "${programs[@]}"; do
  binaries+=("$root/usr/bin/$program")
done
binaries+=("$root"/usr/lib/mv61q/*.so)
for binary in "${binaries[@]}"; do
  [ -f "$binary" ] || continue
  program=${binary#"$root/usr/"}
  libraries=$(ldd "$binary")
  if grep -q 'not found' <<<"$libraries"; then
    fail "$program: libraries not found: $(grep 'not found' <<<"$libraries" | tr -s ' \t' ' ')"
  fi
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v lib="$soname" '$1 == lib && $2 == "=>" { print $3 }' <<<"$libraries")
    [ -n "$path" ] || continue
    package=$(owning_package "$path")
    if [ -z "$package" ]; then
      fail "$program links $soname ($path), which no Debian package installed here provides"
    elif ! depends_on "$package"; then
      fail "$program links $soname from $package, which the .deb does not depend on"
    fi
    [[ "$soname" != libQt6Gui.so* ]] || links_gui=yes
  done
done
if [ -n "$links_gui" ]; then
  # Qt loads the X11 platform plugin at start; its package must come with the dependencies too.
  plugin_package=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' 2>/dev/null | head -n 1 | cut -d: -f1) || true
  if [ -z "$plugin_package" ]; then
    fail "no installed package provides Qt's X11 platform plugin"
  elif ! depends_on "$plugin_package"; then
    fail "Qt's X11 platform plugin comes from $plugin_package, which the .deb does not depend on"
  fi
fi

# 4. Each program started from the scratch root, with throw-away settings and home.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LD_BIND_NOW=1 # every symbol resolved at start: a library too old shows at once

for program in mv61q-sim mv61q-cli mv61q-gateway; do
  [[ " ${programs[*]} " == *" $program "* ]] || continue
  if help=$("$root/usr/bin/$program" --help 2>&1) && grep -q "$program" <<<"$help"; then
    echo "$program --help: started from the scratch root"
  else
    fail "$program --help from the scratch root: $help"
  fi
done

if [[ " ${programs[*]} " == *" mv61q-cli "* ]]; then
  # Its PDF plugin, where the installed program looks for it: a calibration with a PDF certificate gets
  # as far as the port (which is not there).
  report=$("$root/usr/bin/mv61q-cli" --port "$scratch/no-such-port" calibrate --reference 0 --yes \
           --report "$scratch/c.pdf" 2>&1) || true
  if grep -q "cannot write PDF certificates" <<<"$report"; then
    fail "mv61q-cli from the scratch root: $report"
  else
    echo "mv61q-cli: its PDF plugin found in the scratch root"
  fi
fi

if [[ " ${programs[*]} " == *" mv61q-cli "* && " ${programs[*]} " == *" mv61q-sim "* ]]; then
  # Its TCP plugin, where the installed program looks for it: a read over RTU-over-TCP from the packaged
  # simulated module, listening on 127.0.0.1.
  "$root/usr/bin/mv61q-sim" --tcp 0 --steady >"$scratch/sim.out" 2>"$scratch/sim.log" &
  sim=$!
  endpoint=""
  for _ in $(seq 1 120); do # a bound for a hang, not a measure
    endpoint=$(head -n 1 "$scratch/sim.out")
    [ -n "$endpoint" ] || ! kill -0 "$sim" 2>/dev/null && break
    sleep 0.5
  done
  report=$(timeout 120 "$root/usr/bin/mv61q-cli" --port "$endpoint" --timeout 3000 read temperatures 2>&1) || true
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  if grep -q "temperatures" <<<"$report"; then
    echo "mv61q-cli: its TCP plugin found in the scratch root, a read over $endpoint"
  else
    fail "mv61q-cli over TCP from the scratch root (${endpoint:-the simulated module gave no address}): $report"
  fi
fi

if [[ " ${programs[*]} " == *" mv61q-gateway "* ]]; then
  # The service: its unit as systemd reads it, the user it runs as, and a sample configuration that
  # the program accepts, kept as the administrator's file.
  unit="$root/usr/lib/systemd/system/mv61q-gateway.service"
  if [ ! -f "$unit" ]; then
    fail "usr/lib/systemd/system/mv61q-gateway.service is missing"
  # Verified as this machine's systemd would load it, with the program where the package put it.
  elif ! report=$(sed "s|/usr/bin/mv61q-gateway|$root/usr/bin/mv61q-gateway|g" "$unit" >"$scratch/mv61q-gateway.service" &&
                  systemd-analyze verify --man=no "$scratch/mv61q-gateway.service" 2>&1); then
    fail "systemd-analyze verify mv61q-gateway.service: $report"
  else
    echo "mv61q-gateway.service: systemd-analyze verify accepts it"
  fi
  grep -q '^u mv61q-gateway ' "$root/usr/lib/sysusers.d/mv61q-gateway.conf" 2>/dev/null ||
    fail "usr/lib/sysusers.d/mv61q-gateway.conf does not make the user mv61q-gateway"
  sample="$root/etc/mv61q/gateway.yaml"
  if ! report=$("$root/usr/bin/mv61q-gateway" --check-config "$sample" 2>&1); then
    fail "the sample configuration is refused: $report"
  fi
  dpkg-deb -I "$deb" conffiles 2>/dev/null | grep -qx /etc/mv61q/gateway.yaml ||
    fail "/etc/mv61q/gateway.yaml is not a conffile of the package"
fi

if [[ " ${programs[*]} " == *" mv61q "* ]]; then
  # Qt's accessibility cache logs each widget when it first appears; the main window's entry without
  # "invisible" says that the window is on the (offscreen) screen.
  log="$scratch/mv61q.log"
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.accessibility.cache.debug=true" \
    "$root/usr/bin/mv61q" >"$log" 2>&1 &
  tool_pid=$!
  up=""
  for _ in $(seq 1 600); do # up to a minute, for a busy machine
    if grep 'obj=mv61q::frmMain' "$log" | grep -qv 'invisible'; then up=yes; break; fi
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$up" ]; then
    fail "mv61q from the scratch root did not show its main window; its output:"
    tail -n 20 "$log" >&2
  else
    echo "mv61q: main window shown (offscreen), started from the scratch root"
  fi
  kill -TERM "$tool_pid" 2>/dev/null || true
  ended=""
  for _ in $(seq 1 300); do
    if ! kill -0 "$tool_pid" 2>/dev/null; then ended=yes; break; fi
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    fail "mv61q did not end within 30 s of SIGTERM"
    kill -KILL "$tool_pid" 2>/dev/null || true
  fi
  code=0
  wait "$tool_pid" || code=$?
  tool_pid=""
  # Ended by the signal itself (128 + 15) or by a clean exit; anything else is a crash or an abort.
  if [ -n "$ended" ] && [ "$code" -ne 143 ] && [ "$code" -ne 0 ]; then
    fail "mv61q ended with status $code after SIGTERM; its output:"
    tail -n 20 "$log" >&2
  elif [ -n "$ended" ]; then
    echo "mv61q: ended on SIGTERM (status $code)"
  fi
fi

[ "$status" -eq 0 ] && echo "$(basename "$deb"): dependencies installable, files in place, programs start"
exit "$status"
