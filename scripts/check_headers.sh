#!/usr/bin/env bash
# Checks the installed headers as a user's project sees them.
#
#   scripts/check_headers.sh [BUILD_DIR]
#
# Installs kxsoap from BUILD_DIR (a built build tree; without one, a build without tests, bench
# and workbench in a temporary directory) to a temporary prefix, takes the include flags from the
# installed CMake package, and then, for every installed header:
#  - compiles a file that includes it alone;
#  - compiles it next to <openssl/x509.h>, <openssl/evp.h> and <libxml/tree.h>, once included
#    before them and once after them, each time naming OpenSSL's and libxml2's types afterwards
#    (a macro of ours with one of their names shows there);
#  - for the headers above the crypto provider binding (xml/, xmlsec/, soap/, request/, auth/ and
#    crypto/ other than the binding units kxCryptAPI.h and kxCryptExt.h): makes sure that no
#    provider header (platform/capi, platform/cryptext, platform/sspi) comes in, not even through
#    another header.
# Compiler: g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only (CXX overrides g++).
# The files are compiled in parallel (KX_CHECK_JOBS, default 4). Every failure is printed with its
# compiler output; the exit status is 1 when any check failed, 2 when the setup failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cxx=${CXX:-g++}
jobs=${KX_CHECK_JOBS:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-check-headers-XXXXXX")
trap 'rm -rf "$work"' EXIT

die() {
  echo "check_headers: $*" >&2
  exit 2
}

# ---- Install to a temporary prefix ----
build=${1:-}
if [[ -z $build ]]; then
  build=$work/build
  echo "check_headers: building the library in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF -DKX_BUILD_APP=OFF \
    -DKX_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; die "configure failed"; }
  cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log" >&2; die "build failed"; }
fi
[[ -f $build/CMakeCache.txt ]] || die "$build is no configured build directory"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; die "install failed (is $build built?)"; }

# ---- Include flags and language level of the installed package ----
config=$(find "$prefix" -name kxsoapConfig.cmake -print -quit)
[[ -n $config ]] || die "no kxsoapConfig.cmake under $prefix"
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(kxsoap_header_check CXX)
find_package(kxsoap REQUIRED CONFIG)
get_target_property(features kxsoap::kxsoap INTERFACE_COMPILE_FEATURES)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/flags.txt CONTENT
     "$<TARGET_PROPERTY:kxsoap::kxsoap,INTERFACE_INCLUDE_DIRECTORIES>\n${features}\n")
EOF
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; die "find_package(kxsoap) failed"; }
mapfile -t lines <"$work/consumer/build/flags.txt"
include_flags=""
IFS=';' read -r -a dirs <<<"${lines[0]}"
for d in "${dirs[@]}"; do
  if [[ -n $d ]]; then include_flags+=" -I$d"; fi
done
[[ -n $include_flags ]] || die "the package gives no include directories"
[[ ${lines[1]} == *cxx_std_20* ]] || die "kxsoap::kxsoap does not carry cxx_std_20 (features: ${lines[1]})"
third_party_flags=$(pkg-config --cflags libxml-2.0 openssl) || die "pkg-config knows no libxml-2.0 or openssl"

# ---- The files to compile ----
include_root=$prefix/include
mapfile -t headers < <(cd "$include_root" && find kxsoap -name '*.h' | sort)
((${#headers[@]} > 0)) || die "no headers installed under $include_root"

third_party='#include <openssl/x509.h>
#include <openssl/evp.h>
#include <libxml/tree.h>'
# Declarations that name the third-party types, after both includes.
uses='void kx_check_uses(::X509_NAME*, ::X509*, ::EVP_MD_CTX*, ::EVP_PKEY*, ::xmlNode*, ::xmlDoc*);'

# Headers that must not bring in a provider header.
above_provider() {
  case $1 in
    kxsoap/crypto/kxCryptAPI.h | kxsoap/crypto/kxCryptExt.h) return 1 ;;
    kxsoap/crypto/* | kxsoap/xml/* | kxsoap/xmlsec/* | kxsoap/soap/* | kxsoap/request/* | kxsoap/auth/*) return 0 ;;
    *) return 1 ;;
  esac
}

mkdir -p "$work/tu"
: >"$work/jobs"
n=0
for h in "${headers[@]}"; do
  n=$((n + 1))
  base=$work/tu/$n
  printf '#include <%s>\n' "$h" >"$base.alone.cpp"
  printf '#include <%s>\n%s\n%s\n' "$h" "$third_party" "$uses" >"$base.before.cpp"
  printf '%s\n#include <%s>\n%s\n' "$third_party" "$h" "$uses" >"$base.after.cpp"
  layering=no
  above_provider "$h" && layering=yes
  printf '%s alone %s %s\n' "$base.alone.cpp" "$h" "$layering" >>"$work/jobs"
  printf '%s before %s no\n' "$base.before.cpp" "$h" >>"$work/jobs"
  printf '%s after %s no\n' "$base.after.cpp" "$h" >>"$work/jobs"
done

# One check: compiles the file; for "alone" files of headers above the provider, lists what the
# header brings in (-H) and fails when a provider header is among it.
check_one() {
  local file=$1 kind=$2 header=$3 layering=$4
  local log=$file.log flags=()
  local what
  case $kind in
    alone) what="$header alone" ;;
    before) what="$header before OpenSSL and libxml2" ;;
    after) what="$header after OpenSSL and libxml2" ;;
  esac
  [[ $layering == yes ]] && flags+=(-H)
  # shellcheck disable=SC2086
  if ! "$CHECK_CXX" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only "${flags[@]}" \
       $CHECK_INCLUDE_FLAGS $CHECK_THIRD_PARTY_FLAGS -x c++ "$file" >"$log" 2>&1; then
    {
      echo "FAIL: $what does not compile"
      grep -v '^\.' "$log" | sed 's/^/    /' | head -40
    } >"$file.fail"
    return 0
  fi
  if [[ $layering == yes ]] && grep -qE '^\.+ .*/kxsoap/platform/(capi|cryptext|sspi)/' "$log"; then
    {
      echo "FAIL: $header brings in a provider header:"
      # The include chain down to each provider header (-H: one dot per level).
      awk -v root="$CHECK_INCLUDE_ROOT/" '
        /^\.+ / {
          depth = length($1); path = $2; sub(root, "", path)
          chain[depth] = path
          if (path ~ /^kxsoap\/platform\/(capi|cryptext|sspi)\//) {
            line = "    " chain[1]
            for (i = 2; i <= depth; i++) line = line " -> " chain[i]
            print line
          }
        }' "$log" | sort -u
    } >"$file.fail"
  fi
}
export -f check_one
export CHECK_CXX=$cxx CHECK_INCLUDE_FLAGS=$include_flags CHECK_THIRD_PARTY_FLAGS=$third_party_flags
export CHECK_INCLUDE_ROOT=$include_root

echo "check_headers: ${#headers[@]} installed headers, $(wc -l <"$work/jobs") files, $jobs at a time"
xargs -P "$jobs" -L 1 bash -c 'check_one "$@"' _ <"$work/jobs"

failures=$(find "$work/tu" -name '*.fail' | sort -V)
if [[ -n $failures ]]; then
  count=0
  while IFS= read -r f; do
    cat "$f"
    count=$((count + 1))
  done <<<"$failures"
  echo "check_headers: $count check(s) failed"
  exit 1
fi
echo "check_headers: all headers compile alone and next to OpenSSL and libxml2; none above the provider binding brings in a provider header"
