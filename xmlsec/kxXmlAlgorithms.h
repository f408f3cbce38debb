// The algorithm table: every algorithm URI the XML security objects know, with its kind, hash,
// key type, mode and sizes, and whether it is implemented. Every lookup is by the exact URI; a
// URI that is unknown, of another kind or not implemented is refused with the kind's "not
// supported" error before the crypto provider is called. The configuration's name lists play no
// part in it.
#pragma once

#include <kxsoap/crypto/kxCryptOps.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace kx {

namespace kxalg {
inline constexpr const char* DigestSha224 = "http://www.w3.org/2001/04/xmldsig-more#sha224";
inline constexpr const char* DigestSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr const char* DigestSha384 = "http://www.w3.org/2001/04/xmldsig-more#sha384";
inline constexpr const char* DigestSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";
inline constexpr const char* RsaSha224 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha224";
inline constexpr const char* RsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr const char* RsaSha384 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384";
inline constexpr const char* RsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
}  // namespace kxalg

// What an algorithm URI names.
enum class TkxAlgorithmKind : int {
  akDigest,
  akSignature,
  akCanonicalization,
  akBlockCipher,
  akKeyTransport
};

// The key an algorithm works with.
enum class TkxAlgorithmKeyType : int { ktNone, ktRsa, ktEc };

// How a signature, cipher or key transport uses its key: PKCS #1 v1.5, RSASSA-PSS or ECDSA
// signatures; CBC or GCM ciphers; RSA-OAEP (xmlenc's mgf1p form or xmlenc11's), or RSA v1.5
// key transport.
enum class TkxAlgorithmMode : int {
  amNone,
  amPkcs1,
  amPss,
  amEcdsa,
  amCbc,
  amGcm,
  amOaep,
  amOaep11,
  amRsa15
};

// One row of the algorithm table. Sizes are in bytes; 0 where they do not apply.
struct TkxXmlAlgorithm {
  std::string_view Uri;
  TkxAlgorithmKind Kind;
  // The digest of a digest or signature method, the default digest of an OAEP key transport;
  // haNone where the element's parameters name it.
  TkxHashAlgorithm Hash;
  TkxAlgorithmKeyType KeyType;
  TkxAlgorithmMode Mode;
  int32_t KeySize;  // the key of a block cipher
  int32_t IvSize;   // the IV written before the ciphertext
  int32_t TagSize;  // the authentication tag written after it
  bool Implemented;
};

// Every row, in table order.
std::span<const TkxXmlAlgorithm> XmlAlgorithms();
// The row of exactly this URI, or nullptr.
const TkxXmlAlgorithm* FindXmlAlgorithm(std::string_view Uri);
// The row of exactly this URI when it is of Kind and implemented, else nullptr.
const TkxXmlAlgorithm* FindSupportedXmlAlgorithm(std::string_view Uri, TkxAlgorithmKind Kind);
// FindSupportedXmlAlgorithm's row. @throws EkxSoapMessageError when there is none: "The
// signature method is not supported" (-48) for signatures, -49 (transform) for digests and
// canonicalizations, "The encryption method is not supported" (-43) for ciphers and key transport.
const TkxXmlAlgorithm& RequireXmlAlgorithm(std::string_view Uri, TkxAlgorithmKind Kind);

}  // namespace kx
