#!/usr/bin/env bash
# Builds the Debian package from the existing build (nothing is compiled
# again), checks its contents, metadata and lintian's verdict, then installs
# it with apt, runs the installed program and removes it again. Installing
# needs root (CI runs as root) or password-less sudo; otherwise that part is
# skipped with a note.
#   tests/install/package.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
app_id=app.sorvel.Sorvel
version=$(sed -n 's/^project(sorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

step "cpack builds the package"
rm -f build/package/sorvel_*.deb
cpack --config build/CPackConfig.cmake -B build/package >/dev/null
deb=$(echo build/package/sorvel_"$version"_*.deb)
[[ -f $deb ]] || fail "no package in build/package"
echo "$deb"

step "dpkg-deb -I: the control fields and the computed dependencies"
info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == sorvel ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libglib2.0-0 libbrotli1 libicu72; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done
grep -q "^ Description: read-only Markdown viewer" <<<"$info" || fail "no description: $info"

step "dpkg-deb -c: the installed files, all under /usr"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/sorvel ./usr/share/applications/$app_id.desktop ./usr/share/metainfo/$app_id.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/$app_id.svg ./usr/share/man/man1/sorvel.1.gz \
  ./usr/share/doc/sorvel/copyright ./usr/share/doc/sorvel/changelog.gz; do
  grep -qxF "$file" <<<"$contents" || fail "not in the package: $file"
done
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
[[ -z $owners ]] || fail "files not owned by root: $owners"

step "lintian"
# Tags that cannot be fixed here are overridden inside the package, each
# with its reason; anything else at warning level or above fails.
lintian_ok=1
report=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_ok=""
grep -v '^running with root' <<<"$report" || true
[[ -n $lintian_ok ]] || fail "lintian reports errors or warnings"

step "apt installs the package, the program runs, apt removes it"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  if sudo -n true 2>/dev/null; then SUDO="sudo -n"; else
    echo "SKIP: installing needs root or password-less sudo"; echo "package: ok (not installed)"; exit 0
  fi
fi
# Two test runs on one machine take turns with the system's package.
exec 9>"${TMPDIR:-/tmp}/sorvel-package-test.lock"
flock 9
if dpkg-query -W -f='${Status}' sorvel 2>/dev/null | grep -q "ok installed"; then
  echo "SKIP: a sorvel package is already installed here; it is left alone"; echo "package: ok (not installed)"; exit 0
fi
log=$(mktemp)
apt_get() {
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y "$@" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "apt-get $*"; }
}
removed=""
remove() { [[ -n $removed ]] || { removed=1; apt_get remove sorvel || true; }; rm -f "$log"; }
trap remove EXIT
apt_get install --no-install-recommends "$PWD/$deb"
[[ $(dpkg-query -W -f='${Status}' sorvel) == "install ok installed" ]] || fail "not installed"
[[ $(command -v sorvel) == /usr/bin/sorvel ]] || fail "sorvel on PATH is $(command -v sorvel)"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/sorvel --version) || fail "sorvel --version failed"
[[ $out == "Sorvel $version" ]] || fail "sorvel --version printed: $out"
echo "/usr/bin/sorvel --version: $out"
for file in /usr/share/applications/$app_id.desktop /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  /usr/share/metainfo/$app_id.metainfo.xml; do
  [[ -f $file ]] || fail "not installed: $file"
done
desktop-file-validate /usr/share/applications/$app_id.desktop || fail "installed desktop entry"
man -w sorvel >/dev/null 2>&1 || [[ ! -x /usr/bin/man ]] || fail "man sorvel finds no page"

removed=1
apt_get remove sorvel
# Nothing is left, not even configuration files: the package has none.
status=$(dpkg-query -W -f='${Status}' sorvel 2>/dev/null || true)
[[ -z $status || $status == *not-installed ]] || fail "after removal the package is: $status"
for file in /usr/bin/sorvel /usr/share/applications/$app_id.desktop /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  /usr/share/metainfo/$app_id.metainfo.xml /usr/share/doc/sorvel; do
  [[ ! -e $file ]] || fail "left behind after removal: $file"
done
echo "package: ok"
