// The algorithm table: every URI found by its exact text with its kind, hash, key type, mode and
// sizes; near misses found by none; each kind refused with its own "not supported" error.
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>

#include <kxsoap/soap/kxSoapUtils.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

using K = TkxAlgorithmKind;
using H = TkxHashAlgorithm;
using T = TkxAlgorithmKeyType;
using M = TkxAlgorithmMode;

struct Expected {
  const char* Uri;
  K Kind;
  H Hash;
  T KeyType;
  M Mode;
  int32_t KeySize, IvSize, TagSize;
};

// The algorithms of XML Signature, XML Encryption 1.1 and RFC 6931 that the table holds.
constexpr Expected kExpected[] = {
    {"http://www.w3.org/2000/09/xmldsig#sha1", K::akDigest, H::haSha1, T::ktNone, M::amNone, 0, 0,
     0},
    {"http://www.w3.org/2001/04/xmldsig-more#sha224", K::akDigest, H::haSha224, T::ktNone,
     M::amNone, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmlenc#sha256", K::akDigest, H::haSha256, T::ktNone, M::amNone, 0,
     0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#sha384", K::akDigest, H::haSha384, T::ktNone,
     M::amNone, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmlenc#sha512", K::akDigest, H::haSha512, T::ktNone, M::amNone, 0,
     0, 0},
    {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", K::akSignature, H::haSha1, T::ktRsa, M::amPkcs1,
     0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", K::akSignature, H::haSha224, T::ktRsa,
     M::amPkcs1, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", K::akSignature, H::haSha256, T::ktRsa,
     M::amPkcs1, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", K::akSignature, H::haSha384, T::ktRsa,
     M::amPkcs1, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", K::akSignature, H::haSha512, T::ktRsa,
     M::amPkcs1, 0, 0, 0},
    {"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", K::akSignature, H::haSha256,
     T::ktRsa, M::amPss, 0, 0, 0},
    {"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", K::akSignature, H::haSha384,
     T::ktRsa, M::amPss, 0, 0, 0},
    {"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", K::akSignature, H::haSha512,
     T::ktRsa, M::amPss, 0, 0, 0},
    {"http://www.w3.org/2007/05/xmldsig-more#rsa-pss", K::akSignature, H::haNone, T::ktRsa,
     M::amPss, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", K::akSignature, H::haSha256, T::ktEc,
     M::amEcdsa, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", K::akSignature, H::haSha384, T::ktEc,
     M::amEcdsa, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", K::akSignature, H::haSha512, T::ktEc,
     M::amEcdsa, 0, 0, 0},
    {"http://www.w3.org/2001/10/xml-exc-c14n#", K::akCanonicalization, H::haNone, T::ktNone,
     M::amNone, 0, 0, 0},
    {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", K::akCanonicalization, H::haNone,
     T::ktNone, M::amNone, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmlenc#aes128-cbc", K::akBlockCipher, H::haNone, T::ktNone,
     M::amCbc, 16, 16, 0},
    {"http://www.w3.org/2001/04/xmlenc#aes192-cbc", K::akBlockCipher, H::haNone, T::ktNone,
     M::amCbc, 24, 16, 0},
    {"http://www.w3.org/2001/04/xmlenc#aes256-cbc", K::akBlockCipher, H::haNone, T::ktNone,
     M::amCbc, 32, 16, 0},
    {"http://www.w3.org/2009/xmlenc11#aes128-gcm", K::akBlockCipher, H::haNone, T::ktNone, M::amGcm,
     16, 12, 16},
    {"http://www.w3.org/2009/xmlenc11#aes192-gcm", K::akBlockCipher, H::haNone, T::ktNone, M::amGcm,
     24, 12, 16},
    {"http://www.w3.org/2009/xmlenc11#aes256-gcm", K::akBlockCipher, H::haNone, T::ktNone, M::amGcm,
     32, 12, 16},
    {"http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p", K::akKeyTransport, H::haSha1, T::ktRsa,
     M::amOaep, 0, 0, 0},
    {"http://www.w3.org/2009/xmlenc11#rsa-oaep", K::akKeyTransport, H::haSha1, T::ktRsa,
     M::amOaep11, 0, 0, 0},
    {"http://www.w3.org/2001/04/xmlenc#rsa-1_5", K::akKeyTransport, H::haNone, T::ktRsa, M::amRsa15,
     0, 0, 0},
};

int32_t CodeOf(K Kind, const std::string& Uri) {
  try {
    RequireXmlAlgorithm(Uri, Kind);
  } catch (const EkxSoapMessageError& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST(XmlAlgorithms, EveryRowByItsExactUri) {
  ASSERT_EQ(XmlAlgorithms().size(), std::size(kExpected));
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.Uri);
    const TkxXmlAlgorithm* row = FindXmlAlgorithm(e.Uri);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Uri, e.Uri);
    EXPECT_EQ(row->Kind, e.Kind);
    EXPECT_EQ(row->Hash, e.Hash);
    EXPECT_EQ(row->KeyType, e.KeyType);
    EXPECT_EQ(row->Mode, e.Mode);
    EXPECT_EQ(row->KeySize, e.KeySize);
    EXPECT_EQ(row->IvSize, e.IvSize);
    EXPECT_EQ(row->TagSize, e.TagSize);
    // Found as supported for its own kind exactly when implemented, never for another kind.
    for (K kind : {K::akDigest, K::akSignature, K::akCanonicalization, K::akBlockCipher,
                   K::akKeyTransport}) {
      EXPECT_EQ(FindSupportedXmlAlgorithm(e.Uri, kind),
                kind == e.Kind && row->Implemented ? row : nullptr);
    }
    // Near misses: a character more, fewer, other case, surrounding blanks.
    const std::string uri = e.Uri;
    for (const std::string& near : {uri + "x", uri.substr(0, uri.size() - 1), " " + uri, uri + " ",
                                    "urn:x:" + uri.substr(uri.rfind('#') + 1)}) {
      EXPECT_EQ(FindXmlAlgorithm(near), nullptr) << near;
    }
  }
  EXPECT_EQ(FindXmlAlgorithm("http://www.w3.org/2001/04/XMLENC#sha256"), nullptr);
  EXPECT_EQ(FindXmlAlgorithm(""), nullptr);
}

TEST(XmlAlgorithms, WhatIsImplementedSoFar) {
  // Digests, PKCS #1 v1.5, PSS and ECDSA signatures, canonicalizations, the CBC ciphers and the
  // xmlenc key transports are implemented; every implemented digest or signature has a hash,
  // but rsa-pss, whose hash its RSAPSSParams name.
  for (const TkxXmlAlgorithm& row : XmlAlgorithms()) {
    SCOPED_TRACE(std::string(row.Uri));
    if (row.Kind == K::akDigest || row.Kind == K::akSignature ||
        row.Kind == K::akCanonicalization || row.Mode == M::amCbc || row.Mode == M::amOaep ||
        row.Mode == M::amRsa15) {
      EXPECT_TRUE(row.Implemented);
    }
    if (row.Implemented && (row.Kind == K::akDigest || row.Kind == K::akSignature) &&
        row.Uri != "http://www.w3.org/2007/05/xmldsig-more#rsa-pss") {
      EXPECT_NE(HashAlgId(row.Hash), 0u);
    }
  }
}

TEST(XmlAlgorithms, EachKindRefusedWithItsError) {
  struct Row {
    K Kind;
    const char* Uri;
    int32_t Code;
  };
  const Row rows[] = {
      {K::akSignature, "urn:x:rsa", kxsoapmsg::SignatureMethodNotSupportedCode},
      {K::akSignature, "http://www.w3.org/2000/09/xmldsig#sha1",
       kxsoapmsg::SignatureMethodNotSupportedCode},
      {K::akDigest, "http://www.w3.org/2001/04/xmldsig-more#md5",
       kxsoapmsg::TransformNotSupportedCode},
      {K::akDigest, "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
       kxsoapmsg::TransformNotSupportedCode},
      {K::akCanonicalization, "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
       kxsoapmsg::TransformNotSupportedCode},
      {K::akBlockCipher, "http://www.w3.org/2001/04/xmlenc#aes256-ctr",
       kxsoapmsg::EncryptionMethodNotSupportedCode},
      {K::akKeyTransport, "http://www.w3.org/2001/04/xmlenc#kw-aes256",
       kxsoapmsg::EncryptionMethodNotSupportedCode},
      {K::akSignature, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", 0},
      {K::akDigest, "http://www.w3.org/2001/04/xmldsig-more#sha224", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(CodeOf(row.Kind, row.Uri), row.Code) << row.Uri;
  // Known but not implemented yet: refused like an unknown URI.
  for (const TkxXmlAlgorithm& row : XmlAlgorithms()) {
    if (row.Implemented) continue;
    const int32_t code = row.Kind == K::akSignature ? kxsoapmsg::SignatureMethodNotSupportedCode
                                                    : kxsoapmsg::EncryptionMethodNotSupportedCode;
    EXPECT_EQ(CodeOf(row.Kind, std::string(row.Uri)), code) << row.Uri;
  }
}

}  // namespace
}  // namespace kx
