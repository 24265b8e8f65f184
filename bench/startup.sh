#!/usr/bin/env bash
# Start-up benchmark: time from process start to the page's first paint, and
# the PSS of the whole process tree a few seconds later. Prints figures only.
#   ./bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
display=""
for n in $(seq 150 199); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
DISPLAY="$display" node bench/startup.mjs "${1:-5}"
