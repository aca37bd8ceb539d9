#!/usr/bin/env bash
# `cmake --install` of a build into a scratch prefix, then the installed tree checked as the desktop
# would see it (check-tree.sh).
#
#   check-install.sh --app-id ID --build BUILD_DIR PROGRAM...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

while [ $# -gt 0 ]; do
  case "$1" in
    --app-id) id=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "${id:-}" ] || [ -z "${build:-}" ] || [ $# -eq 0 ]; then
  echo "usage: $0 --app-id ID --build BUILD_DIR PROGRAM..." >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  exit 1
fi
"$here/check-tree.sh" "$scratch/prefix" "$id" "$@"
