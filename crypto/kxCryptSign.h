// Signatures of octets with a certificate's key pair: RSA PKCS #1 v1.5, RSASSA-PSS and ECDSA,
// byte string in, byte string out, in the byte order the standards (and XML signatures) use.
#pragma once

#include <kxsoap/crypto/kxCryptTypes.h>
#include <kxsoap/text/kxUtils.h>

namespace kx {

class TkxCertificate;

// How the hash value is signed: PKCS #1 v1.5 and PSS need an RSA key, ECDSA an EC key.
enum class TkxSignatureScheme { Pkcs1, Pss, Ecdsa };

// RSASSA-PSS parameters. The defaults are those of the sha*-rsa-MGF1 signature methods: MGF1
// with the message hash, a salt as long as the hash value, trailer field 1.
struct TkxPssParameters {
  ALG_ID MgfHash = 0;       // a CALG_ hash identifier; 0: the message hash
  int32_t SaltLength = -1;  // in bytes; negative: the length of the hash value
  int32_t TrailerField = 1;
};

// Hashes Data with HashAlgorithm (a CALG_ identifier) and signs the value with the private key
// linked to Certificate. RSA values come most significant byte first; ECDSA values are r || s,
// each big-endian and padded to the byte length of the curve order. Raises EkxCryptError with
// the provider's error, "Bad key" (NTE_BAD_KEY) when Scheme does not fit the key's type.
TkxByteArray SignData(const TkxCertificate& Certificate, ALG_ID HashAlgorithm,
                      TkxSignatureScheme Scheme, const TkxByteArray& Data,
                      const TkxPssParameters& Pss = {});
// Checks Signature (in SignData's form) of Data against Certificate's public key. Raises
// EkxCryptError "Bad signature" (NTE_BAD_SIGNATURE) when it is not that key's signature of Data,
// and as SignData for the rest.
void VerifyData(const TkxCertificate& Certificate, ALG_ID HashAlgorithm, TkxSignatureScheme Scheme,
                const TkxByteArray& Data, const TkxByteArray& Signature,
                const TkxPssParameters& Pss = {});

}  // namespace kx
