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

# The 32-bit deliverables are always built; their tests need a machine that
# executes 32-bit code. Where it cannot (some sandboxed kernels), the same
# sources are built for x86-64 and their tests run under 64-bit Wine.
for i in "${!configs[@]}"; do
  if [ "${configs[$i]}" = win ] && ! "$root/scripts/runs-win32.sh"; then
    echo "== this machine cannot execute 32-bit programs: the Windows tests run as a 64-bit build (win64)"
    "$root/scripts/build.sh" win64 || exit 1
    configs[$i]=win64
  fi
done

status=0
for c in "${configs[@]}"; do
  dir="$root/build/$c"
  echo "== testing $c"
  if [ "$c" = win ] || [ "$c" = win64 ]; then
    "$root/scripts/with-wine.sh" "$dir" ctest --test-dir "$dir" --output-on-failure -j2 || status=1
  else
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" --output-on-failure -j2 || status=1
  fi
done
exit $status
