#!/usr/bin/env bash
# Makes the certificate and PKCS #12 fixtures of the crypto tests with the openssl command.
#   make_fixtures.sh OUTDIR
# Runs once per OUTDIR: a stamp holding this script's and the config's checksum marks a finished
# run, and a lock lets parallel test processes wait for the first one.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
cnf=$here/../data/crypto/fixtures.cnf
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
sum=$(cat "$0" "$cnf" | sha256sum | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$sum" ]; then exit 0; fi
rm -f "$out/.stamp"
cd "$out"
ossl() { openssl "$@" 2>>openssl.log; }
: >openssl.log
pass=kx-secret

# Root -> intermediate -> end entity (Alice), RSA 2048.
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
ossl req -new -x509 -config "$cnf" -key root.key -subj "/C=DE/O=kxsoap tests/CN=kx Test Root CA" \
  -days 3650 -sha256 -extensions ca_ext -set_serial 0x01 -out root.pem
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out inter.key
ossl req -new -config "$cnf" -key inter.key -subj "/C=DE/O=kxsoap tests/CN=kx Test Intermediate CA" \
  -out inter.csr
ossl x509 -req -in inter.csr -CA root.pem -CAkey root.key -set_serial 0x7F01 -days 3000 -sha256 \
  -extfile "$cnf" -extensions ca_ext -out inter.pem
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out alice.key
ossl req -new -config "$cnf" -key alice.key \
  -subj "/C=DE/O=kxsoap tests/OU=Signing/CN=Alice Example/emailAddress=alice@example.org" -out alice.csr
# Serial A1B2 has its top bit set, so DER stores it with a leading zero byte: 00 A1 B2.
ossl x509 -req -in alice.csr -CA inter.pem -CAkey inter.key -set_serial 0xA1B2 -days 730 -sha256 \
  -extfile "$cnf" -extensions end_ext -out alice.pem
ossl x509 -in alice.pem -outform DER -out alice.der
cat alice.pem inter.pem root.pem >chain.pem
cat inter.pem root.pem >cas.pem
ossl pkcs12 -export -inkey alice.key -in alice.pem -certfile cas.pem -name "Alice key" \
  -passout pass:$pass -out alice.p12
ossl pkcs12 -export -legacy -inkey alice.key -in alice.pem -certfile cas.pem -name "Alice key" \
  -passout pass:$pass -out alice-legacy.p12
ossl pkcs12 -export -nokeys -in root.pem -passout pass:$pass -out root-only.p12

# Self-signed Bob, RSA 1024, e-mail only in the alternative name, no SKI, no EKU.
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out bob.key
ossl req -new -x509 -config "$cnf" -key bob.key -subj "/O=kxsoap tests/CN=Bob NoMail" -days 365 \
  -sha1 -extensions bob_ext -out bob.pem
ossl pkcs12 -export -inkey bob.key -in bob.pem -passout pass: -out bob-empty.p12
ossl pkcs12 -export -inkey bob.key -in bob.pem -passout pass: -keypbe NONE -certpbe NONE -nomac \
  -out bob-nopass.p12

# A version 1 certificate (no extensions) issued by the root.
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out carol.key
ossl req -new -config "$cnf" -key carol.key -subj "/CN=Carol Version One" -out carol.csr
ossl x509 -req -in carol.csr -CA root.pem -CAkey root.key -set_serial 0x0100 -days 365 -sha256 \
  -out carol.pem

# Damaged copies of alice.p12: a flipped byte in the middle and a truncated file.
size=$(stat -c %s alice.p12)
mid=$((size / 2))
byte=$(od -An -tu1 -j "$mid" -N1 alice.p12 | tr -d ' ')
cp alice.p12 alice-flipped.p12
printf "\\$(printf %03o $((byte ^ 0x5A)))" | dd of=alice-flipped.p12 bs=1 seek="$mid" conv=notrunc status=none
head -c $((size / 3)) alice.p12 >alice-truncated.p12
printf 'not a certificate\n' >garbage.der

echo "$sum" >.stamp
