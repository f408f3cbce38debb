#!/usr/bin/env bash
# Runs the example with a fresh PKCS #12 file made by openssl.
#   run_example.sh EXAMPLE WORKDIR
set -euo pipefail
example=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout example.key -out example.pem -days 30 -sha256 \
  -subj "/O=kxsoap example/CN=Example Signer" 2>openssl.log
openssl pkcs12 -export -inkey example.key -in example.pem -name "Example" -passout pass:example \
  -out example.p12 2>>openssl.log
"$example" example.p12 example
