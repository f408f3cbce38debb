#!/usr/bin/env bash
# The send measurements (not tests): the peak memory of kxsoap send posting a 200 MB message,
# and 1,000 small requests on one connection by the library (kx_bench_send) against one curl
# process doing the same (a config file of 1,000 requests). The endpoint is send_sink.py, which
# discards what it reads.
#   bench/send_measure.sh BUILD_DIR [MB [N]]     (defaults: 200 MB, 1000 requests)
set -euo pipefail
build=$(cd "$1" && pwd)
mb=${2:-200}
n=${3:-1000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sink=
cleanup() {
  [ -n "$sink" ] && kill "$sink" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 "$here/send_sink.py" "$port" &
sink=$!
for _ in $(seq 200); do
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
  sleep 0.05
done
url=http://127.0.0.1:$port/

small=$work/small.xml
printf '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><m:Ping xmlns:m="urn:m">hello</m:Ping></soap:Body></soap:Envelope>\r\n' >"$small"

echo "== $n small requests on one connection"
"$build/bin/kx_bench_send" "$url" "$small" "$n"
config=$work/curl.cfg
for i in $(seq "$n"); do
  [ "$i" -gt 1 ] && echo next
  printf 'url = "%s"\ndata-binary = "@%s"\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: urn:kx:bench"\noutput = "/dev/null"\n' "$url" "$small"
done >"$config"
start=$(date +%s%N)
curl -sS --fail --config "$config"
end=$(date +%s%N)
echo "curl: $n requests in $(( (end - start) / 1000000 )) ms (one process, one connection)"

echo "== a $mb MB message"
big=$work/big.xml
{
  printf '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><m:Data xmlns:m="urn:m">'
  head -c $((mb * 1024 * 1024)) /dev/zero | tr '\0' 'x'
  printf '</m:Data></soap:Body></soap:Envelope>'
} >"$big"
ls -l "$big" | awk '{print "message: " $5 " bytes"}'
report() {
  grep -E "Maximum resident|Elapsed \(wall" "$1" | sed 's/^\s*/  /'
}
/usr/bin/time -v "$build/bin/kxsoap" send "$url" --in "$big" --out /dev/null 2>"$work/kx.time" >/dev/null
echo "kxsoap send --in FILE:"; report "$work/kx.time"
/usr/bin/time -v "$build/bin/kxsoap" send "$url" --in - --out /dev/null <"$big" 2>"$work/kxin.time" >/dev/null
echo "kxsoap send --in - (a pipe):"; report "$work/kxin.time"
/usr/bin/time -v curl -sS --fail -o /dev/null -H "Content-Type: text/xml" --data-binary "@$big" "$url" 2>"$work/curl.time"
echo "curl --data-binary @FILE:"; report "$work/curl.time"
