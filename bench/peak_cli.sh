#!/bin/sh
# Whole-process peak memory (GNU time's maximum resident set) and wall time of `kxsoap sign`,
# `kxsoap verify` and `kxsoap decrypt` against `xmlsec1 --sign`, `--verify` and `--decrypt` on
# the benchmarks' generated envelopes: the same envelope (its fixed, expired timestamp taken out
# so that verification passes), exclusive c14n, RSA-SHA256 over the Body with a SHA-256 digest,
# the XML security tests' signer key. Each side verifies what it signed. For decryption each
# side encrypts the Body's content once (AES-256-CBC, RSA-OAEP with the recipient's key) and
# decrypts its own result; the two encrypted sizes are compared too. Prints the median, least
# and greatest peak (MiB) and time (s) per step, and the kxsoap/xmlsec1 ratios of the medians.
#
#   bench/peak_cli.sh BUILD_DIR [RUNS [MB...]]      (defaults: 3 runs, 10 and 200 MB)
set -eu
bench=peak_cli
default_sizes="10 200"
# shellcheck source=bench/cli_common.sh
. "$(dirname "$0")/cli_common.sh"

for mb in $sizes; do
  envelope=$work/envelope-${mb}m.xml
  python3 - "$envelope" "$work/in.xml" "$work/template.xml" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read()
text = re.sub(rb"<wsu:Timestamp .*?</wsu:Timestamp>", b"", text, count=1, flags=re.S)
open(sys.argv[2], "wb").write(text)
ds = b"http://www.w3.org/2000/09/xmldsig#"
c14n = b"http://www.w3.org/2001/10/xml-exc-c14n#"
template = (b'<ds:Signature xmlns:ds="' + ds + b'"><ds:SignedInfo><ds:CanonicalizationMethod '
            b'Algorithm="' + c14n + b'"/><ds:SignatureMethod Algorithm="http://www.w3.org/2001/'
            b'04/xmldsig-more#rsa-sha256"/><ds:Reference URI="#Body-1"><ds:Transforms>'
            b'<ds:Transform Algorithm="' + c14n + b'"/></ds:Transforms><ds:DigestMethod '
            b'Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/>'
            b'</ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/>'
            b'</ds:KeyInfo></ds:Signature>')
at = text.index(b">", text.index(b"<wsse:Security")) + 1
open(sys.argv[3], "wb").write(text[:at] + template + text[at:])
PY
  rm -f "$work"/kx-* "$work"/xmlsec1-*
  # One encryption per side; each decrypts its own.
  "$build/bin/kxsoap" encrypt --in "$work/in.xml" --cert "$keys/recipient.pem" --ref Body-1 \
    --enc-method aes256-cbc --key-transport rsa-oaep-mgf1p --out "$work/kx-encrypted.xml"
  xmlsec1 --encrypt --pubkey-cert-pem "$keys/recipient.pem" --session-key aes-256 \
    --id-attr:Id "http://schemas.xmlsoap.org/soap/envelope/:Body" --node-id Body-1 \
    --xml-data "$work/in.xml" --output "$work/xmlsec1-encrypted.xml" \
    "$here/encrypt_template.xml"
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    measure kx-sign "$build/bin/kxsoap" sign --in "$work/in.xml" --key "$keys/signer.key" \
      --cert "$keys/signer.pem" --out "$work/kx-signed.xml"
    measure kx-verify "$build/bin/kxsoap" verify --in "$work/kx-signed.xml" \
      --cert "$keys/signer.pem"
    measure xmlsec1-sign xmlsec1 --sign --privkey-pem "$keys/signer.key,$keys/signer.pem" \
      --id-attr:Id "http://schemas.xmlsoap.org/soap/envelope/:Body" \
      --output "$work/xmlsec1-signed.xml" "$work/template.xml"
    measure xmlsec1-verify xmlsec1 --verify --pubkey-cert-pem "$keys/signer.pem" \
      --id-attr:Id "http://schemas.xmlsoap.org/soap/envelope/:Body" "$work/xmlsec1-signed.xml"
    measure kx-decrypt "$build/bin/kxsoap" decrypt --in "$work/kx-encrypted.xml" \
      --key "$keys/recipient.key" --cert "$keys/recipient.pem" --out "$work/kx-decrypted.xml"
    measure xmlsec1-decrypt xmlsec1 --decrypt \
      --privkey-pem "$keys/recipient.key,$keys/recipient.pem" \
      --output "$work/xmlsec1-decrypted.xml" "$work/xmlsec1-encrypted.xml"
  done
  echo "envelope ${mb} MB ($(wc -c <"$envelope") bytes), $runs runs, peak MiB and seconds:"
  for step in sign verify decrypt; do
    python3 - "$work/kx-$step" "$work/xmlsec1-$step" "$step" <<'PY'
import statistics, sys
kx, xs = ([tuple(map(float, l.split())) for l in open(f)] for f in sys.argv[1:3])
step = sys.argv[3]
for name, runs in (("kxsoap", kx), ("xmlsec1", xs)):
    peak = [p / 1024 for p, _ in runs]
    secs = [t for _, t in runs]
    print(f"  {step:7} {name:7} peak median {statistics.median(peak):6.0f} "
          f"[{min(peak):.0f}..{max(peak):.0f}]  time median {statistics.median(secs):6.2f} "
          f"[{min(secs):.2f}..{max(secs):.2f}]")
ratio = lambda i: statistics.median(r[i] for r in kx) / statistics.median(r[i] for r in xs)
print(f"  {step:7} ratio   peak {ratio(0):.2f}  time {ratio(1):.2f}")
PY
  done
  kx_size=$(wc -c <"$work/kx-encrypted.xml")
  xs_size=$(wc -c <"$work/xmlsec1-encrypted.xml")
  echo "  encrypted size: kxsoap $kx_size, xmlsec1 $xs_size bytes, ratio" \
    "$(python3 -c "print(f'{$kx_size / $xs_size:.3f}')")"
done
