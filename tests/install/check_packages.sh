#!/usr/bin/env bash
# The Debian packages of a build tree (one cpack -G DEB run): their names, sections and
# dependencies (no -dev package at run time, the -dev package on the library's exact version),
# the shlibs file, stripped ELF files, the manual pages, completion and desktop entry; then the
# packages unpacked into a temporary root, the tool signing with the library and provider modules
# from there; lintian finds no errors.
#   check_packages.sh BUILD_DIR WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -30 "$work/cpack.log")"

deb() {  # the file of package $1
  local f
  f=$(ls "$work"/out/"$1"_*.deb 2>/dev/null) || fail "no package $1: $(ls "$work/out")"
  echo "$f"
}
field() {  # field $2 of package $1
  dpkg-deb -f "$(deb "$1")" "$2"
}
lib=$(deb libkxsoap0) dev=$(deb libkxsoap-dev) cli=$(deb kxsoap) gui=$(deb kxsoap-workbench)
debversion=$(field libkxsoap0 Version)
[[ $debversion == "$version"-* ]] || fail "libkxsoap0 has version $debversion, not $version-N"

# ---- Control fields ----
for p in libkxsoap0:libs libkxsoap-dev:libdevel kxsoap:utils kxsoap-workbench:x11; do
  [[ $(field "${p%%:*}" Section) == "${p#*:}" ]] || fail "${p%%:*} is not in section ${p#*:}"
  [[ $(field "${p%%:*}" Priority) == optional ]] || fail "${p%%:*} has no priority optional"
  [[ $(field "${p%%:*}" Maintainer) != *@localhost* ]] || fail "${p%%:*}'s maintainer is at localhost"
done
for p in libkxsoap0 kxsoap kxsoap-workbench; do
  depends=$(field $p Depends)
  [[ $depends != *-dev* ]] || fail "$p depends on a development package: $depends"
done
[[ $(field libkxsoap0 Depends) == *libssl3* && $(field libkxsoap0 Depends) == *libxml2* ]] ||
  fail "libkxsoap0's dependencies come not from its binaries: $(field libkxsoap0 Depends)"
[[ $(field kxsoap Depends) == *"libkxsoap0 (>= $debversion)"* ]] || fail "kxsoap depends: $(field kxsoap Depends)"
[[ $(field kxsoap-workbench Depends) == *libqt6widgets6* ]] ||
  fail "kxsoap-workbench depends: $(field kxsoap-workbench Depends)"
[[ $(field libkxsoap-dev Depends) == *"libkxsoap0 (= $debversion)"* ]] ||
  fail "libkxsoap-dev depends: $(field libkxsoap-dev Depends)"
dpkg-deb --ctrl-tarfile "$lib" | tar -xO ./shlibs | grep -qx "libkxsoap 0 libkxsoap0 (>= $debversion)" ||
  fail "libkxsoap0's shlibs file: $(dpkg-deb --ctrl-tarfile "$lib" | tar -xO ./shlibs 2>&1)"

# ---- Contents ----
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_file() {  # package file, path pattern (grep -E)
  contents "$1" | grep -Eq "$2" || fail "$(basename "$1") holds no $2"
}
expect_file "$lib" '^/usr/lib/[^/]+/libkxsoap\.so\.0$'
expect_file "$lib" '^/usr/lib/[^/]+/kxsoap0/libkxcapi\.so$'
expect_file "$lib" '^/usr/lib/[^/]+/kxsoap0/libkxcryptext\.so$'
expect_file "$lib" '^/usr/lib/[^/]+/kxsoap0/libkxsspi\.so$'
expect_file "$dev" '^/usr/lib/[^/]+/libkxsoap\.so$'
expect_file "$dev" '^/usr/lib/[^/]+/pkgconfig/kxsoap\.pc$'
expect_file "$dev" '^/usr/lib/[^/]+/cmake/kxsoap/kxsoapConfig\.cmake$'
expect_file "$dev" '^/usr/include/kxsoap/soap/kxSoapMessage\.h$'
expect_file "$cli" '^/usr/bin/kxsoap$'
expect_file "$cli" '^/usr/share/man/man1/kxsoap\.1\.gz$'
expect_file "$cli" '^/usr/share/man/man1/kxsoap-sign\.1\.gz$'
expect_file "$cli" '^/usr/share/bash-completion/completions/kxsoap$'
expect_file "$gui" '^/usr/bin/kxsoap-workbench$'
expect_file "$gui" '^/usr/share/man/man1/kxsoap-workbench\.1\.gz$'
expect_file "$gui" '^/usr/share/applications/kxsoap-workbench\.desktop$'
expect_file "$gui" '^/usr/share/icons/hicolor/256x256/apps/kxsoap-workbench\.png$'
expect_file "$gui" '^/usr/share/doc/kxsoap-workbench/USAGE\.md$'
expect_file "$gui" '^/usr/share/doc/kxsoap-workbench/WORKBENCH\.md$'
for f in "$lib" "$dev" "$cli" "$gui"; do
  p=$(dpkg-deb -f "$f" Package)
  expect_file "$f" "^/usr/share/doc/$p/copyright\$"
  expect_file "$f" "^/usr/share/doc/$p/changelog\\.Debian\\.gz\$"
done
! contents "$lib" | grep -E '^/usr/(include|bin)/|\.pc$|libkxsoap\.so$' || fail "libkxsoap0 holds development files"

# ---- Unpacked: stripped, desktop entry, the tool signing from there ----
root=$work/root
for f in "$lib" "$dev" "$cli" "$gui"; do dpkg-deb -x "$f" "$root"; done
while IFS= read -r f; do
  kind=$(file -b "$f")
  [[ $kind != ELF* || $kind == *", stripped"* ]] || fail "${f#"$root"} is not stripped: $kind"
  ! readelf -d "$f" 2>/dev/null | grep -E 'RPATH|RUNPATH' || fail "${f#"$root"} carries a run path"
done < <(find "$root" -type f)
grep -qx 'Exec=kxsoap-workbench %f' "$root/usr/share/applications/kxsoap-workbench.desktop" ||
  fail "the desktop entry's Exec: $(grep Exec "$root/usr/share/applications/kxsoap-workbench.desktop")"
libdir=$(dirname "$(find "$root/usr/lib" -name libkxsoap.so.0 -print -quit)")
make_signer "$work"
sign_with "$root/usr/bin/kxsoap" "$libdir" "$work"
expect_modules_in "$work/loader.log" "$libdir/kxsoap0"
encrypt_decrypt_with "$root/usr/bin/kxsoap" "$libdir" "$work"
expect_modules_in "$work/crypt-loader.log" "$libdir/kxsoap0"

# ---- lintian ----
lintian --tag-display-limit 0 "$lib" "$dev" "$cli" "$gui" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" || true
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
echo "package check passed"
