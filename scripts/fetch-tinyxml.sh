#!/usr/bin/env bash
# Fetches Debian's tinyxml source package (patches applied) into DIR, once.
# Prints the path of the unpacked source tree.
set -euo pipefail
dir=${1:?usage: fetch-tinyxml.sh DIR}
mkdir -p "$dir"
src=$(find "$dir" -maxdepth 2 -name tinyxml.h -printf '%h\n' 2>/dev/null | head -n1)
if [ -z "$src" ]; then
  (cd "$dir" && apt-get source -qq tinyxml >/dev/null 2>&1) || {
    echo "fetch-tinyxml: 'apt-get source tinyxml' failed (is a deb-src entry configured? run scripts/setup.sh)" >&2
    exit 1
  }
  src=$(find "$dir" -maxdepth 2 -name tinyxml.h -printf '%h\n' | head -n1)
fi
echo "$src"
