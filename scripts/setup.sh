#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing both
# configurations. Run as root. Idempotent: returns quickly when nothing is missing.
set -euo pipefail

PACKAGES=(
  cmake make g++ pkg-config git
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32 wine64 xvfb xauth x11-utils imagemagick fonts-wqy-microhei fonts-dejavu-core
  locales
  googletest libgtest-dev libbenchmark-dev
  libtinyxml-dev libcurl4-openssl-dev
  clang libclang-rt-14-dev
  nginx-light python3-pyftpdlib
  postgresql python3-psycopg2
  dpkg-dev
  mingw-w64-tools libwine-dev libssl-dev openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
have_src=0
grep -Rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ && have_src=1
have_locale=0
locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$' && have_locale=1

if [ ${#missing[@]} -eq 0 ] && [ $have_src = 1 ] && [ $have_locale = 1 ]; then
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "setup: missing packages (${missing[*]:-none}); run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -q i386; then
  dpkg --add-architecture i386
fi
# Source entries are needed for `apt-get source tinyxml`.
if [ $have_src = 0 ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  fi
  if ! grep -Rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo 'deb-src http://deb.debian.org/debian bookworm main' > /etc/apt/sources.list.d/haulmark-src.list
  fi
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null

if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
echo "setup: done"
