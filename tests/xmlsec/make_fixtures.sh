#!/usr/bin/env bash
# Makes the key and certificate fixtures of the XML security tests with the openssl command.
#   make_fixtures.sh OUTDIR
# Runs once per OUTDIR: a stamp holding this script's checksum marks a finished run, and a lock
# lets parallel test processes wait for the first one.
set -euo pipefail
out=$1
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
sum=$(sha256sum "$0" | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$sum" ]; then exit 0; fi
rm -f "$out/.stamp"
cd "$out"
ossl() { openssl "$@" 2>>openssl.log; }
: >openssl.log
pass=kx-secret

cat >ext.cnf <<'CNF'
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[end_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

# Root CA -> signer (RSA 2048, subject key identifier), the signer's PKCS #12 with the chain.
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
ossl req -new -x509 -key root.key -subj "/C=DE/O=kxsoap xmlsec tests/CN=kx XmlSec Root" -days 3650 \
  -sha256 -config ext.cnf -extensions ca_ext -set_serial 0x10 -out root.pem
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out signer.key
ossl req -new -key signer.key -subj "/C=DE/O=kxsoap xmlsec tests/CN=Signer Example" -out signer.csr
ossl x509 -req -in signer.csr -CA root.pem -CAkey root.key -set_serial 0xC0FFEE -days 730 -sha256 \
  -extfile ext.cnf -extensions end_ext -out signer.pem
ossl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem -name "Signer" \
  -passout pass:$pass -out signer.p12

# A self-signed 1024-bit signer (128-byte signatures).
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out small.key
ossl req -new -x509 -key small.key -subj "/O=kxsoap xmlsec tests/CN=Small Signer" -days 365 -sha256 \
  -out small.pem
ossl pkcs12 -export -inkey small.key -in small.pem -name "Small" -passout pass:$pass -out small.p12

# The recipient of encrypted messages (RSA 2048), issued by the root.
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out recipient.key
ossl req -new -key recipient.key -subj "/C=DE/O=kxsoap xmlsec tests/CN=Recipient Example" \
  -out recipient.csr
ossl x509 -req -in recipient.csr -CA root.pem -CAkey root.key -set_serial 0x0BEEF -days 730 \
  -sha256 -extfile ext.cnf -extensions end_ext -out recipient.pem
ossl pkcs12 -export -inkey recipient.key -in recipient.pem -name "Recipient" -passout pass:$pass \
  -out recipient.p12

echo "$sum" >.stamp
