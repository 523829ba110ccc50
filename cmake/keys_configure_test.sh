#!/usr/bin/env bash
# Configures this source tree without HM_DEMO_KEYS the ways a release build
# may go wrong, and once with real keys: a missing key and every form of a
# repository demo key (DER or PEM, public or private, under any of the three
# options) must fail configuring with the reason; fresh keys, one of them
# given as a PEM public key, must configure without a word of demo keys.
#   cmake/keys_configure_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/real.pem" 2>/dev/null
openssl pkey -in "$work/real.pem" -pubout -outform DER -out "$work/real.der"
openssl pkey -in "$work/real.pem" -pubout -out "$work/real.pub.pem"
openssl pkey -in "$src/plugin/keys/demo_page_check_key.pem" -pubout -out "$work/demo_check.pub.pem"
openssl rsa -in "$src/keys/demo_operator_key.pem" -RSAPublicKey_out -outform DER -out "$work/demo_operator.pkcs1.der" \
  2>/dev/null

real=(-DHM_OPERATOR_PUBLIC_KEY="$work/real.der" -DHM_PACKAGE_PUBLIC_KEY="$work/real.der"
      -DHM_PAGE_CHECK_PUBLIC_KEY="$work/real.der")

# configure NAME EXPECTED_TEXT (empty: must succeed) CMAKE_ARGS...
configure() {
  local name=$1 expected=$2
  shift 2
  local dir="$work/$name"
  if cmake -S "$src" -B "$dir" "$@" >"$dir.log" 2>&1; then
    if [ -n "$expected" ]; then
      echo "FAIL $name: configured, expected a failure saying '$expected'"; failures=$((failures + 1)); return
    fi
    if grep -q "demo signing key" "$dir.log"; then
      echo "FAIL $name: configured with a demo key"; failures=$((failures + 1)); return
    fi
  elif [ -z "$expected" ]; then
    echo "FAIL $name: did not configure:"; tail -n 20 "$dir.log"; failures=$((failures + 1)); return
  elif ! grep -q "$expected" "$dir.log"; then
    echo "FAIL $name: failed without saying '$expected':"; tail -n 20 "$dir.log"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

configure no-keys "HM_OPERATOR_PUBLIC_KEY is not set"
configure no-page-check-key "HM_PAGE_CHECK_PUBLIC_KEY is not set" \
  -DHM_OPERATOR_PUBLIC_KEY="$work/real.der" -DHM_PACKAGE_PUBLIC_KEY="$work/real.der"
demo="is one of the repository's demo keys"
configure package-key-as-operator-key "$demo" "${real[@]}" \
  -DHM_OPERATOR_PUBLIC_KEY="$src/plugin/keys/demo_package_key.pub.der"
configure operator-private-key-as-package-key "$demo" "${real[@]}" \
  -DHM_PACKAGE_PUBLIC_KEY="$src/keys/demo_operator_key.pem"
configure page-check-key-as-pem "$demo" "${real[@]}" -DHM_PAGE_CHECK_PUBLIC_KEY="$work/demo_check.pub.pem"
configure operator-key-as-pkcs1 "$demo" "${real[@]}" -DHM_OPERATOR_PUBLIC_KEY="$work/real.der;$work/demo_operator.pkcs1.der"
configure not-a-key "not a public or private key" "${real[@]}" -DHM_PACKAGE_PUBLIC_KEY="$src/README.md"
configure real-keys "" "${real[@]}" -DHM_PACKAGE_PUBLIC_KEY="$work/real.pub.pem"

rm -rf "$work"
exit $((failures > 0))
