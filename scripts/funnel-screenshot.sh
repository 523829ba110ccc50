#!/usr/bin/env bash
# Renders the funnel page (services.sh funnel --html FILE) with headless
# Chromium into a PNG, to look at it the way an operator's browser shows it.
#   scripts/funnel-screenshot.sh PAGE.html OUT.png [WIDTHxHEIGHT]
# Needs Debian's chromium (apt-get install chromium); nothing else runs.
set -euo pipefail
page=$(realpath "${1:?usage: funnel-screenshot.sh PAGE.html OUT.png [WIDTHxHEIGHT]}")
out=$(realpath -m "${2:?usage: funnel-screenshot.sh PAGE.html OUT.png [WIDTHxHEIGHT]}")
size=${3:-1000x1200}
command -v chromium >/dev/null || { echo "funnel-screenshot: chromium is not installed" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
  --screenshot="$out" --window-size="${size/x/,}" "file://$page" >/dev/null 2>&1
[ -s "$out" ] || { echo "funnel-screenshot: no picture was written" >&2; exit 1; }
echo "$out"
