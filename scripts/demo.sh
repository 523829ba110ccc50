#!/usr/bin/env bash
# The main job: the whole road of one game start under Wine, from the
# platform's page with the plug-in to the running, embedded game and back.
#
#   scripts/demo.sh                 the road (demo/page/road.py), then the
#                                   scheduler's own pace and the desktop-mode
#                                   screenshots
#   scripts/demo.sh --faulty-cdn    the same road through a CDN that resets,
#                                   cuts short, answers 503, stalls and
#                                   corrupts first requests
#   scripts/demo.sh --native        only the headless engine run (hmfetch,
#                                   Linux build) against the published game
#
# The road: publishes the sample game (signed) and the micro-client package
# (signed manifest), starts nginx, the operator services and the dump FTP
# server on loopback, opens the page host with the plug-in loaded through
# NPAPI (CheckSafe, InitA, NeedUpdate, Download), which installs and starts
# Haulmark.exe; Haulmark.exe downloads the first-download set, starts the
# sample game client, embeds it and is embedded in the page; the client plays
# its scenario; the page goes away. It prints the timeline, the window tree,
# the operator's funnel and the measurements; a failure names the step and
# the logs to read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=road
faulty=()
case "${1:-}" in
  --native) mode=native ;;
  --faulty-cdn) faulty=(--faulty-cdn) ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--native | --faulty-cdn]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
work="$root/build/demo"
version=1.0.0

if [ $mode = native ]; then
  "$root/scripts/build.sh" native
  rm -rf "$work"
  mkdir -p "$work"
  echo "== generating and publishing the sample game; nginx on loopback"
  /usr/bin/python3 "$root/demo/sample_game/make_sample_game.py" "$work/game"
  servers="$work/servers"
  stop_servers() { /usr/bin/python3 "$root/download/testing/servers.py" stop --dir "$servers" >/dev/null 2>&1 || true; }
  trap stop_servers EXIT
  /usr/bin/python3 "$root/download/testing/servers.py" start --dir "$servers" \
    --faultserver "$root/demo/faultserver/faultserver.py" >/dev/null
  "$root/build/native/tools/hmpack/hmpack" publish "$work/game" "$servers/www/cdn" --version $version \
    --needcompress 1 --needcompress-for 'data/GameResources/Sound/**=0' \
    --needcompress-for 'data/GameResources/UI/**=2' --needcompress-for '*.exe=0' \
    --first 'data/config/**' --first 'data/GameResources/UI/**' --first 'vlm.exe' --first 'launch.exe' \
    --res 'data/GameResources/Effect/**' --res 'data/GameResources/Characters/**' \
    --sign-key "$root/keys/demo_operator_key.pem"
  cdn="http://127.0.0.1:$(awk '$1 == "nginx" { print $2 }' "$servers/ports.txt")/cdn/"
  echo "== downloading the first-download set with hmfetch (Linux build) from $cdn"
  "$root/build/native/tools/hmfetch/hmfetch" --timeout 600 "$work/home" \
    "ID=demo-player,Key=k,Ip=127.0.0.1,Port=8001,RectID=1,cdnurl=$cdn,resurl=$cdn,version=$version,charIndex=3"
  exit 0
fi

# The Windows programs are the 32-bit deliverables; where this machine cannot
# execute 32-bit programs, the same sources built for x86-64 run the road.
winbuild=win
if ! "$root/scripts/runs-win32.sh"; then
  winbuild=win64
  echo "== this machine cannot execute 32-bit programs: the road runs the 64-bit build (win64); the 32-bit deliverables are built too"
  "$root/scripts/build.sh" native win win64
else
  "$root/scripts/build.sh" native win
fi
build="$root/build/$winbuild"
road="$work/road"
mkdir -p "$work"
rm -rf "$work/screens"

status=0
"$root/scripts/with-wine.sh" "$build" bash -c '
  set -uo pipefail
  root=$1 build=$2 road=$3; shift 3
  road_py() { /usr/bin/python3 "$root/demo/page/road.py" "$@"; }
  trap "road_py down --dir \"$road\"" EXIT
  road_py up --dir "$road" --build "$build" --hmpack "$root/build/native/tools/hmpack/hmpack" "$@" || exit 1
  road_py run --dir "$road" --idle 10 --screenshot "$road/../screens/road.png" || exit 1
  # The pace the scheduler'"'"'s own rules allow: the same set again from the
  # same CDN, each pass as soon as the last one'"'"'s transfers and decodes are done.
  cdn=$(/usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[\"cdn\"])" "$road/road.json")
  rm -rf "$road/paced"
  intervals=$("$root/build/native/tools/hmfetch/hmfetch" --timeout 600 --paced-by-transfers "$road/paced" \
    "ID=road-player,Key=k,Ip=127.0.0.1,Port=8001,RectID=1,cdnurl=$cdn,resurl=$cdn,version=1.0.0,charIndex=3" \
    | sed -n "s/.*to the one that finished: \([0-9]*\) intervals.*/\1/p" || true)
  took=$(sed -n "s/.*download (\"DownloadStart\" to \"DownloadFinish\"): \([0-9.]*\) s.*/\1/p" "$road/page-events.tsv" | head -n 1)
  if [ -n "$intervals" ] && [ -n "$took" ]; then
    awk -v t="$took" -v n="$intervals" "BEGIN { printf \"   the micro-client took %.1f s where the scheduler'"'"'s rules allow %d s (%.2f times)\n\", t, n, (n > 0 ? t / n : 0) }"
  fi
' _ "$root" "$build" "$road" "${faulty[@]}" || status=1

if [ $status -ne 0 ]; then
  echo "== the road failed (see the message above)" >&2
  exit 1
fi

if [ ${#faulty[@]} -eq 0 ]; then
  # A second run, in desktop mode: the launcher, start-up and server choice
  # windows as a player who starts Haulmark.exe by itself sees them.
  echo "== desktop mode: photographing the launcher, start-up and web windows"
  if "$root/scripts/screenshots.sh" "$build" >"$work/screenshots.log" 2>&1; then
    cp "$work/screens/road.png" "$root/build/screenshots/road.png" 2>/dev/null || true
    echo "   screenshots in build/screenshots/: $(cd "$root/build/screenshots" && ls *.png | tr '\n' ' ')"
  else
    echo "   the desktop-mode screenshots failed: see $work/screenshots.log" >&2
    exit 1
  fi
  echo "   under Wine an embedded window of another process may draw black, and the hosted pages stay white"
  echo "   (no HTML engine in the build's Wine prefix); on Windows both draw."
fi
echo "== done: the whole road ran"
