#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs every test suite:
# host (GoogleTest via CTest), page (Vitest), end to end (the real app in
# WebKitGTK under a private Xvfb, driven through WebKitWebDriver), the
# installed desktop application, and the Debian package.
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

echo "==> Desktop integration (install to a prefix, open through GIO, under Xvfb)"
./scripts/with-xvfb.sh tests/install/desktop.sh || status=1

echo "==> Debian package (cpack, dpkg-deb, lintian, apt install and remove)"
tests/install/package.sh || status=1

if [[ $status -ne 0 ]]; then
  echo "==> Some tests failed"
fi
exit $status
