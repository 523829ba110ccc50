#!/usr/bin/env bash
# The main job: publishes a generated sample game as a CDN tree with
# `hmpack publish`, serves it with nginx on loopback, and downloads its
# first-download set with the Windows download driver (hmfetch.exe) under
# Wine into a fresh home directory, then checks every downloaded file
# against the published game.
#   scripts/demo.sh [--native]   (--native runs the Linux build of the driver)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=win
[ "${1:-}" = "--native" ] && mode=native

"$root/scripts/setup.sh"
# The Windows driver is the 32-bit deliverable; where this machine cannot
# execute 32-bit programs, the same sources built for x86-64 run instead.
winbuild=win
if [ $mode = win ] && ! "$root/scripts/runs-win32.sh"; then
  winbuild=win64
  echo "== this machine cannot execute 32-bit programs: the Windows driver runs as a 64-bit build (win64)"
fi
"$root/scripts/build.sh" native $([ $mode = win ] && echo $winbuild)

work="$root/build/demo"
rm -rf "$work"
mkdir -p "$work"
version=1.0.0

echo "== generating the sample game"
# With the Windows build, the game's own client (vlm.exe, launch.exe) is the
# sample client, which the micro-client starts and embeds after the download.
client_exe=()
[ $mode = win ] && client_exe=(--client-exe "$root/build/$winbuild/demo/sample_client/hm_sample_client.exe")
/usr/bin/python3 "$root/demo/sample_game/make_sample_game.py" "$work/game" "${client_exe[@]}"
echo "   $(find "$work/game" -type f | wc -l) files, $(du -sh "$work/game" | cut -f1)"

echo "== publishing it and starting nginx"
servers="$work/servers"
stop_servers() { /usr/bin/python3 "$root/download/testing/servers.py" stop --dir "$servers" >/dev/null 2>&1 || true; }
trap stop_servers EXIT
/usr/bin/python3 "$root/download/testing/servers.py" start --dir "$servers" \
  --faultserver "$root/demo/faultserver/faultserver.py" >/dev/null
"$root/build/native/tools/hmpack/hmpack" publish "$work/game" "$servers/www/cdn" \
    --version $version --needcompress 1 \
    --needcompress-for 'data/GameResources/Sound/**=0' \
    --needcompress-for 'data/GameResources/UI/**=2' \
    --needcompress-for '*.exe=0' \
    --first 'data/config/**' --first 'data/GameResources/UI/**' --first 'vlm.exe' --first 'launch.exe' \
    --res 'data/GameResources/Effect/**' --res 'data/GameResources/Characters/**' \
    --sign-key "$root/keys/demo_operator_key.pem"
port=$(awk '$1 == "nginx" { print $2 }' "$servers/ports.txt")
cdn="http://127.0.0.1:$port/cdn/"
echo "   CDN at $cdn"

home="$work/home"
line="ID=demo-player,Key=k,Ip=127.0.0.1,Port=8001,RectID=1,Servername=%E6%BC%94%E7%A4%BA,cdnurl=$cdn,resurl=$cdn,version=$version,charIndex=3"
# Checks every file of the home directory $1 against the published game.
check_home() {
/usr/bin/python3 - "$work/game" "$1" "$root/build/native/tools/hmpack/hmpack" <<'PY'
import os, subprocess, sys, tempfile
game, home, hmpack = sys.argv[1], sys.argv[2], sys.argv[3]
# The micro-client stores names lower-cased.
originals = {}
for gp, _, gnames in os.walk(game):
    for g in gnames:
        path = os.path.join(gp, g)
        originals[os.path.relpath(path, game).lower()] = path
ok = bad = kept = 0
for dirpath, _, names in os.walk(home):
    for n in names:
        path = os.path.join(dirpath, n)
        rel = os.path.relpath(path, home)
        if rel.startswith(os.path.join("data", "system")) or n == "TimeRecord.txt":
            continue
        # The micro-client's own state files (configuration, recent server, news) sit at the top.
        if os.sep not in rel and not rel.endswith(".exe"):
            continue
        data_path = path
        if rel.endswith(".zip"):  # needcompress 2: kept compressed, checked decoded
            rel = rel[:-4]
            data_path = tempfile.mktemp()
            subprocess.run([hmpack, "decompress", path, data_path], check=True)
            kept += 1
        match = originals.get(rel.lower())
        same = match is not None and open(match, "rb").read() == open(data_path, "rb").read()
        if data_path != path:
            os.remove(data_path)
        if same:
            ok += 1
        else:
            bad += 1
            print("   MISMATCH", rel)
print("   %d downloaded files identical to the published game (%d of them kept compressed), %d differ"
      % (ok, kept, bad))
sys.exit(1 if bad else 0)
PY
}

echo "== downloading the first-download set ($mode driver)"
status=0
if [ $mode = win ]; then
  winhome="Z:$(echo "$home" | tr / '\\')"
  "$root/scripts/with-wine.sh" "$root/build/$winbuild" "$root/build/$winbuild/wine-run" \
    "$root/build/$winbuild/tools/hmfetch/hmfetch.exe" --timeout 600 "$winhome" "$line" \
    | iconv -f gbk -t utf-8 || status=$?
else
  "$root/build/native/tools/hmfetch/hmfetch" --timeout 600 "$home" "$line" || status=$?
fi

echo "== checking the downloaded files against the published game"
check_home "$home" || status=1

# The pace the scheduler's own rules allow: the same set again, each pass
# run as soon as the last one's transfers and decodes are done.
echo "== the scheduler's own pace: the same set, each pass as soon as the last one's work is done"
paced="$work/paced"
rules_intervals=$("$root/build/native/tools/hmfetch/hmfetch" --timeout 600 --paced-by-transfers "$paced" "$line" \
  | sed -n 's/.*to the one that finished: \([0-9]*\) intervals.*/\1/p' || true)
echo "   $rules_intervals one-second intervals from \"DownloadStart\" to \"DownloadFinished\""

# The micro-client itself: Haulmark.exe started as the page's plug-in starts
# it (",PHWND=" of a stand-in page window), downloading the same set with its
# own timers into a fresh directory, then closed as when the page goes away.
if [ $mode = win ]; then
  echo "== the micro-client: Haulmark.exe downloads the first-download set and shuts down in order"
  client="$work/client"
  mkdir -p "$client"
  cp "$root/build/$winbuild/haulmark/Haulmark.exe" "$client/"
  printf '[ServerInfo]\r\ndirmode=local\r\napppath=Velmora\\\r\ngameresource_isdownload=1\r\nthreadnum=30\r\ndebug=0\r\nlaunchname=vlm.exe\r\nloginurl=%s\r\n' \
    "${cdn}platform/zonelist.html?" > "$client/config.ini"
  winclient="Z:$(echo "$client" | tr / '\\')"
  # The game client connects, logs in, asks to be shown and has its map loaded
  # (the idle-time prefetch runs from then on).
  printf 'connect\nsend cmd_startlogin:\nsend cmd_loginsuccess:\nsend cmd_brigtclient:\nsend cmd_downloadover:\nsend cmd_gameplaying:1\n' \
    > "$client/client_script.txt"
  export HM_SAMPLE_CLIENT_SCRIPT="$winclient\\client_script.txt"
  page_log="$work/page.log"
  "$root/scripts/with-wine.sh" "$root/build/$winbuild" "$root/build/$winbuild/wine-run" \
    "$root/build/$winbuild/demo/page/demo_page.exe" "$winclient\\Haulmark.exe" "$line,AutoStart=1" 600 10 \
    | iconv -f utf-8 -t utf-8 -c | tee "$page_log" || status=1
  if ! grep -q "shown inside the micro-client's window" "$page_log" && [ -f "$client/Velmora/sample_client.log" ]; then
    echo "== the game client's log (it was not shown inside the micro-client's window)"
    cat "$client/Velmora/sample_client.log"; echo
  fi
  took=$(sed -n 's/.*"DownloadStart" to "DownloadFinished" in \([0-9.]*\) s.*/\1/p' "$page_log")
  if [ -n "$took" ] && [ -n "$rules_intervals" ] && [ "$rules_intervals" -gt 0 ]; then
    awk -v t="$took" -v n="$rules_intervals" 'BEGIN {
      printf "== measured: the micro-client took %.1f s where the scheduler'"'"'s rules allow %d s (%.2f times)\n", t, n, t / n }'
  fi
  echo "== checking the micro-client's files against the published game"
  check_home "$client/Velmora" || status=1
fi
exit $status
