#!/usr/bin/env bash
# kxsoap installed to a prefix: no run paths in the installed binaries; a user's program built
# with pkg-config and with find_package runs with the library and provider modules of the
# prefix, and so does the installed tool; the manual pages render without warnings, there is one
# per subcommand, and the bash completion completes subcommands, options and choices.
#   check_install.sh BUILD_DIR WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install: $(cat "$work/install.log")"
libdir=$(dirname "$(find "$prefix" -name libkxsoap.so.0 -print -quit)")
[[ -f $libdir/kxsoap0/libkxcapi.so && -f $libdir/kxsoap0/libkxcryptext.so && -f $libdir/kxsoap0/libkxsspi.so ]] ||
  fail "the provider modules are not in $libdir/kxsoap0: $(ls -R "$libdir")"

# ---- No run paths ----
while IFS= read -r f; do
  if file -b "$f" | grep -q '^ELF'; then
    ! readelf -d "$f" | grep -E 'RPATH|RUNPATH' || fail "$f carries a run path"
  fi
done < <(find "$prefix" -type f)
[[ $(readelf -d "$libdir/libkxsoap.so.0" | sed -n 's/.*soname: \[\(.*\)\]/\1/p') == libkxsoap.so.0 ]] ||
  fail "libkxsoap's soname is not libkxsoap.so.0"

# ---- A user's program, built with pkg-config and with find_package ----
export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --exists kxsoap || fail "pkg-config finds no kxsoap in $PKG_CONFIG_PATH"
pkg-config --cflags kxsoap | grep -q libxml2 || fail "kxsoap.pc brings no libxml2 include path"
g++ -std=c++20 -o "$work/consumer-pc" "$here/consumer/consumer.cpp" $(pkg-config --cflags --libs kxsoap) \
  >"$work/pc-build.log" 2>&1 || fail "pkg-config build: $(cat "$work/pc-build.log")"
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$work/cmake-build.log" 2>&1 && cmake --build "$work/consumer" >>"$work/cmake-build.log" 2>&1 ||
  fail "find_package build: $(cat "$work/cmake-build.log")"
for program in "$work/consumer-pc" "$work/consumer/consumer"; do
  out=$(LD_LIBRARY_PATH=$libdir LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/ld-consumer "$program") ||
    fail "$program failed"
  [[ $out == "soap1.2 a9993e364706816aba3e25717850c26c9cd0d89d" ]] || fail "$program printed '$out'"
  cat "$work"/ld-consumer.* >"$work/consumer-loader.log"
  rm -f "$work"/ld-consumer.*
  expect_modules_in "$work/consumer-loader.log" "$libdir/kxsoap0"
done

# ---- The installed tool signs with the prefix's modules ----
make_signer "$work"
sign_with "$prefix/bin/kxsoap" "$libdir" "$work"
expect_modules_in "$work/loader.log" "$libdir/kxsoap0"
encrypt_decrypt_with "$prefix/bin/kxsoap" "$libdir" "$work"
expect_modules_in "$work/crypt-loader.log" "$libdir/kxsoap0"

# ---- The installed workbench starts with the prefix's library (and keeps running) ----
if [[ -x $prefix/bin/kxsoap-workbench ]]; then
  rc=0
  QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH=$libdir LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/ld-workbench \
    timeout 5 "$prefix/bin/kxsoap-workbench" >"$work/workbench.log" 2>&1 || rc=$?
  [[ $rc == 124 ]] || fail "the installed workbench ended with $rc: $(cat "$work/workbench.log")"
  cat "$work"/ld-workbench.* >"$work/workbench-loader.log"
  rm -f "$work"/ld-workbench.*
  [[ $(loaded_from "$work/workbench-loader.log" libkxsoap.so.0) == "$libdir/libkxsoap.so.0" ]] ||
    fail "the workbench ran with $(loaded_from "$work/workbench-loader.log" libkxsoap.so.0)"
fi

# ---- Manual pages: one per subcommand, no warnings ----
mandir=$prefix/share/man/man1
commands=$(LD_LIBRARY_PATH=$libdir "$prefix/bin/kxsoap" --help | sed -n '/^Subcommands:/,$ s/^  \([a-z0-9-]*\) .*/\1/p')
[[ -n $commands ]] || fail "kxsoap --help lists no subcommands"
for c in $commands; do
  [[ -f $mandir/kxsoap-$c.1.gz ]] || fail "no manual page for kxsoap $c"
  zcat "$mandir/kxsoap-$c.1.gz" | grep -q "^\\\\fB\\\\-\\\\-help\\\\fR" || fail "kxsoap-$c.1 lists no options"
done
for page in "$mandir"/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
done
zcat "$mandir/kxsoap.1.gz" | grep -q 'kxsoap\\-sign (1)' || fail "kxsoap.1 does not name kxsoap-sign(1)"

# ---- Bash completion ----
complete_words() {  # the completions of the words given, the last one being completed
  bash -c '
    compopt() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _kxsoap
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/kxsoap" "$@"
}
[[ $(complete_words kxsoap si) == sign ]] || fail "kxsoap si<TAB>: $(complete_words kxsoap si)"
[[ $(complete_words kxsoap sign --p | tr '\n' ' ') == "--p12 --password-env --password-file --preserve-bytes " ]] ||
  fail "kxsoap sign --p<TAB>: $(complete_words kxsoap sign --p)"
[[ $(complete_words kxsoap sign --digest-method sha5) == sha512 ]] ||
  fail "kxsoap sign --digest-method sha5<TAB>: $(complete_words kxsoap sign --digest-method sha5)"
[[ $(complete_words kxsoap sign --digest-method = sha3) == sha384 ]] ||
  fail "kxsoap sign --digest-method=sha3<TAB>: $(complete_words kxsoap sign --digest-method = sha3)"
[[ $(cd "$work" && complete_words kxsoap sign --p12 signer.p1) == signer.p12 ]] ||
  fail "kxsoap sign --p12 signer.p1<TAB> completes no file name"
[[ -z $(cd "$work" && complete_words kxsoap sign --password-env signer) ]] ||
  fail "kxsoap sign --password-env <TAB> completes something"
echo "install check passed"
