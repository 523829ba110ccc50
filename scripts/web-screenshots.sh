#!/usr/bin/env bash
# Screenshots of the web windows (server choice, shop, download monitor,
# service chat) beside a stand-in main window, under Wine on a virtual
# display: build/screenshots/web_<name>.png. Needs build/win (build/win64 where 32-bit
# programs cannot run, or the tree given as the first argument) with the target web_windows_shots built.
#   scripts/web-screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The tree whose tests run here: win where 32-bit programs run, else win64.
default_build=$root/build/win
"$root/scripts/runs-win32.sh" || default_build=$root/build/win64
build=$(cd "${1:-$default_build}" && pwd)
out="$root/build/screenshots"
mkdir -p "$out"
shots="$build/haulmark/web_windows_shots.exe"
[ -f "$shots" ] || { echo "web-screenshots.sh: $shots not built" >&2; exit 1; }
# One window at a time: the program shows it for a few seconds and ends by
# itself; the screenshot is taken while it is up.
# Without a window manager the frames and captions are Wine's to draw (its
# "Decorated" setting off), so the captions such as "充值" show.
"$root/scripts/with-wine.sh" "$build" bash -c '
  "$1/wine-run" reg add "HKCU\Software\Wine\X11 Driver" /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  for name in server shop monitor service; do
    "$1/wine-run" "$2" "$name" 7 >/dev/null 2>&1 &
    shown=$!
    sleep 5
    import -window root "$3/web_$name.png"
    wait "$shown" || true
  done' _ "$build" "$shots" "$out"
ls "$out"/web_*.png
