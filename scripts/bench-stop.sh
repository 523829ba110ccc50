#!/usr/bin/env bash
# The micro-client's stop with every transfer held by the CDN in the middle of
# its body (a benchmark, not a test): RUNS times, Haulmark.exe downloads the
# sample game through a CDN that stalls every resource file's first request
# for ten minutes (demo/faultserver/faulty_cdn.py --fault stall), the game asks
# for more files, and WM_CLOSE goes to the main window once transfers are
# held. Each run prints the time from WM_CLOSE to "GameOver" at the plug-in
# window and to the end of the process, and each shutdown step's share from
# the program's own time record ("closing", "web windows closed", "downloads
# stopped", "game clients closed", "GameOver sent"). The run is the end-to-end
# test HaulmarkE2E.CloseWithStalledTransfersStopsAtOnce.
# The runs are made twice: with the prefix as the tests use it, then with
# Wine's X11 driver told to leave windows unmanaged. Xvfb runs no window
# manager, and Wine waits up to 2 s for one to confirm that a managed window
# it hides is gone (the main window and the server choice window are both
# hidden on the way out); the second set shows the program's own stop
# without that wait, as on Windows. The setting is removed again after.
#   scripts/bench-stop.sh [RUNS]      (default 3; builds the Windows tree that runs here)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
winbuild=win
"$root/scripts/runs-win32.sh" || winbuild=win64
build="$root/build/$winbuild"
"$root/scripts/build.sh" $winbuild >/dev/null
echo "== the stop with stalled transfers, $runs runs ($winbuild build under Wine)"
"$root/scripts/with-wine.sh" "$build" bash -c '
  build=$1 runs=$2
  ctest --test-dir "$build" -R "^haulmark_e2e_servers_start_stalling$" >/dev/null ||
    { echo "the stalling CDN did not start" >&2; exit 1; }
  x11="HKCU\\Software\\Wine\\X11 Driver"
  finish() {
    "$build/wine-run" reg delete "$x11" /v Managed /f >/dev/null 2>&1 || true
    ctest --test-dir "$build" -R "^haulmark_e2e_servers_stop_stalling$" >/dev/null
  }
  trap finish EXIT
  cd "$build/haulmark/testing"
  started=1
  measure() {
    for i in $(seq "$runs"); do
      # Each run needs the first request of every file again: a fresh CDN.
      if [ "$started" = 0 ]; then
        ctest --test-dir "$build" -R "^haulmark_e2e_servers_start_stalling$" >/dev/null
      fi
      started=0
      HAULMARK_BINARY_DIR=$build HAULMARK_SOURCE_DIR=$1 "$build/wine-run" ./haulmark_e2e_tests.exe \
        --gtest_filter=HaulmarkE2E.CloseWithStalledTransfersStopsAtOnce 2>&1 |
        grep -E "^stop with|^  [a-zA-Z]|FAILED|Failure" || { echo "run $i: no figures" >&2; exit 1; }
    done
  }
  echo "-- managed windows, no window manager (as the tests run)"
  measure "$3"
  "$build/wine-run" reg add "$x11" /v Managed /t REG_SZ /d N /f >/dev/null
  echo "-- unmanaged windows (no wait for a window manager)"
  measure "$3"' _ "$build" "$runs" "$root"
