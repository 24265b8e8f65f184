#!/usr/bin/env bash
# Takes the README's screenshots from the real app: the sample project in
# docs/screenshots/sample/, in the light and the dark theme, each in a fresh
# settings folder, under a private Xvfb. Re-run it after changes to the UI:
#   ./scripts/screenshots.sh          # writes docs/screenshots/light.png and dark.png
# The PNGs are reduced with pngquant when it is installed (apt-get install pngquant).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${SORVEL_SCREENSHOTS_DISPLAY:-}" ]]; then
  ./scripts/build.sh >/dev/null
  exec env SORVEL_SCREENSHOTS_DISPLAY=1 ./scripts/with-xvfb.sh "$0" "$@"
fi

app_id=app.sorvel.Sorvel
out=docs/screenshots
work=$(mktemp -d)
# The project is shown from a plain path, as its header names it.
demo=/tmp/sorvel-screenshots
rm -rf "$demo"
mkdir -p "$demo"
cp -r docs/screenshots/sample "$demo/weather-station"
sample=$demo/weather-station
app_pid=""
cleanup() {
  [[ -z $app_pid ]] || kill "$app_pid" 2>/dev/null || true
  rm -rf "$work" "$demo"
}
trap cleanup EXIT
export NO_AT_BRIDGE=1

shoot() {
  local theme=$1 config=$work/$1
  mkdir -p "$config/$app_id"
  printf '{"version":1,"theme":"%s"}\n' "$theme" >"$config/$app_id/settings.json"
  local gtk_theme=Adwaita
  [[ $theme == dark ]] && gtk_theme=Adwaita:dark
  # The theme both as the app's setting and as the desktop's preference.
  XDG_CONFIG_HOME=$config GTK_THEME=$gtk_theme build/sorvel "$sample/README.md" >"$work/$theme.log" 2>&1 &
  app_pid=$!
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --all --onlyvisible --pid "$app_pid" --classname "^${app_id//./\\.}\$" 2>/dev/null | head -1 || true)
    [[ -n $window ]] && break
    sleep 0.2
  done
  [[ -n $window ]] || { cat "$work/$theme.log" >&2; echo "screenshots: no window" >&2; exit 1; }
  # The picture is taken once the window has stopped changing for a few
  # seconds: the page has drawn the document and start-up notices have faded.
  local still=0 frame=0
  import -window "$window" "$work/frame0.png"
  while ((still < 4 && frame < 60)); do
    sleep 1
    frame=$((frame + 1))
    import -window "$window" "$work/frame$frame.png"
    if [[ $(compare -metric AE "$work/frame$((frame - 1)).png" "$work/frame$frame.png" null: 2>&1) == 0 ]]; then
      still=$((still + 1))
    else
      still=0
    fi
  done
  mv "$work/frame$frame.png" "$work/$theme.png"
  rm -f "$work"/frame*.png
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  if command -v pngquant >/dev/null; then
    pngquant --quality 70-95 --strip --force --output "$out/$theme.png" "$work/$theme.png"
  else
    cp "$work/$theme.png" "$out/$theme.png"
  fi
  echo "$out/$theme.png: $(identify -format '%wx%h' "$out/$theme.png"), $(stat -c %s "$out/$theme.png") bytes"
}

shoot light
shoot dark
