#!/usr/bin/env bash
# Configures and builds the configurations: native, asan (sanitized native),
# fuzz (clang + libFuzzer), win (mingw-w64, 32-bit, run under Wine) and win64
# (the same for x86-64, for machines that cannot run 32-bit code).
#   scripts/build.sh [native|asan|fuzz|win|win64]...   (default: native asan fuzz win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(native asan fuzz win)
jobs=$(nproc)

for c in "${configs[@]}"; do
  dir="$root/build/$c"
  case $c in
    native) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DHAULMARK_SANITIZE=ON) ;;
    fuzz)
      src=$("$root/scripts/fetch-tinyxml.sh" "$root/build/deps/tinyxml")
      args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAULMARK_FUZZ=ON
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHAULMARK_TINYXML_SRC="$src") ;;
    win|win64)
      # win: the 32-bit deliverables. win64: the same sources for x86-64, so
      # that the Windows tests run under 64-bit Wine where this machine
      # cannot execute 32-bit code (see scripts/test.sh).
      src=$("$root/scripts/fetch-tinyxml.sh" "$root/build/deps/tinyxml")
      toolchain=mingw-i686.cmake
      [ "$c" = win64 ] && toolchain=mingw-x86_64.cmake
      args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain"
            -DHAULMARK_TINYXML_SRC="$src") ;;
    *) echo "build.sh: unknown configuration '$c'" >&2; exit 2 ;;
  esac
  # Every configuration here is a test and demo tree of this script's own
  # (build/native, build/win, ...): keys not given (HM_OPERATOR_PUBLIC_KEY,
  # HM_PACKAGE_PUBLIC_KEY, HM_PAGE_CHECK_PUBLIC_KEY) are the repository's demo
  # keys there and nowhere else. A release is configured by hand with the
  # real keys (README, Security); configuring without keys fails.
  args+=(-DHM_DEMO_KEYS=ON)
  echo "build.sh: build/$c is a test tree: it takes the repository's demo keys (not for release)"
  mkdir -p "$root/build"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "${args[@]}" >"$dir.configure.log" 2>&1 || {
      cat "$dir.configure.log" >&2; exit 1; }
  elif ! grep -q '^HM_DEMO_KEYS:BOOL=ON' "$dir/CMakeCache.txt"; then
    # A tree configured before the key options existed.
    cmake -B "$dir" -DHM_DEMO_KEYS=ON >"$dir.configure.log" 2>&1 || {
      cat "$dir.configure.log" >&2; exit 1; }
  fi
  grep -h '^-- demo signing key' "$dir.configure.log" 2>/dev/null | sort -u || true
  echo "== building $c"
  if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
    grep -E 'error|Error' "$dir.build.log" | head -n 40 >&2
    echo "build.sh: building $c failed (full log: $dir.build.log)" >&2
    exit 1
  fi
  grep -E 'warning:' "$dir.build.log" | sort -u | head -n 20 || true
done
