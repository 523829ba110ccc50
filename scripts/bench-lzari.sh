#!/usr/bin/env bash
# LZARI benchmark: builds the native tools, generates the benchmark corpus
# and prints decode/encode throughput and compression ratio next to the
# goals: decoding alone against the plain decoder in the same run (the
# ratio of the two), then in-process and one process per file, first with
# the stand-alone coder (lzari_bench e/d), then with hmpack
# compress/decompress.
#   scripts/bench-lzari.sh [BUILD_DIR] [extra lzari_bench options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
shift || true
if [ ! -f "$build/CMakeCache.txt" ]; then
  # A benchmark build: the demo keys, as every tree of scripts/build.sh.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHM_DEMO_KEYS=ON >/dev/null
fi
cmake --build "$build" --target lzari_bench hmpack -j"$(nproc)" >/dev/null
corpus=$build/lzari-corpus
if [ ! -f "$corpus.complete" ]; then
  rm -rf "$corpus" && mkdir -p "$corpus"
  py=python3
  "$py" -c 'import hashlib, struct' 2>/dev/null || py=/usr/bin/python3
  "$py" "$root/compress/bench/lzari_corpus.py" "$corpus" >"$build/lzari-corpus.log"
  touch "$corpus.complete"
fi
"$build/compress/lzari_bench" decode "$corpus"
echo
"$build/compress/lzari_bench" corpus "$corpus" "$@"
echo
"$build/compress/lzari_bench" corpus "$corpus" --runs 1 --cli "$build/tools/hmpack/hmpack" "$@"
