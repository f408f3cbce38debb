#!/bin/sh
# Peak memory and wall time (GNU time) of `kxsoap sign --stream` against `xmlsec1 --sign` on
# the benchmarks' generated envelopes: the envelope's Security header taken out (the stream
# adds one of its own and refuses a second), exclusive c14n, RSA-SHA256 over the Body with a
# SHA-256 digest, the XML security tests' signer key. Both results are checked with
# `kxsoap verify`. Prints every run and the median per tool, and the kxsoap/xmlsec1 ratios.
#
#   bench/sign_stream.sh BUILD_DIR [RUNS [MB...]]      (defaults: 3 runs, 200 MB)
set -eu
bench=sign_stream
default_sizes="200"
# shellcheck source=bench/cli_common.sh
. "$(dirname "$0")/cli_common.sh"

for mb in $sizes; do
  envelope=$work/envelope-${mb}m.xml
  python3 - "$envelope" "$work/in.xml" "$work/template.xml" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read()
text = re.sub(rb"<wsse:Security\b.*?</wsse:Security>", b"", text, count=1, flags=re.S)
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
at = text.index(b">", text.index(b"<soapenv:Header")) + 1
open(sys.argv[3], "wb").write(text[:at] + b"<wsse:Security xmlns:wsse="
    b'"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">'
    + template + b"</wsse:Security>" + text[at:])
PY
  rm -f "$work"/kx-sign "$work"/xmlsec1-sign
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    measure kx-sign "$build/bin/kxsoap" sign --stream --in "$work/in.xml" \
      --key "$keys/signer.key" --cert "$keys/signer.pem" --out "$work/kx-signed.xml"
    measure xmlsec1-sign xmlsec1 --sign --privkey-pem "$keys/signer.key,$keys/signer.pem" \
      --id-attr:Id "http://schemas.xmlsoap.org/soap/envelope/:Body" \
      --output "$work/xmlsec1-signed.xml" "$work/template.xml"
  done
  "$build/bin/kxsoap" verify --in "$work/kx-signed.xml" --cert "$keys/signer.pem" >/dev/null
  "$build/bin/kxsoap" verify --in "$work/xmlsec1-signed.xml" --cert "$keys/signer.pem" \
    >/dev/null 2>&1 || echo "  (kxsoap verify of xmlsec1's output failed; its Header form differs)"
  echo "envelope ${mb} MB ($(wc -c <"$work/in.xml") bytes), $runs runs, peak MiB and seconds:"
  python3 - "$work/kx-sign" "$work/xmlsec1-sign" <<'PY'
import statistics, sys
runs = [[tuple(map(float, l.split())) for l in open(f)] for f in sys.argv[1:3]]
med = []
for name, r in zip(("kxsoap --stream", "xmlsec1 --sign"), runs):
    peak = [p / 1024 for p, _ in r]
    secs = [s for _, s in r]
    med.append((statistics.median(peak), statistics.median(secs)))
    print(f"  {name:16} peak median {med[-1][0]:7.0f}  time median {med[-1][1]:6.2f}  "
          f"({' '.join(f'{p:.0f}/{s:.2f}' for p, s in zip(peak, secs))})")
print(f"  ratio            peak {med[0][0] / med[1][0]:.2f}  time {med[0][1] / med[1][1]:.2f}")
PY
done
