#!/usr/bin/env bash
# Runs a command with this build's Wine environment ready: a virtual X display,
# the build's own prefix (created once, crash dialog off, Chinese fonts mapped),
# a persistent wineserver that has been warmed up. Usage:
#   scripts/with-wine.sh BUILD_DIR COMMAND...
set -euo pipefail
build=$(cd "${1:?usage: with-wine.sh BUILD_DIR COMMAND...}" && pwd)
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8

started_xvfb=""
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
      started_xvfb=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
      break
    fi
  done
fi

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$started_xvfb" ] && kill "$started_xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# The prefix is set up once; the marker holds the version of that set-up, and
# a prefix made by an older version gets the settings again (the font faces
# may have grown since).
prefix_version=2
if [ "$(cat "$WINEPREFIX/.haulmark-ready" 2>/dev/null)" != "$prefix_version" ]; then
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$build/wine-run" wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  "$build/wine-run" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # The Chinese faces the program asks for, by their English and Chinese
  # names, all drawn with the WenQuanYi font.
  for face in SimHei SimSun "Microsoft YaHei" "微软雅黑" "黑体" "宋体"; do
    "$build/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  wineserver -w || true
  echo "$prefix_version" >"$WINEPREFIX/.haulmark-ready"
fi

wineserver -p
"$build/wine-run" cmd /c exit >/dev/null 2>&1 </dev/null || true
"$@"
