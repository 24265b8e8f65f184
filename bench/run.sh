#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Nothing here is a test.
#   ./bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
echo "== file services (generated trees) =="
./build/bench_files
echo "== watcher latency (write to handler) =="
./build/bench_watch_latency
display=""
for n in $(seq 150 199); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
echo "== channel, in the real app =="
DISPLAY="$display" node bench/channel.mjs
echo "== rendering, in the real app =="
DISPLAY="$display" node bench/render.mjs
echo "== start-up =="
DISPLAY="$display" node bench/startup.mjs 5
