#!/usr/bin/env bash
# The test command: sets up the machine if needed, builds every configuration
# and runs every test (native, sanitized native, fuzzers, Windows under Wine).
# Exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" || exit 1
"$root/scripts/build.sh" "$@" || exit 1
configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(native asan fuzz win)

status=0
for c in "${configs[@]}"; do
  dir="$root/build/$c"
  echo "== testing $c"
  if [ "$c" = win ]; then
    "$root/scripts/with-wine.sh" "$dir" ctest --test-dir "$dir" --output-on-failure -j2 || status=1
  else
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" --output-on-failure -j2 || status=1
  fi
done
exit $status
