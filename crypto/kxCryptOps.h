// The crypto operations the XML security, SOAP and authentication layers use instead of raw
// provider call sequences: owners of provider handles that release them once, the hash
// algorithms by name, and byte-in/byte-out Hash, Sign, Verify, Encrypt, Decrypt and Random.
// Every failing provider call raises EkxCryptError with the provider's text and code, naming the
// function that failed (RaiseLastCryptError).
#pragma once

#include <kxsoap/crypto/kxCryptHandle.h>
#include <kxsoap/crypto/kxCryptTypes.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/text/kxUtils.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kx {

class TkxCertificate;

// The digests the operations know by name.
enum class TkxHashAlgorithm : int { haNone, haSha1, haSha224, haSha256, haSha384, haSha512 };

// The provider's algorithm identifier of a digest (0 for haNone) and its length in bytes.
ALG_ID HashAlgId(TkxHashAlgorithm Algorithm);
int32_t HashLength(TkxHashAlgorithm Algorithm);

namespace crypt {

using TBytes = std::span<const uint8_t>;

// A provider by name (nullptr: the default provider of the type) and type (1: PROV_RSA_FULL).
struct TProviderSpec {
  const char* Name = nullptr;
  DWORD Type = 1;
};

// A verify-only context of the provider. Raises naming "CryptAcquireContext".
TkxProviderHandle AcquireContext(const TProviderSpec& Provider);
// A new hash object of the algorithm in the context ("CryptCreateHash").
TkxHashHandle CreateHash(HCRYPTPROV Provider, ALG_ID Algorithm);
// Adds the bytes to the hash ("CryptHashData"); inputs beyond 32-bit lengths go in pieces.
void HashData(HCRYPTHASH Hash, TBytes Bytes);
// The digest length the hash object reports ("CryptGetHashParam").
DWORD HashSize(HCRYPTHASH Hash);
// The digest value of Size bytes, which finishes the hash ("CryptGetHashParam").
TkxByteArray HashValue(HCRYPTHASH Hash, DWORD Size);

// An incremental digest in a verify-only context of the provider: Update any number of times,
// then Finish once. Raises as the functions above name the failing call.
class THash {
 public:
  THash(ALG_ID Algorithm, const TProviderSpec& Provider);
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;

  void Update(TBytes Bytes);
  // The digest value (empty when the provider reports a digest length of 0). Without an Update
  // the empty input is hashed, in one CryptHashData call as Hash makes it.
  TkxByteArray Finish();

 private:
  TkxProviderHandle FContext;  // released after the hash
  TkxHashHandle FHash;
  bool FUpdated = false;
};

// The digest of the bytes in a verify-only context of the provider; empty when the provider
// reports a digest length of 0.
TkxByteArray Hash(ALG_ID Algorithm, TBytes Bytes, const TProviderSpec& Provider);
TkxByteArray Hash(TkxHashAlgorithm Algorithm, TBytes Bytes, const TProviderSpec& Provider);

// The signature of the bytes with the certificate's private key and the hash algorithm, in the
// provider's byte order (least significant byte first); empty when the provider reports a
// signature length of 0. Raises naming "CryptAcquireCertificatePrivateKey" (also when the key's
// context belongs to the certificate), "CryptCreateHash", "CryptHashData", "CryptSignHash".
TkxByteArray Sign(const TkxCertificate& Certificate, ALG_ID Algorithm, TBytes Bytes);
// Checks Signature over the bytes with the certificate's public key, in either byte order.
// Raises naming "CryptAcquireContext", "CryptImportPublicKeyInfoEx", "CryptCreateHash",
// "CryptHashData", or "CryptVerifySignature" when it verifies in neither order.
void Verify(const TkxCertificate& Certificate, ALG_ID Algorithm, TBytes Bytes, TBytes Signature,
            const TProviderSpec& Provider);

// Encrypts or decrypts the bytes with the key in one call (Final: the last piece, with the
// key's padding), giving the result ("CryptEncrypt", "CryptDecrypt").
TkxByteArray Encrypt(HCRYPTKEY Key, TBytes Bytes, bool Final);
TkxByteArray Decrypt(HCRYPTKEY Key, TBytes Bytes, bool Final);

// The certificate's private key as DER PKCS #8 (PrivateKeyInfo), for handing it to a TLS library.
// Raises naming "KxCapiExportPrivateKeyPkcs8": "Key not valid for use in specified state" for a
// key imported as not exportable, "The certificate has no private key property" without a key.
TkxByteArray ExportPrivateKeyPkcs8(const TkxCertificate& Certificate);

// Count random bytes from a verify-only context of the provider ("CryptAcquireContext",
// "CryptGenRandom").
TkxByteArray Random(size_t Count, const TProviderSpec& Provider);

}  // namespace crypt

}  // namespace kx
