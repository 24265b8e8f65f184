#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Nothing here is a test.
#   ./bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
echo "== file services (generated trees) =="
./build/bench_files
echo "== main-thread blocks of the slow commands =="
./build/bench_main_thread
echo "== watcher latency (write to handler) =="
./build/bench_watch_latency
echo "== page bundle: loaded at start, and on first need =="
node bench/bundle.mjs
echo "== channel, rendering, sanitising, style and layout, start-up, in the real app =="
./scripts/with-xvfb.sh sh -c 'node bench/channel.mjs && node bench/render.mjs && node bench/sanitize.mjs && node bench/layout.mjs && node bench/reading.mjs && node bench/find.mjs && node bench/startup.mjs 5 && node bench/waiting.mjs 5 && node bench/scroll.mjs && node bench/workspace.mjs && node bench/memory.mjs'
