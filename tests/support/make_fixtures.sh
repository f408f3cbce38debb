#!/usr/bin/env bash
# Makes the certificate, key and PKCS #12 fixtures of the tests with the openssl command.
#   make_fixtures.sh SET OUTDIR
# SET names the tests whose fixtures are made: app (the workbench), capi (the provider library
# and the key-exchange library), crypto, ec (EC keys and certificates, for ECDSA), trust (the
# trust policy and the receiver's trust in signers), keys (one key and certificate in every PEM
# and DER form), transport (the HTTPS server and client), or xmlsec (the XML security and SOAP
# tests, and the benchmarks), or send (kxsoap send and the WS-Security receiver it talks to). Runs once per OUTDIR: a stamp holding the checksum of this script
# and of the configuration it reads marks a finished run, and a lock lets parallel test processes
# wait for the first one. Keys are fresh on every run; openssl's messages go to OUTDIR/openssl.log.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: make_fixtures.sh app|capi|crypto|ec|keys|send|trust|transport|xmlsec OUTDIR" >&2
  exit 2
fi
fixture_set=$1
out=$2
case $fixture_set in
  app | capi | crypto | ec | keys | send | trust | transport | xmlsec) ;;
  *)
    echo "make_fixtures.sh: unknown fixture set '$fixture_set'" >&2
    exit 2
    ;;
esac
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

# The workbench: two self-signed signers and one issued by a CA, in PKCS #12 files.
make_app() {
  local pass=kx-workbench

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
}

# The provider library: certificates of several shapes, DER copies, PKCS #12 files of each
# protection, and damaged copies.
make_capi() {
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

  # RSA-1024, self-signed, SHA-256, with a subject key identifier and enhanced key usage; the
  # organisation holds a comma, the serial number's high bit is set (DER 00 A1 B2).
  ossl req -x509 -newkey rsa:1024 -nodes -keyout rsa1024.key.pem -out rsa1024.pem -days 3650 \
    -sha256 -set_serial 0xA1B2 -config ext.cnf -extensions ski_end \
    -subj "/C=DE/ST=Berlin/O=Kx Test, Inc./OU=Unit A/CN=Kx RSA 1024/emailAddress=rsa1024@example.com"
  # RSA-2048, self-signed, SHA-1, no subject key identifier, an e-mail alternative name, the
  # common name first in encoding order, serial number 256 (DER 01 00).
  ossl req -x509 -newkey rsa:2048 -nodes -keyout rsa2048.key.pem -out rsa2048.pem -days 3650 \
    -sha1 -set_serial 256 -config ext.cnf -extensions noski_end -subj "/CN=Kx RSA 2048/O=Kx Test"

  # Root -> intermediate -> end.
  ossl req -x509 -newkey rsa:2048 -nodes -keyout root.key.pem -out root.pem -days 3650 \
    -sha256 -set_serial 1 -config ext.cnf -extensions ca -subj "/O=Kx Test/CN=Kx Root CA"
  ossl req -new -newkey rsa:2048 -nodes -keyout inter.key.pem -out inter.csr.pem \
    -config ext.cnf -subj "/O=Kx Test/CN=Kx Intermediate CA"
  ossl x509 -req -in inter.csr.pem -CA root.pem -CAkey root.key.pem -set_serial 2 -days 3650 \
    -sha256 -extfile ext.cnf -extensions ca -out inter.pem
  ossl req -new -newkey rsa:2048 -nodes -keyout end.key.pem -out end.csr.pem \
    -config ext.cnf -subj "/O=Kx Test/CN=Kx End Entity"
  ossl x509 -req -in end.csr.pem -CA inter.pem -CAkey inter.key.pem -set_serial 3 -days 3650 \
    -sha256 -extfile ext.cnf -extensions chain_end -out end.pem

  for c in rsa1024 rsa2048 root inter end; do ossl x509 -in $c.pem -outform DER -out $c.der; done

  # PKCS #12: AES-256-CBC with PBKDF2 (OpenSSL 3's default), a non-ASCII password.
  ossl pkcs12 -export -inkey rsa2048.key.pem -in rsa2048.pem -name "Kx modern" \
    -passout "pass:Secr3t-ü" -out rsa2048-aes.p12
  # Legacy: RC2-40 for the certificates, 3DES for the key, SHA-1 MAC.
  ossl pkcs12 -export -legacy -inkey rsa1024.key.pem -in rsa1024.pem -name "Kx legacy" \
    -passout pass:legacy -out rsa1024-legacy.p12
  # Empty password ("" as PKCS #12 encodes it), and a file with no password at all.
  ossl pkcs12 -export -inkey rsa1024.key.pem -in rsa1024.pem -passout pass: -out rsa1024-empty.p12
  ossl pkcs12 -export -inkey rsa1024.key.pem -in rsa1024.pem -keypbe NONE -certpbe NONE -nomac \
    -passout pass: -out rsa1024-nopass.p12
  # The chain with the end entity's key; the others given root first.
  cat root.pem inter.pem > cas.pem
  ossl pkcs12 -export -inkey end.key.pem -in end.pem -certfile cas.pem -passout pass:chain \
    -out chain.p12
  # Damaged copies: cut short, and one byte changed inside the encrypted contents.
  head -c 200 rsa2048-aes.p12 > truncated.p12
  # The byte is inverted, not overwritten: a fixed value may be the one already there.
  cp rsa2048-aes.p12 flipped.p12
  byte=$(od -An -tu1 -j 600 -N1 rsa2048-aes.p12 | tr -d ' ')
  printf "\\$(printf %03o $((byte ^ 0xFF)))" | dd of=flipped.p12 bs=1 seek=600 conv=notrunc status=none
}

# The crypto tests: a chain root -> intermediate -> Alice, a self-signed Bob, a version 1
# certificate, PKCS #12 files of each protection, and damaged copies.
make_crypto() {
  local pass=kx-secret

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
}

# The trust tests: root -> intermediate -> signer (and signers that must be refused: by key
# usage, key size, an issuer that is no CA, an issuer whose validity ends first), an EC signer,
# a signer without key usage, and an unrelated root. Certificates start now (openssl's
# notBefore), so the tests evaluate inside the validity: the signer's 730 days, the short-lived
# intermediate's 30.
make_trust() {
  local pass=kx-secret
  rm -f ./*.pem ./*.der ./*.p12 ./*.key ./*.csr ./*.srl

  cat >ext.cnf <<'CNF'
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[notca_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyCertSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[sign_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[certsign_ext]
basicConstraints = CA:false
keyUsage = critical, keyCertSign
authorityKeyIdentifier = keyid
[keyenc_ext]
basicConstraints = CA:false
keyUsage = critical, keyEncipherment
authorityKeyIdentifier = keyid
[nousage_ext]
basicConstraints = CA:false
authorityKeyIdentifier = keyid
CNF
  local org="/C=DE/O=kxsoap trust tests"
  # rsa NAME BITS
  rsa() { ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$2 -out $1.key; }
  # issue NAME ISSUER EXTENSION DAYS SERIAL CN (the key NAME.key exists)
  issue() {
    ossl req -new -key $1.key -subj "$org/CN=$6" -out $1.csr
    ossl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -set_serial $5 -days $4 -sha256 \
      -extfile ext.cnf -extensions $3 -out $1.pem
  }

  rsa root 2048
  ossl req -new -x509 -key root.key -subj "$org/CN=Trust Root CA" -days 3650 -sha256 -config ext.cnf \
    -extensions ca_ext -set_serial 0x01 -out root.pem
  rsa other-root 2048
  ossl req -new -x509 -key other-root.key -subj "$org/CN=Unrelated Root CA" -days 3650 -sha256 \
    -config ext.cnf -extensions ca_ext -set_serial 0x02 -out other-root.pem
  rsa inter 2048
  issue inter root ca_ext 3650 0x10 "Trust Intermediate CA"
  rsa signer 2048
  issue signer inter sign_ext 730 0x1001 "Trust Signer"
  ossl pkcs12 -export -inkey signer.key -in signer.pem -certfile <(cat inter.pem root.pem) -name "Trust Signer" \
    -passout pass:$pass -out signer-chain.p12

  # Signers the policy refuses or accepts for one reason each.
  rsa certsign 2048
  issue certsign inter certsign_ext 730 0x1002 "Cert Sign Only"
  rsa keyenc 2048
  issue keyenc inter keyenc_ext 730 0x1003 "Key Encipherment Only"
  rsa small 1024
  issue small inter sign_ext 730 0x1004 "Small Key Signer"
  rsa nousage 2048
  issue nousage inter nousage_ext 730 0x1005 "No Key Usage"
  ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key
  issue ec inter sign_ext 730 0x1006 "EC Signer"
  # An issuer that is no CA, and a signer under it.
  rsa notca 2048
  issue notca inter notca_ext 730 0x1007 "Not A CA"
  rsa under-notca 2048
  issue under-notca notca sign_ext 730 0x1008 "Under Not A CA"
  # An intermediate that expires long before the signer it issued.
  rsa short-inter 2048
  issue short-inter root ca_ext 30 0x11 "Short Intermediate CA"
  rsa under-short 2048
  issue under-short short-inter sign_ext 730 0x1009 "Under Short Intermediate"

  for c in root inter signer; do ossl x509 -in $c.pem -outform DER -out $c.der; done
  cat root.pem other-root.pem >anchors.pem
  printf 'no certificate here\n' >no-certificate.pem
}

# The XML security tests: a root CA, a signer and a recipient it issued, and a small
# self-signed signer.
make_xmlsec() {
  local pass=kx-secret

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
[noski_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = none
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

  # A signer and recipient (RSA 2048) issued by the root without a subject key identifier
  # extension: references to it carry the identifier computed from its public key.
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out noski.key
  ossl req -new -key noski.key -subj "/C=DE/O=kxsoap xmlsec tests/CN=No SKI Example" -out noski.csr
  ossl x509 -req -in noski.csr -CA root.pem -CAkey root.key -set_serial 0x5C1 -days 730 -sha256 \
    -extfile ext.cnf -extensions noski_ext -out noski.pem
  ossl pkcs12 -export -inkey noski.key -in noski.pem -certfile root.pem -name "No SKI" \
    -passout pass:$pass -out noski.p12
}

# EC signers on each curve the XML signature methods use: P-256, P-384 and P-521, each with a
# self-signed certificate (named curve, subject key identifier), its DER copy, a PEM public key
# and a PKCS #12 file (OpenSSL 3's default protection), plus a root CA on P-384 that issues a
# P-256 end entity, in a PKCS #12 file with the chain.
make_ec() {
  local pass=kx-ec
  cat >ext.cnf <<'CNF'
[req]
distinguished_name = dn
[dn]
[self_ext]
subjectKeyIdentifier = hash
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
[ca_ext]
subjectKeyIdentifier = hash
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[end_ext]
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
CNF
  for curve in 256:sha256 384:sha384 521:sha512; do
    local bits=${curve%%:*} md=${curve##*:}
    ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-$bits -pkeyopt ec_param_enc:named_curve \
      -out p$bits.key.pem
    ossl req -new -x509 -key p$bits.key.pem -config ext.cnf -extensions self_ext -days 3650 -$md \
      -set_serial 0xEC$bits -subj "/O=kxsoap EC tests/CN=Kx EC P-$bits" -out p$bits.pem
    ossl x509 -in p$bits.pem -outform DER -out p$bits.der
    ossl pkey -in p$bits.key.pem -pubout -out p$bits.pub.pem
    ossl pkcs12 -export -inkey p$bits.key.pem -in p$bits.pem -name "Kx EC P-$bits" -passout pass:$pass \
      -out p$bits.p12
  done
  ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -pkeyopt ec_param_enc:named_curve \
    -out root.key.pem
  ossl req -new -x509 -key root.key.pem -config ext.cnf -extensions ca_ext -days 3650 -sha384 \
    -set_serial 1 -subj "/O=kxsoap EC tests/CN=Kx EC Root" -out root.pem
  ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve \
    -out end.key.pem
  ossl req -new -key end.key.pem -config ext.cnf -subj "/O=kxsoap EC tests/CN=Kx EC End" -out end.csr
  ossl x509 -req -in end.csr -CA root.pem -CAkey root.key.pem -set_serial 2 -days 3650 -sha256 \
    -extfile ext.cnf -extensions end_ext -out end.pem
  ossl pkcs12 -export -inkey end.key.pem -in end.pem -certfile root.pem -name "Kx EC End" \
    -passout pass:$pass -out end-chain.p12
}

# The HTTPS tests: a root CA, a server certificate for the name localhost only (so 127.0.0.1
# is a wrong host name), a client certificate it issued in a PKCS #12 file, and an unrelated root.
make_transport() {
  local pass=kx-secret
  rm -f ./*.pem ./*.p12 ./*.key ./*.csr ./*.srl
  cat >ext.cnf <<'CNF'
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
[client_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
CNF
  local org="/C=DE/O=kxsoap transport tests"
  for ca in root other-root; do
    ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $ca.key
    ossl req -new -x509 -key $ca.key -subj "$org/CN=Transport $ca" -days 3650 -sha256 \
      -config ext.cnf -extensions ca_ext -out $ca.pem
  done
  local serial=16
  for who in server client; do
    ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $who.key
    ossl req -new -key $who.key -subj "$org/CN=Transport $who" -out $who.csr
    ossl x509 -req -in $who.csr -CA root.pem -CAkey root.key -set_serial $serial -days 730 \
      -sha256 -extfile ext.cnf -extensions ${who}_ext -out $who.pem
    serial=$((serial + 1))
  done
  ossl pkcs12 -export -inkey client.key -in client.pem -name "Transport client" \
    -passout pass:$pass -out client.p12
  chmod 0644 ./*.pem ./*.key
}

# Keys and certificates kept apart: root -> intermediate -> an RSA signer and an EC signer, each
# private key in every PEM and DER form openssl writes (PKCS #8 plain and encrypted, the
# traditional forms plain and DEK-Info encrypted), the certificates as PEM, DER, a chain file and
# a PKCS #12 file, an unrelated key, and damaged PEM.
make_keys() {
  local pass=kx-keys
  rm -f ./*.pem ./*.der ./*.p12 ./*.key ./*.csr ./*.srl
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
  local org="/C=DE/O=kxsoap key file tests"
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
  ossl req -new -x509 -key root.key -subj "$org/CN=Keys Root CA" -days 3650 -sha256 -config ext.cnf \
    -extensions ca_ext -set_serial 0x01 -out root.pem
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out inter.key
  ossl req -new -key inter.key -subj "$org/CN=Keys Intermediate CA" -out inter.csr
  ossl x509 -req -in inter.csr -CA root.pem -CAkey root.key -set_serial 0x02 -days 3650 -sha256 \
    -extfile ext.cnf -extensions ca_ext -out inter.pem
  # issue NAME CN SERIAL (the key NAME.key exists)
  issue() {
    ossl req -new -key $1.key -subj "$org/CN=$2" -out $1.csr
    ossl x509 -req -in $1.csr -CA inter.pem -CAkey inter.key -set_serial $3 -days 730 -sha256 \
      -extfile ext.cnf -extensions end_ext -out $1.pem
    ossl x509 -in $1.pem -outform DER -out $1.der
  }

  # The RSA signer (genpkey writes PKCS #8).
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
  issue rsa "Keys RSA Signer" 0x1001
  cp rsa.key rsa-pkcs8.pem
  ossl pkcs8 -topk8 -in rsa.key -v2 aes-256-cbc -passout pass:$pass -out rsa-pkcs8-enc.pem
  ossl rsa -in rsa.key -traditional -out rsa-trad.pem
  ossl rsa -in rsa.key -traditional -aes256 -passout pass:$pass -out rsa-trad-enc.pem
  ossl pkcs8 -topk8 -nocrypt -in rsa.key -outform DER -out rsa-pkcs8.der
  ossl rsa -in rsa.key -traditional -outform DER -out rsa-trad.der
  ossl pkcs8 -topk8 -in rsa.key -outform DER -v2 aes-256-cbc -passout pass:$pass -out rsa-pkcs8-enc.der
  cat inter.pem root.pem >chain.pem
  cat rsa.pem inter.pem root.pem >rsa-fullchain.pem
  # Certificate and key in one file, the certificate first.
  cat rsa.pem rsa-trad.pem >rsa-combined.pem
  ossl pkcs12 -export -inkey rsa.key -in rsa.pem -certfile chain.pem -name "Keys RSA Signer" \
    -passout pass:$pass -out rsa.p12
  ossl pkey -in rsa.key -pubout -out rsa-pub.pem

  # The EC signer on P-256: PKCS #8, and the traditional form plain and encrypted, after the
  # curve's parameters block as "openssl ecparam -genkey" writes them.
  ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve \
    -out ec.key
  issue ec "Keys EC Signer" 0x1002
  cp ec.key ec-pkcs8.pem
  { ossl ecparam -name prime256v1; ossl ec -in ec.key -out -; } >ec-trad.pem
  ossl ec -in ec.key -aes256 -passout pass:$pass -out ec-trad-enc.pem
  ossl ec -in ec.key -outform DER -out ec-trad.der

  # An unrelated key, damaged PEM, and a file of no kind.
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other-pkcs8.pem
  head -n 5 rsa-pkcs8.pem >cut.pem
  sed '3s/^..../@@@@/' rsa-pkcs8.pem >bad-base64.pem
  printf 'neither PEM nor DER\n' >garbage.bin
}

# kxsoap send against a WS-Security receiver: a root CA and an unrelated one, the receiver's
# signing key ("responder", which signs responses), the client that signs requests and decrypts
# responses, and a stranger whose signed requests the receiver refuses. Keys are PEM, readable
# by the web server's worker user.
make_send() {
  local pass=kx-secret
  rm -f ./*.pem ./*.p12 ./*.key ./*.csr ./*.srl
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
  local org="/C=DE/O=kxsoap send tests"
  for ca in root other-root; do
    ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $ca.key
    ossl req -new -x509 -key $ca.key -subj "$org/CN=Send $ca" -days 3650 -sha256 \
      -config ext.cnf -extensions ca_ext -out $ca.pem
  done
  local serial=32
  for who in responder client; do
    ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $who.key
    ossl req -new -key $who.key -subj "$org/CN=Send $who" -out $who.csr
    ossl x509 -req -in $who.csr -CA root.pem -CAkey root.key -set_serial $serial -days 730 \
      -sha256 -extfile ext.cnf -extensions end_ext -out $who.pem
    serial=$((serial + 1))
  done
  ossl pkcs12 -export -inkey client.key -in client.pem -name "Send client" -passout pass:$pass \
    -out client.p12
  ossl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 365 \
    -sha256 -subj "$org/CN=Send stranger"
  ossl pkcs12 -export -inkey stranger.key -in stranger.pem -name "Stranger" -passout pass:$pass \
    -out stranger.p12
  chmod 0644 ./*.pem ./*.key ./*.p12
}

"make_$fixture_set"
echo "$sum" >.stamp
