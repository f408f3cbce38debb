#!/usr/bin/env bash
# Measures `kxsoap verify` of large signed envelopes (the streaming verification, taken above
# StreamingVerifyThreshold) against `xmlsec1 --verify` of the same file: wall time and peak
# resident set of each whole process (GNU time), several runs, the spread and the ratios.
#
#   bench/verify_stream.sh [BUILD_DIR [RUNS [MB...]]]     (defaults: build-bench 5 10 200)
#
# The envelopes are kx_bench_docs' (its timestamp left out: its fixed times are long past),
# signed over the Body by `kxsoap sign` with the XML security tests' signer key.
set -euo pipefail
build=${1:-build-bench}
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 200)
kxsoap="$build/bin/kxsoap"
docs="$build/bin/kx_bench_docs"
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in "$kxsoap" "$docs" /usr/bin/time xmlsec1; do
  command -v "$tool" >/dev/null || { echo "verify_stream.sh: $tool missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixtures="$build/test-fixtures/xmlsec"
[ -f "$fixtures/signer.pem" ] || "$here/tests/support/make_fixtures.sh" xmlsec "$fixtures" >/dev/null

# One run of a command: "seconds kib" from GNU time's report.
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    echo "verify_stream.sh: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                 for (i = 1; i <= n; i++) s = s * 60 + t[i]; secs = s }
              /Maximum resident set size/ { kib = $2 }
              END { printf "%.3f %d\n", secs, kib }' "$work/time.txt"
}

# min / median / max of a column of numbers.
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %-10s %-28s %-30s\n' size tool "seconds min/median/max" "peak KiB min/median/max"
for mb in "${sizes[@]}"; do
  "$docs" "$work" "$mb" >/dev/null && mv "$work/envelope-${mb}m.xml" "$work/plain.xml"
  sed -i 's#<wsu:Timestamp wsu:Id="TS-1">.*</wsu:Timestamp>##' "$work/plain.xml"
  "$kxsoap" sign --in "$work/plain.xml" --key "$fixtures/signer.key" --cert "$fixtures/signer.pem" \
    --ref Body-1 --out "$work/signed.xml"
  bytes=$(stat -c %s "$work/signed.xml")
  : >"$work/kx.txt"
  : >"$work/xs.txt"
  for ((i = 0; i < runs; i++)); do
    measure "$kxsoap" verify --in "$work/signed.xml" --cert "$fixtures/signer.pem" >>"$work/kx.txt"
    measure xmlsec1 --verify --pubkey-cert-pem "$fixtures/signer.pem" --id-attr:Id Body \
      "$work/signed.xml" >>"$work/xs.txt"
  done
  for side in kx xs; do
    name=$([ $side = kx ] && echo "kxsoap" || echo "xmlsec1")
    printf '%-6s %-10s %-28s %-30s\n' "${mb}M" "$name" "$(cut -d' ' -f1 "$work/$side.txt" | spread)" \
      "$(cut -d' ' -f2 "$work/$side.txt" | spread)"
  done
  kt=$(cut -d' ' -f1 "$work/kx.txt" | median); xt=$(cut -d' ' -f1 "$work/xs.txt" | median)
  kp=$(cut -d' ' -f2 "$work/kx.txt" | median)
  awk -v kt="$kt" -v xt="$xt" -v kp="$kp" -v b="$bytes" 'BEGIN {
    printf "       time kxsoap/xmlsec1 %.2f (target <= 0.60); kxsoap peak / input %.2f (target <= 2.5)\n",
      kt / xt, kp * 1024 / b }'
done
