#!/usr/bin/env bash
# MD5 throughput: CMD5Checksum::GetMD5 on a 256 MB file next to md5sum on the
# same file, in one run; prints both and their ratio (the goal is >= 0.9).
# The SHA-256 the engine takes beside the MD5 is timed on the same file
# (natively also against sha256sum).
#   scripts/bench-md5.sh [NATIVE_BUILD_DIR [WIN_BUILD_DIR]]
# The native build dir defaults to build/native. With a Windows build dir the
# Windows program is also timed under Wine against md5sum.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$root/build/native}
win=${2:-}
size_mb=${MD5_BENCH_MB:-256}

[ -f "$native/CMakeCache.txt" ] || "$root/scripts/build.sh" native >/dev/null
cmake --build "$native" --target md5_bench -j2 >/dev/null
mkdir -p "$native/bench"
file="$native/bench/md5_${size_mb}mb.bin"

echo "== native"
"$native/common/md5_bench" "$file" --size "$size_mb" --reference

if [ -n "$win" ]; then
  echo "== Windows build under Wine"
  cmake --build "$win" --target md5_bench -j2 >/dev/null
  win=$(cd "$win" && pwd)
  out=$("$root/scripts/with-wine.sh" "$win" "$win/wine-run" "$win/common/md5_bench.exe" \
        "Z:$(echo "$file" | tr / '\\')" --size "$size_mb" | tr -d '\r')
  echo "$out"
  ours=$(echo "$out" | sed -n 's/.* \([0-9.]*\) MB\/s$/\1/p')
  best=""
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N); md5sum "$file" >/dev/null; end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  theirs=$(echo "$size_mb / $best" | bc -l)
  printf 'md5sum  %s MB  best of 5 %.3f s  %.1f MB/s\n' "$size_mb" "$best" "$theirs"
  printf 'ratio (GetMD5 under Wine / md5sum): %.2f\n' "$(echo "$ours / $theirs" | bc -l)"
fi
