# Helpers of the install and package checks: failures, a signer's PKCS #12 file, an envelope,
# and a signing run of the tool that records which shared objects the loader opened.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# make_signer DIR: DIR/signer.p12 (password "secret") and DIR/envelope.xml.
make_signer() {
  local dir=$1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/signer.key" -out "$dir/signer.pem" \
    -days 30 -sha256 -subj "/O=kxsoap install check/CN=Signer" 2>"$dir/openssl.log" ||
    fail "openssl req: $(cat "$dir/openssl.log")"
  openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -passout pass:secret \
    -out "$dir/signer.p12" 2>>"$dir/openssl.log" || fail "openssl pkcs12: $(cat "$dir/openssl.log")"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">' \
    '  <soap:Body><Ping>data</Ping></soap:Body>' '</soap:Envelope>' >"$dir/envelope.xml"
}

# sign_with TOOL LIBDIR DIR: signs DIR/envelope.xml with the tool, the library from LIBDIR, into
# DIR/signed.xml; the loader's list of opened files goes to DIR/loader.log.
sign_with() {
  local tool=$1 libdir=$2 dir=$3
  PW=secret LD_LIBRARY_PATH=$libdir LD_DEBUG=libs LD_DEBUG_OUTPUT=$dir/ld-sign \
    "$tool" sign --in "$dir/envelope.xml" --p12 "$dir/signer.p12" --password-env PW \
    --body-id Body-1 --ref Body-1 >"$dir/signed.xml" 2>"$dir/sign.err" ||
    fail "$tool sign: $(cat "$dir/sign.err")"
  cat "$dir"/ld-sign.* >"$dir/loader.log"
  rm -f "$dir"/ld-sign.*
  grep -q '<ds:SignatureValue>' "$dir/signed.xml" || grep -q 'SignatureValue' "$dir/signed.xml" ||
    fail "$tool sign wrote no signature: $(head -c 400 "$dir/signed.xml")"
}

# loaded_from LOG FILE_NAME: the paths the loader started FILE_NAME from (LD_DEBUG=libs).
loaded_from() {
  sed -n "s/.*calling init: \(.*\/$2\)$/\1/p" "$1" | sort -u
}

# expect_modules_in LOG DIR: every provider module the run loaded came from DIR, and libkxcapi.so
# was loaded.
expect_modules_in() {
  local log=$1 dir=$2 m paths p
  for m in libkxcapi.so libkxcryptext.so libkxsspi.so libkxsoap.so.0; do
    paths=$(loaded_from "$log" "$m")
    for p in $paths; do
      case $m in
        libkxsoap.so.0) [[ $p == "${dir%/kxsoap0}/$m" ]] ;;
        *) [[ $p == "$dir/$m" ]] ;;
      esac || fail "$m was loaded from $p, not from $dir"
    done
  done
  [[ -n $(loaded_from "$log" libkxcapi.so) ]] || fail "the provider module was not loaded: $(cat "$log")"
}

# encrypt_decrypt_with TOOL LIBDIR DIR: encrypts the Body of DIR/envelope.xml for the signer's
# certificate and decrypts it with the PKCS #12 file (the key-exchange module, which links the
# provider module); the loader's list of opened files goes to DIR/crypt-loader.log.
encrypt_decrypt_with() {
  local tool=$1 libdir=$2 dir=$3
  PW=secret LD_LIBRARY_PATH=$libdir LD_DEBUG=libs LD_DEBUG_OUTPUT=$dir/ld-crypt \
    "$tool" encrypt --in "$dir/signed.xml" --cert "$dir/signer.pem" --ref Body-1 \
    >"$dir/encrypted.xml" 2>"$dir/encrypt.err" || fail "$tool encrypt: $(cat "$dir/encrypt.err")"
  ! grep -q '<Ping>' "$dir/encrypted.xml" || fail "$tool encrypt left the Body readable"
  PW=secret LD_LIBRARY_PATH=$libdir "$tool" decrypt --in "$dir/encrypted.xml" --p12 "$dir/signer.p12" \
    --password-env PW >"$dir/decrypted.xml" 2>"$dir/decrypt.err" || fail "$tool decrypt: $(cat "$dir/decrypt.err")"
  grep -q '<Ping>data</Ping>' "$dir/decrypted.xml" || fail "$tool decrypt: $(head -c 400 "$dir/decrypted.xml")"
  cat "$dir"/ld-crypt.* >"$dir/crypt-loader.log"
  rm -f "$dir"/ld-crypt.*
  [[ -n $(loaded_from "$dir/crypt-loader.log" libkxcryptext.so) ]] ||
    fail "encrypt did not load the key-exchange module"
}
