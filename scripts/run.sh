#!/usr/bin/env bash
# Builds kxsoap and starts its main program, the signing workbench, with a demo PKCS #12 file
# made by openssl: build/run/demo/demo-signer.p12, password "demo".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh app
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j"$(nproc)"

# A self-signed demo signer, made once.
demo=build/run/demo
if [ ! -f "$demo/demo-signer.p12" ]; then
  mkdir -p "$demo"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 365 -subj "/O=kxsoap demo/CN=Demo Signer" \
    -keyout "$demo/demo-signer.key" -out "$demo/demo-signer.pem" 2>"$demo/openssl.log"
  openssl pkcs12 -export -inkey "$demo/demo-signer.key" -in "$demo/demo-signer.pem" -name "Demo Signer" \
    -passout pass:demo -out "$demo/demo-signer.p12" 2>>"$demo/openssl.log"
fi
echo "kxsoap: demo certificate file $(pwd)/$demo/demo-signer.p12, password: demo"

workbench=build/run/bin/kxsoap-workbench
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
kxsoap: no display found, so the workbench window cannot be shown here.
kxsoap: run it under a virtual display (Debian packages xvfb and xauth):
    xvfb-run -a $workbench
MSG
  exit 1
fi
exec "$workbench" "$@"
