#!/usr/bin/env bash
# Installs Sorvel into a throw-away prefix and uses it as a desktop would:
# the installed files are where launchers look, GIO names Sorvel's entry for
# Markdown files, and opening a file through GIO (the file manager's path)
# and launching the entry by its id each bring up a Sorvel window showing
# that file. Needs an X display (scripts/with-xvfb.sh) and the build in build/.
#   tests/install/desktop.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
app_id=app.sorvel.Sorvel

[[ -n "${DISPLAY:-}" ]] || { echo "desktop.sh: DISPLAY is not set (run it under scripts/with-xvfb.sh)" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private session bus: GIO announces launches on it, and without one it
# would start a bus of its own that outlives the test. Its chatter stays out
# of the test's output.
{ read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null)
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus_address
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

step "install into a throw-away prefix"
prefix=$work/prefix
cmake --install build --prefix "$prefix" >/dev/null
for file in bin/sorvel share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$app_id.svg share/man/man1/sorvel.1.gz share/doc/sorvel/copyright; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
# The metadata, icon and entry also have to fit together once installed.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

# Only the prefix and the system's own data: no user entries, no user defaults.
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
export XDG_DATA_HOME=$work/data-home XDG_CONFIG_HOME=$work/config
export PATH=$prefix/bin:$PATH
export NO_AT_BRIDGE=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-desktop-database "$prefix/share/applications"

step "GIO lists the entry for Markdown and makes it the default"
for type in text/markdown text/x-markdown; do
  answer=$(gio mime "$type")
  sed -n '/^Registered applications:/,/^Recommended/p' <<<"$answer" | grep "^\s*$app_id.desktop$" >/dev/null ||
    fail "gio mime $type does not list $app_id.desktop: $answer"
done
gio mime text/markdown "$app_id.desktop" >/dev/null
answer=$(gio mime text/markdown)
grep -q "^Default application for .*: $app_id.desktop$" <<<"$answer" ||
  fail "gio mime text/markdown does not name $app_id.desktop as default: $answer"

# A document that fills the window with one paragraph of a word of its own,
# so that a click anywhere on the page selects text that names the file.
document() {
  local word=$1
  printf '# %s\n\n' "$word"
  for _ in $(seq 400); do printf '%s ' "$word"; done
  printf '\n'
}

# Waits for the Sorvel window of a process started from the prefix for FILE,
# then checks its identity and that it shows the document (by selecting text
# with the mouse and copying it).
expect_window() {
  local file=$1 word=$2 window="" pid=""
  for _ in $(seq 150); do
    for candidate in $(xdotool search --onlyvisible --classname "^${app_id//./\\.}\$" 2>/dev/null); do
      local p
      p=$(xdotool getwindowpid "$candidate" 2>/dev/null) || continue
      if tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | grep -xF "$file" >/dev/null; then window=$candidate pid=$p; fi
    done
    [[ -n $window ]] && break
    sleep 0.2
  done
  [[ -n $window ]] || fail "no Sorvel window for $file"
  pids+=("$pid")
  [[ $(readlink "/proc/$pid/exe") == "$prefix/bin/sorvel" ]] || fail "the window is not the installed sorvel"
  [[ $(xprop -id "$window" WM_CLASS) == "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ]] ||
    fail "WM_CLASS does not match StartupWMClass: $(xprop -id "$window" WM_CLASS)"
  # The icon property may land just after the window becomes visible.
  local icon=""
  for _ in $(seq 50); do
    xprop -id "$window" _NET_WM_ICON | grep "Icon (128 x 128)" >/dev/null && { icon=1; break; }
    sleep 0.1
  done
  [[ -n $icon ]] || fail "the window has no icon"
  [[ $(xdotool getwindowname "$window") == Sorvel ]] || fail "window title: $(xdotool getwindowname "$window")"

  # A busy machine may take several seconds to show the first document.
  local copied=""
  for _ in $(seq 80); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool mousemove --window "$window" 700 400 click --repeat 3 --delay 60 1 key ctrl+c
    sleep 0.25
    copied=$(timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
    [[ $copied == *"$word"* ]] && break
    sleep 0.25
  done
  [[ $copied == *"$word"* ]] || fail "the window for $file does not show it (copied: ${copied:0:80})"
  kill "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}

docs=$work/docs
mkdir -p "$docs"
document openedbygio >"$docs/notes.md"
document launchedbyid >"$docs/with space.markdown"

step "gio open FILE.md starts Sorvel with the file"
gio open "$docs/notes.md"
expect_window "$docs/notes.md" openedbygio

step "gtk-launch $app_id FILE starts Sorvel with the file"
gtk-launch "$app_id" "$docs/with space.markdown" >/dev/null
expect_window "$docs/with space.markdown" launchedbyid

echo "desktop integration: ok"
