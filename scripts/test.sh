#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs every test suite:
# host (GoogleTest via CTest), page (Vitest) and end to end (the real app in
# WebKitGTK under a private Xvfb, driven through WebKitWebDriver).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh

status=0
echo "==> Host tests (ctest)"
ctest --test-dir build --output-on-failure --timeout 120 || status=1

echo "==> Page tests (vitest)"
npx vitest run || status=1

echo "==> End-to-end tests (vitest, Xvfb + WebKitWebDriver)"
./scripts/with-xvfb.sh npx vitest run --config vitest.e2e.config.ts || status=1

if [[ $status -ne 0 ]]; then
  echo "==> Some tests failed"
fi
exit $status
