#!/usr/bin/env bash
# Builds Sorvel if needed and starts it. Markdown files given here are opened:
#   ./scripts/run.sh notes/README.md docs/plan.md
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Sorvel is built ($root/build/sorvel), but there is no display to show it on." >&2
  echo "Run it from a desktop session, or under Xvfb: xvfb-run -a $root/build/sorvel FILE.md" >&2
  exit 1
fi
echo "==> Starting Sorvel"
exec "$root/build/sorvel" "$@"
