#!/usr/bin/env bash
# hmsign with a missing (or one too many) argument prints its usage and exits
# 2, touching no file; a crash or a silent exit fails.
#   hmsign_usage_test.sh HMSIGN
set -u
hmsign=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
while IFS= read -r line; do
  read -r -a args <<<"$line"
  "$hmsign" "${args[@]}" >out.txt 2>err.txt
  code=$?
  if [ "$code" != 2 ] || ! grep -q '^usage:' err.txt || [ "$(ls | wc -l)" != 2 ]; then
    echo "FAIL hmsign $line: exit $code"; cat err.txt; failures=$((failures + 1))
  else
    echo "ok   hmsign $line"
  fi
done <<'CASES'

sign
sign key.pem
verify
verify key.der
keygen
keygen key.pem
manifest key.pem
manifest key.pem package.exe
verify-manifest
verify-manifest key.der
sign key.pem package.exe package.sig extra
unknown key.pem package.exe
CASES
exit $((failures > 0))
