#!/usr/bin/env bash
# Checks an installed tree where the desktop looks for things: the programs in bin/, the desktop entry
# (valid, starting an installed program, naming an icon the theme has), the icon at each size it
# claims, AppStream metainfo that appstreamcli accepts (offline), and a manual page for each program.
# Prints each fault and exits 1 if there is any.
#
#   check-tree.sh PREFIX APP_ID PROGRAM...      (PREFIX: the folder holding bin/ and share/)
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 PREFIX APP_ID PROGRAM..." >&2
  exit 2
fi
prefix=$1
id=$2
shift 2
programs=("$@")

status=0
fail() {
  echo "$prefix: $*" >&2
  status=1
}

# The width and height of a PNG file, from its header.
png_size() {
  local signature
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  if [ "$signature" != 89504e470d0a1a0a ]; then
    echo "not-a-png"
    return
  fi
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
  page="$prefix/share/man/man1/$program.1.gz"
  if [ ! -f "$page" ]; then
    fail "share/man/man1/$program.1.gz is missing"
  else
    warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1) || true
    [ -z "$warnings" ] || fail "share/man/man1/$program.1.gz: $warnings"
  fi
done

desktop="$prefix/share/applications/$id.desktop"
if [ ! -f "$desktop" ]; then
  fail "share/applications/$id.desktop is missing"
else
  report=$(desktop-file-validate "$desktop" 2>&1) || true
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', which is not in bin/"
  grep -q '^Name\[zh_CN\]=' "$desktop" || fail "the desktop entry has no Chinese name"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  sizes_found=()
  for png in "$prefix"/share/icons/hicolor/*/apps/"$icon".png; do
    [ -f "$png" ] || continue
    folder_size=$(basename "$(dirname "$(dirname "$png")")")
    actual=$(png_size "$png")
    [ "$actual" = "$folder_size" ] || fail "${png#"$prefix"/} is $actual, its folder says $folder_size"
    sizes_found+=("$folder_size")
  done
  # The sizes that menus, docks and software centres ask for.
  for wanted in 16x16 32x32 48x48 128x128 256x256; do
    [[ " ${sizes_found[*]} " == *" $wanted "* ]] || fail "no $wanted icon '$icon' in share/icons/hicolor"
  done
fi

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
if [ ! -f "$metainfo" ]; then
  fail "share/metainfo/$id.metainfo.xml is missing"
else
  report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
  # The tree as a whole: the metainfo's desktop entry and icon are where software centres look.
  report=$(appstreamcli validate-tree --no-net --strict "$prefix" 2>&1) || fail "appstreamcli validate-tree: $report"
  for program in "${programs[@]}"; do
    grep -q "<binary>$program</binary>" "$metainfo" || fail "the metainfo does not list the program $program"
  done
fi

if [ "$status" -eq 0 ]; then
  echo "$prefix: ${programs[*]}, desktop entry, icons (${sizes_found[*]}), metainfo and manual pages in place"
fi
exit "$status"
