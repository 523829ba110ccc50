#!/usr/bin/env bash
# Time to play: the first-download set through the download engine (hmfetch,
# Linux build) with the tick alone and with eager passes, against curl
# fetching the same requests; demo set and a 2,000-file set, nginx at full
# speed and at 20 Mbit/s a connection. Prints the times and the ratios.
#   scripts/bench-time-to-play.sh [options of tools/hmfetch/bench_time_to_play.py]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/native
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHM_DEMO_KEYS=ON >/dev/null
fi
cmake --build "$build" --target hmfetch hmpack -j"$(nproc)" >/dev/null
exec /usr/bin/python3 "$root/tools/hmfetch/bench_time_to_play.py" --build "$build" "$@"
