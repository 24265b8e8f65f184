#!/usr/bin/env bash
# Start-up benchmark: the phases from process start to a README named on the
# command line painted (host clock and page marks), and the PSS of the whole
# process tree a few seconds later. Prints figures only.
#   ./bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
./scripts/with-xvfb.sh node bench/startup.mjs "${1:-5}"
