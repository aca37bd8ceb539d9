#!/usr/bin/env bash
# Checks a manual page against its program: the page renders without groff warnings, and every long
# option that the program's --help prints (and, for each COMMAND given, `PROGRAM COMMAND --help`)
# appears in the page. Exits 1 and names each missing option otherwise.
#
#   check-man-page.sh PAGE.1 PROGRAM [COMMAND...]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PAGE.1 PROGRAM [COMMAND...]" >&2
  exit 2
fi
page=$1
program=$2
shift 2

status=0

warnings=$(groff -man -ww -z "$page" 2>&1) || true
if [ -n "$warnings" ]; then
  echo "$page: groff warnings:" >&2
  echo "$warnings" >&2
  status=1
fi

# The page's text with roff's escaped hyphens and font changes taken out, so that "\-\-baud\-code"
# reads as "--baud-code".
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' "$page")

check_help() {
  local label=$1
  shift
  local help
  if ! help=$("$@" --help 2>&1); then
    echo "$label --help failed:" >&2
    echo "$help" >&2
    status=1
    return
  fi
  local option
  for option in $(grep -oE -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u); do
    if ! grep -qE -- "(^|[^a-z0-9-])${option}([^a-z0-9-]|\$)" <<<"$text"; then
      echo "$page: $label --help lists $option, the page does not" >&2
      status=1
    fi
  done
}

check_help "$(basename "$program")" "$program"
for command in "$@"; do
  check_help "$(basename "$program") $command" "$program" "$command"
done

if [ "$status" -eq 0 ]; then
  echo "$page: renders cleanly and names every option of $(basename "$program") --help${*:+ and of its commands $*}"
fi
exit "$status"
