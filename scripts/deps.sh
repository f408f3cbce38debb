#!/usr/bin/env bash
# Installs the Debian packages a kxsoap build needs, when they are missing.
#   scripts/deps.sh build      compiler, CMake and the libraries of the library and the CLI
#   scripts/deps.sh app        ... and Qt 6 for the workbench
#   scripts/deps.sh test       ... and the test tools and peers (GoogleTest, xmlsec1, openssl, ...)
#   scripts/deps.sh fuzz       ... and clang for the libFuzzer targets
#   scripts/deps.sh check      ... and clang-format and git for the source checks
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config libssl-dev openssl libxml2-dev libkrb5-dev
            libcurl4-openssl-dev)
# Qt 6 Widgets; the fonts the window falls back to; xvfb and xauth to run it without a display.
app_pkgs=(qt6-base-dev fonts-dejavu-core fonts-dejavu-extra xvfb xauth)
# The checks of the installed files and the Debian packages (tests/install) need cpack's helpers
# (dpkg-dev, file), man and lintian.
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xmlsec1 gss-ntlmssp
           libxml2-utils apache2 libapache2-mod-auth-gssapi curl libxmlsec1-dev python3-zeep
           python3-xmlsec perl dpkg-dev file man-db lintian time)
fuzz_pkgs=(clang libclang-rt-14-dev gss-ntlmssp)  # gss-ntlmssp: the NTLM mechanism of fuzz_kxSspiAuth
check_pkgs=(clang-format git)

wanted=("${build_pkgs[@]}")
for kind in "$@"; do
  case "$kind" in
    build) ;;
    app) wanted+=("${app_pkgs[@]}") ;;
    test) wanted+=("${app_pkgs[@]}" "${test_pkgs[@]}") ;;
    fuzz) wanted+=("${fuzz_pkgs[@]}") ;;
    check) wanted+=("${check_pkgs[@]}") ;;
    *) echo "deps.sh: unknown kind '$kind' (build, app, test, fuzz, check)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "kxsoap: installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "kxsoap: these packages are missing and installing them needs root: ${missing[*]}" >&2
  echo "kxsoap: run as root, or install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
