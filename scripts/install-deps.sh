#!/usr/bin/env bash
# Installs what Sorvel needs to build, run and test on Debian 12:
# the Debian packages (compiler, GTK 3, WebKitGTK 4.1, test tools, the tools
# that check and build the desktop metadata and the Debian package) and the
# page's npm packages from package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libicu-dev
  libgtest-dev googletest libbenchmark-dev clang libclang-rt-14-dev
  webkit2gtk-driver xvfb xauth xdotool xclip imagemagick dbus-x11 fonts-ipafont-gothic fonts-dejavu-core fonts-noto-color-emoji
  nodejs npm
  desktop-file-utils appstream lintian dpkg-dev libglib2.0-bin libgtk-3-bin x11-utils dbus librsvg2-common file
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node/npm may come from elsewhere than Debian (a newer toolchain already on PATH).
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi

if ((${#missing[@]})); then
  echo "==> Installing Debian packages: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
else
  echo "==> Debian packages: all present"
fi

if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "==> Installing npm packages (npm ci)"
  npm ci --no-audit --no-fund
else
  echo "==> npm packages: up to date"
fi
