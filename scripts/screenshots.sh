#!/usr/bin/env bash
# Screenshots of Haulmark.exe's windows under Wine, on a virtual screen large
# enough for the launcher view (1600 x 1200, desktop painted a plain blue so
# that transparent pixels show): it runs the main window's end-to-end tests
# (nginx serving the published sample game, the sample client as the game)
# with their sights on. At each sight the test writes NAME.ready and waits;
# this script captures the screen to build/screenshots/NAME.png, checks what
# it can, and answers NAME.done. Usage:
#   scripts/screenshots.sh [BUILD_DIR]      (default build/win, or build/win64 where
#                                           32-bit programs cannot run; built)
# Then scripts/web-screenshots.sh adds the web windows (web_*.png).
# To add a window: put Sight(L"name") in a test at the moment it shows, and
# a check for it in check() below if it needs one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The tree whose tests run here: win where 32-bit programs run, else win64.
default_build=$root/build/win
"$root/scripts/runs-win32.sh" || default_build=$root/build/win64
build=$(cd "${1:-$default_build}" && pwd)
out="$root/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
desktop='#3a6ea5'

display_number=""
for n in $(seq 131 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display_number=$n; break; fi
done
[ -n "$display_number" ] || { echo "screenshots.sh: no free display" >&2; exit 1; }
Xvfb ":$display_number" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
watcher=""
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display_number"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
desktop_png="$out/.desktop.png"
convert -size 16x16 "xc:$desktop" "$desktop_png"
# Paints the desktop (the root window's background; Wine may have cleared
# it). `display` exits 1 when it has set it.
paint_desktop() { display -window root "$desktop_png" >/dev/null 2>&1 || true; }
paint_desktop

# The geometry "WxH+X+Y" of the top-level window named Velmora of that size.
geometry_of() {
  xwininfo -root -tree | awk -v size="$1" '/"Velmora"/ { for (i = 1; i <= NF; i++) if (index($i, size "+") == 1) { print $i; exit } }'
}

# The colour of pixel X,Y of a PNG, as ImageMagick names it.
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# Failed checks go to a file: the checks run in the watcher's subshell.
fail() { echo "$*" | tee -a "$out/failures.txt" >&2; }
check() {
  local name=$1 png=$2
  case $name in
    launcher)
      # A pixel the background picture leaves transparent (its top-left
      # corner) shows the desktop: the window is drawn with per-pixel alpha.
      local g x y
      g=$(geometry_of 1142x794)
      [ -n "$g" ] || { fail "launcher: no 1142x794 Velmora window"; return; }
      x=$(echo "$g" | sed -E 's/^[0-9]+x[0-9]+\+(-?[0-9]+)\+(-?[0-9]+)$/\1/')
      y=$(echo "$g" | sed -E 's/^[0-9]+x[0-9]+\+(-?[0-9]+)\+(-?[0-9]+)$/\2/')
      local art="$root/haulmark/windows/skin/launcher_background.png"
      local alpha
      alpha=$(convert "$art" -format "%[fx:p{2,2}.a]" info:)
      local seen desk
      seen=$(pixel "$png" $((x + 2)) $((y + 2)))
      desk=$(pixel "$png" 1 1)
      echo "launcher at $g: art alpha at (2,2) $alpha, screen there $seen, desktop $desk"
      if [ "$alpha" = 0 ] && [ "$seen" != "$desk" ]; then
        fail "launcher: a transparent pixel does not show the desktop"
      fi ;;
  esac
}

watch_sights() {
  while :; do
    for ready in "$out"/*.ready; do
      [ -e "$ready" ] || continue
      name=$(basename "$ready" .ready)
      paint_desktop
      sleep 1  # the window's next frame is on the screen
      import -window root "$out/$name.png"
      xwininfo -root -tree > "$out/$name.windows.txt"  # the X windows, for a look
      check "$name" "$out/$name.png" || true
      rm -f "$ready"
      touch "$out/$name.done"
    done
    sleep 0.2
  done
}
watch_sights &
watcher=$!

windows_out="Z:$(echo "$out" | sed 's|/|\\|g')"
status=0
# Without a window manager the frames and captions are Wine's to draw (its
# "Decorated" setting off): the game view's painted caption shows.
HM_SCREENSHOT_DIR="$windows_out" "$root/scripts/with-wine.sh" "$build" bash -c '
  "$1/wine-run" reg add "HKCU\Software\Wine\X11 Driver" /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  ctest --test-dir "$1" -R "^haulmark_main_window_tests$" --output-on-failure' _ "$build" || status=1
rm -f "$out"/*.done "$out"/*.ready "$desktop_png"
cleanup
trap - EXIT
# The web windows beside a stand-in main window (web_*.png), on their own screen.
"$root/scripts/web-screenshots.sh" "$build" >/dev/null || status=1
ls -l "$out"/*.png 2>/dev/null || true
[ -s "$out/failures.txt" ] && status=1
exit $status
