#!/usr/bin/env bash
# Makes the certificate and PKCS #12 fixtures of the provider tests with the openssl command.
#   make_fixtures.sh OUTDIR
# Everything is made anew in OUTDIR; keys are fresh on every run.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
rm -f ./*.pem ./*.der ./*.p12 ./*.srl ./*.bin

cat > ext.cnf <<'CNF'
[req]
distinguished_name = dn
[dn]
[ski_end]
subjectKeyIdentifier = hash
authorityKeyIdentifier = none
basicConstraints = critical, CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
[noski_end]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
basicConstraints = CA:FALSE
subjectAltName = email:alice@example.com, DNS:alice.example.com
[ca]
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[chain_end]
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
CNF

q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }

# RSA-1024, self-signed, SHA-256, with a subject key identifier and enhanced key usage; the
# organisation holds a comma, the serial number's high bit is set (DER 00 A1 B2).
q openssl req -x509 -newkey rsa:1024 -nodes -keyout rsa1024.key.pem -out rsa1024.pem -days 3650 \
  -sha256 -set_serial 0xA1B2 -config ext.cnf -extensions ski_end \
  -subj "/C=DE/ST=Berlin/O=Kx Test, Inc./OU=Unit A/CN=Kx RSA 1024/emailAddress=rsa1024@example.com"
# RSA-2048, self-signed, SHA-1, no subject key identifier, an e-mail alternative name, the
# common name first in encoding order, serial number 256 (DER 01 00).
q openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa2048.key.pem -out rsa2048.pem -days 3650 \
  -sha1 -set_serial 256 -config ext.cnf -extensions noski_end -subj "/CN=Kx RSA 2048/O=Kx Test"

# Root -> intermediate -> end.
q openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key.pem -out root.pem -days 3650 \
  -sha256 -set_serial 1 -config ext.cnf -extensions ca -subj "/O=Kx Test/CN=Kx Root CA"
q openssl req -new -newkey rsa:2048 -nodes -keyout inter.key.pem -out inter.csr.pem \
  -config ext.cnf -subj "/O=Kx Test/CN=Kx Intermediate CA"
q openssl x509 -req -in inter.csr.pem -CA root.pem -CAkey root.key.pem -set_serial 2 -days 3650 \
  -sha256 -extfile ext.cnf -extensions ca -out inter.pem
q openssl req -new -newkey rsa:2048 -nodes -keyout end.key.pem -out end.csr.pem \
  -config ext.cnf -subj "/O=Kx Test/CN=Kx End Entity"
q openssl x509 -req -in end.csr.pem -CA inter.pem -CAkey inter.key.pem -set_serial 3 -days 3650 \
  -sha256 -extfile ext.cnf -extensions chain_end -out end.pem

for c in rsa1024 rsa2048 root inter end; do q openssl x509 -in $c.pem -outform DER -out $c.der; done

# PKCS #12: AES-256-CBC with PBKDF2 (OpenSSL 3's default), a non-ASCII password.
q openssl pkcs12 -export -inkey rsa2048.key.pem -in rsa2048.pem -name "Kx modern" \
  -passout "pass:Secr3t-ü" -out rsa2048-aes.p12
# Legacy: RC2-40 for the certificates, 3DES for the key, SHA-1 MAC.
q openssl pkcs12 -export -legacy -inkey rsa1024.key.pem -in rsa1024.pem -name "Kx legacy" \
  -passout pass:legacy -out rsa1024-legacy.p12
# Empty password ("" as PKCS #12 encodes it), and a file with no password at all.
q openssl pkcs12 -export -inkey rsa1024.key.pem -in rsa1024.pem -passout pass: -out rsa1024-empty.p12
q openssl pkcs12 -export -inkey rsa1024.key.pem -in rsa1024.pem -keypbe NONE -certpbe NONE -nomac \
  -passout pass: -out rsa1024-nopass.p12
# The chain with the end entity's key; the others given root first.
cat root.pem inter.pem > cas.pem
q openssl pkcs12 -export -inkey end.key.pem -in end.pem -certfile cas.pem -passout pass:chain \
  -out chain.p12
# Damaged copies: cut short, and one byte changed inside the encrypted contents.
head -c 200 rsa2048-aes.p12 > truncated.p12
cp rsa2048-aes.p12 flipped.p12
printf '\xff' | dd of=flipped.p12 bs=1 seek=600 conv=notrunc status=none
echo ok > stamp
