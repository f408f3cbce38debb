#!/bin/sh
# Whole-process peak memory (GNU time's maximum resident set) of `kxsoap sign` and
# `kxsoap verify` against `xmlsec1 --sign` and `xmlsec1 --verify` on the benchmarks' generated
# envelopes: the same envelope (its fixed, expired timestamp taken out so that verification
# passes), exclusive c14n, RSA-SHA256 over the Body with a SHA-256 digest, the XML security
# tests' signer key. Each side verifies what it signed. Prints every run and the median, least
# and greatest peak per step in MiB, and the kxsoap/xmlsec1 ratio of the medians.
#
#   bench/peak_cli.sh BUILD_DIR [RUNS [MB...]]      (defaults: 3 runs, 10 and 200 MB)
set -eu
build=$(cd "${1:?usage: peak_cli.sh BUILD_DIR [RUNS [MB...]]}" && pwd)
runs=${2:-3}
[ $# -ge 2 ] && shift 2 || shift $#
sizes=${*:-10 200}
here=$(cd "$(dirname "$0")" && pwd)
keys=$build/test-fixtures/xmlsec
bash "$here/../tests/support/make_fixtures.sh" xmlsec "$keys"
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-peak-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
"$build/bin/kx_bench_docs" "$work" $sizes >/dev/null

# measure NAME COMMAND...: one run's peak in KiB, appended to $work/NAME.
measure() {
  name=$1
  shift
  if ! /usr/bin/time -f %M -o "$work/time.out" "$@" >"$work/out.log" 2>&1; then
    echo "peak_cli: $name failed:" >&2
    tail -5 "$work/out.log" >&2
    exit 1
  fi
  tail -1 "$work/time.out" >>"$work/$name"
}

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
  rm -f "$work"/kx-sign "$work"/kx-verify "$work"/xmlsec1-sign "$work"/xmlsec1-verify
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
  done
  echo "envelope ${mb} MB ($(wc -c <"$envelope") bytes), $runs runs, peak MiB:"
  for step in sign verify; do
    python3 - "$work/kx-$step" "$work/xmlsec1-$step" "$step" <<'PY'
import statistics, sys
kx, xs = ([int(l) / 1024 for l in open(f)] for f in sys.argv[1:3])
show = lambda v: " ".join(f"{x:.0f}" for x in v)
print(f"  {sys.argv[3]:6} kxsoap  median {statistics.median(kx):7.0f}  min {min(kx):7.0f}  "
      f"max {max(kx):7.0f}  ({show(kx)})")
print(f"  {sys.argv[3]:6} xmlsec1 median {statistics.median(xs):7.0f}  min {min(xs):7.0f}  "
      f"max {max(xs):7.0f}  ({show(xs)})")
print(f"  {sys.argv[3]:6} ratio   {statistics.median(kx) / statistics.median(xs):.2f}")
PY
  done
done
