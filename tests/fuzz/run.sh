#!/usr/bin/env bash
# Runs the dispatcher fuzzer for a bounded time over the seed corpus:
#   tests/fuzz/run.sh FUZZER SEEDS
# SORVEL_FUZZ_SECONDS sets the time (20 s by default; longer on demand). New
# inputs go to a scratch corpus, never into the repository; a crash leaves its
# input in the scratch folder, which is then kept and named.
set -euo pipefail
fuzzer="$1"
seeds="$2"
seconds="${SORVEL_FUZZ_SECONDS:-20}"
work="$(mktemp -d "${TMPDIR:-/tmp}/sorvel-fuzz-XXXXXX")"
mkdir -p "$work/corpus"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=262144 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" || status=$?
if [[ $status -ne 0 ]]; then
  echo "fuzzer failed (status $status); inputs kept in $work" >&2
  ls -l "$work" >&2
  exit "$status"
fi
rm -rf "$work"
