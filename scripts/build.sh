#!/usr/bin/env bash
# Installs what is missing, then builds Sorvel (the page and the host) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
echo "==> Configuring (CMake)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "==> Building"
cmake --build build --parallel "$(nproc)"
