#!/usr/bin/env bash
# Makes the PKCS #12 fixtures of the workbench tests with the openssl command.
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
pass=kx-workbench

# Two self-signed signers (RSA 2048), each in its own PKCS #12 file.
for who in alice bob; do
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $who.key
  ossl req -new -x509 -key $who.key -subj "/O=kxsoap workbench tests/CN=Workbench ${who^}" -days 365 \
    -sha256 -out $who.pem
  ossl pkcs12 -export -inkey $who.key -in $who.pem -name "${who^}" -passout pass:$pass -out $who.p12
done

# A signer issued by a CA, its PKCS #12 file carrying the CA certificate too.
cat >ext.cnf <<'CNF'
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
[end_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
CNF
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key
ossl req -new -x509 -key ca.key -subj "/O=kxsoap workbench tests/CN=Workbench CA" -days 365 -sha256 \
  -config ext.cnf -extensions ca_ext -out ca.pem
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out carol.key
ossl req -new -key carol.key -subj "/O=kxsoap workbench tests/CN=Workbench Carol" -out carol.csr
ossl x509 -req -in carol.csr -CA ca.pem -CAkey ca.key -set_serial 0x5107 -days 365 -sha256 \
  -extfile ext.cnf -extensions end_ext -out carol.pem
ossl pkcs12 -export -inkey carol.key -in carol.pem -certfile ca.pem -name "Carol" -passout pass:$pass \
  -out carol-with-ca.p12

echo "$sum" >.stamp
