#!/usr/bin/env bash
# The road's figures over several runs (a benchmark, not a test): each run
# sets the road up afresh (publishing, servers, a fresh install directory),
# runs it and takes it down, then the figures it printed under "measured"
# are listed with their minimum, median and maximum:
#   time to play ("Download" to "ShowGame"), the first download ("DownloadStart"
#   to "DownloadFinish"), the micro-client's peak working set up to
#   "DownloadFinish" and its processor share while the embedded client idles.
#   scripts/bench-road.sh [RUNS] [--faulty-cdn]      (default 3 runs; builds as scripts/demo.sh)
# Run it on a quiet machine: the figures move with whatever else runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
shift || true
"$root/scripts/setup.sh"
winbuild=win
"$root/scripts/runs-win32.sh" || winbuild=win64
"$root/scripts/build.sh" native $winbuild
build="$root/build/$winbuild"
work="$root/build/bench-road"
rm -rf "$work"
mkdir -p "$work"
echo "== $runs runs of the road ($winbuild build)"
for i in $(seq "$runs"); do
  "$root/scripts/with-wine.sh" "$build" bash -c '
    road_py() { /usr/bin/python3 "$1/demo/page/road.py" "${@:3}"; }
    trap "road_py \"$1\" \"$2\" down --dir \"$2/road\"" EXIT
    road_py "$1" "$2" up --dir "$2/road" --build "$3" --hmpack "$1/build/native/tools/hmpack/hmpack" "${@:4}" >/dev/null &&
    road_py "$1" "$2" run --dir "$2/road" --idle 10' _ "$root" "$work" "$build" "$@" >"$work/run$i.log" 2>&1 || {
    echo "run $i failed: see $work/run$i.log" >&2; exit 1; }
  sed -n '/^== measured/,/^$/p' "$work/run$i.log" | grep -E 'time to play|download \(|peak|processor' >"$work/figures$i.txt"
  echo "   run $i done"
done
/usr/bin/python3 - "$work" "$runs" <<'PY'
import re, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
figures = {}
for i in range(1, runs + 1):
    for line in open("%s/figures%d.txt" % (work, i), encoding="utf-8"):
        label, _, value = line.strip().partition(": ")
        number = re.search(r"([0-9.]+) (s|KiB)", value) if "processor" not in label else re.search(r"\(([0-9.]+) %", value)
        if number:
            figures.setdefault(label, []).append(float(number.group(1)))
for label, values in figures.items():
    unit = "%" if "processor" in label else ("KiB" if "KiB" in label or "working set" in label else "s")
    print("   %-75s min %8.2f  median %8.2f  max %8.2f %s" % (label, min(values), statistics.median(values), max(values), unit))
PY
