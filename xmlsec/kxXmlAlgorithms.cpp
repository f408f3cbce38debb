// The algorithm table and its exact lookups.
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>

#include <kxsoap/soap/kxSoapUtils.h>

namespace kx {

namespace {

using K = TkxAlgorithmKind;
using H = TkxHashAlgorithm;
using T = TkxAlgorithmKeyType;
using M = TkxAlgorithmMode;

// Rows marked not implemented are known URIs whose operations are not built: they are refused
// like unknown ones.
constexpr TkxXmlAlgorithm kAlgorithms[] = {
    // Digests.
    {"http://www.w3.org/2000/09/xmldsig#sha1", K::akDigest, H::haSha1, T::ktNone, M::amNone, 0, 0,
     0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#sha224", K::akDigest, H::haSha224, T::ktNone,
     M::amNone, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmlenc#sha256", K::akDigest, H::haSha256, T::ktNone, M::amNone, 0,
     0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#sha384", K::akDigest, H::haSha384, T::ktNone,
     M::amNone, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmlenc#sha512", K::akDigest, H::haSha512, T::ktNone, M::amNone, 0,
     0, 0, true},

    // Signatures: RSA PKCS #1 v1.5.
    {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", K::akSignature, H::haSha1, T::ktRsa, M::amPkcs1,
     0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", K::akSignature, H::haSha224, T::ktRsa,
     M::amPkcs1, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", K::akSignature, H::haSha256, T::ktRsa,
     M::amPkcs1, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", K::akSignature, H::haSha384, T::ktRsa,
     M::amPkcs1, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", K::akSignature, H::haSha512, T::ktRsa,
     M::amPkcs1, 0, 0, 0, true},
    // RSASSA-PSS (RFC 6931): MGF1 with the same hash, salt as long as the hash; the
    // parameterized form takes its hash from RSAPSSParams.
    {"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", K::akSignature, H::haSha256,
     T::ktRsa, M::amPss, 0, 0, 0, true},
    {"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", K::akSignature, H::haSha384,
     T::ktRsa, M::amPss, 0, 0, 0, true},
    {"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", K::akSignature, H::haSha512,
     T::ktRsa, M::amPss, 0, 0, 0, true},
    {"http://www.w3.org/2007/05/xmldsig-more#rsa-pss", K::akSignature, H::haNone, T::ktRsa,
     M::amPss, 0, 0, 0, true},
    // ECDSA on P-256, P-384 and P-521 (the curve is the key's).
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", K::akSignature, H::haSha256, T::ktEc,
     M::amEcdsa, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", K::akSignature, H::haSha384, T::ktEc,
     M::amEcdsa, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", K::akSignature, H::haSha512, T::ktEc,
     M::amEcdsa, 0, 0, 0, true},

    // Canonicalizations.
    {"http://www.w3.org/2001/10/xml-exc-c14n#", K::akCanonicalization, H::haNone, T::ktNone,
     M::amNone, 0, 0, 0, true},
    {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", K::akCanonicalization, H::haNone,
     T::ktNone, M::amNone, 0, 0, 0, true},

    // Block ciphers.
    {"http://www.w3.org/2001/04/xmlenc#aes128-cbc", K::akBlockCipher, H::haNone, T::ktNone,
     M::amCbc, 16, 16, 0, true},
    {"http://www.w3.org/2001/04/xmlenc#aes192-cbc", K::akBlockCipher, H::haNone, T::ktNone,
     M::amCbc, 24, 16, 0, true},
    {"http://www.w3.org/2001/04/xmlenc#aes256-cbc", K::akBlockCipher, H::haNone, T::ktNone,
     M::amCbc, 32, 16, 0, true},
    {"http://www.w3.org/2009/xmlenc11#aes128-gcm", K::akBlockCipher, H::haNone, T::ktNone, M::amGcm,
     16, 12, 16, true},
    {"http://www.w3.org/2009/xmlenc11#aes192-gcm", K::akBlockCipher, H::haNone, T::ktNone, M::amGcm,
     24, 12, 16, true},
    {"http://www.w3.org/2009/xmlenc11#aes256-gcm", K::akBlockCipher, H::haNone, T::ktNone, M::amGcm,
     32, 12, 16, true},

    // Key transport.
    {"http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p", K::akKeyTransport, H::haSha1, T::ktRsa,
     M::amOaep, 0, 0, 0, true},
    {"http://www.w3.org/2009/xmlenc11#rsa-oaep", K::akKeyTransport, H::haSha1, T::ktRsa,
     M::amOaep11, 0, 0, 0, true},
    {"http://www.w3.org/2001/04/xmlenc#rsa-1_5", K::akKeyTransport, H::haNone, T::ktRsa, M::amRsa15,
     0, 0, 0, true},
};

}  // namespace

std::span<const TkxXmlAlgorithm> XmlAlgorithms() { return kAlgorithms; }

const TkxXmlAlgorithm* FindXmlAlgorithm(std::string_view Uri) {
  for (const TkxXmlAlgorithm& row : kAlgorithms) {
    if (row.Uri == Uri) return &row;
  }
  return nullptr;
}

const TkxXmlAlgorithm* FindSupportedXmlAlgorithm(std::string_view Uri, TkxAlgorithmKind Kind) {
  const TkxXmlAlgorithm* row = FindXmlAlgorithm(Uri);
  return row && row->Kind == Kind && row->Implemented ? row : nullptr;
}

const TkxXmlAlgorithm& RequireXmlAlgorithm(std::string_view Uri, TkxAlgorithmKind Kind) {
  if (const TkxXmlAlgorithm* row = FindSupportedXmlAlgorithm(Uri, Kind)) return *row;
  switch (Kind) {
    case K::akSignature:
      Raise(soap_err::SignatureMethodNotSupported);
    case K::akDigest:
    case K::akCanonicalization:
      Raise(soap_err::TransformNotSupported);
    case K::akBlockCipher:
    case K::akKeyTransport:
      break;
  }
  Raise(soap_err::EncryptionMethodNotSupported);
}

}  // namespace kx
