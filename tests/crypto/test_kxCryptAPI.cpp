// The provider binding: error texts and codes, and RSA signatures made through the bound
// functions checked with OpenSSL.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include "kxCryptoTestSupport.h"
#include "kxOpenSslPeer.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

using test::Fixture;

TEST(CryptErrorText, TextRule) {
  struct {
    const char* Raw;
    int32_t Code;
    const char* Text;
  } const cases[] = {
      {"Bad data.\r\n", 5, "Bad data"},
      {"Ends in dots...  \n", 5, "Ends in dots"},
      {"Inner. Stays", 5, "Inner. Stays"},
      {"", 74565, "CryptHashData error - 74565"},
      {" .\r\n", 1, "CryptHashData error - 1"},
      {"", static_cast<int32_t>(0xA0001234u), "CryptHashData error - -1610608076"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Raw);
    EXPECT_EQ(FormatCryptErrorText(c.Raw, c.Code, "CryptHashData"), c.Text);
  }
}

TEST(CryptErrorText, ProviderMessageTable) {
  // Loading the provider makes its message table reachable.
  HCRYPTPROV context = 0;
  ASSERT_TRUE(
      kx::CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  kx::CryptReleaseContext(context, 0);
  for (uint32_t code :
       {NTE_BAD_DATA, NTE_BAD_SIGNATURE, CRYPT_E_NOT_FOUND, ERROR_INVALID_PASSWORD}) {
    std::string text = GetCryptErrorText(static_cast<int32_t>(code), "CryptDecrypt");
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("CryptDecrypt error"), std::string::npos);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(text.back()), ' ');
  }
  EXPECT_EQ(GetCryptErrorText(0x7654321, "CryptDecrypt"), "CryptDecrypt error - 124076833");
}

TEST(CryptErrorText, RaiseLastCryptErrorCarriesTheSignedCode) {
  HCRYPTPROV context = 0;
  ASSERT_TRUE(
      kx::CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  kx::CryptReleaseContext(context, 0);
  SetLastCryptError(NTE_BAD_KEY);
  try {
    RaiseLastCryptError("CryptEncrypt");
    FAIL() << "no error";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<int32_t>(0x80090003u));
    EXPECT_LT(e.ErrorCode(), 0);
    EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), "CryptEncrypt"));
  }
  // A failing call through a wrapper sets the last error and returns its failure unchanged.
  BYTE buffer[4];
  EXPECT_FALSE(kx::CryptGenRandom(0x1234, sizeof buffer, buffer));
  EXPECT_NE(GetLastCryptError(), 0u);
}

// Signing through the bound functions: the certificate's private key, SHA-1 and SHA-256,
// signature least significant byte first; OpenSSL verifies it after reversal, and the provider
// verifies it with the certificate's public key.
TEST(CryptSignature, RsaSignaturesVerifyWithOpenSsl) {
  TkxCertificateStore store;
  store.ImportFromFile(Fixture("alice.p12"), "kx-secret");
  TkxCertificate& alice = store.Items().Items(0);
  HCRYPTPROV provider = 0;
  DWORD keySpec = 0;
  BOOL callerFree = FALSE;
  ASSERT_TRUE(kx::CryptAcquireCertificatePrivateKey(alice.Context(), 0, nullptr, &provider,
                                                    &keySpec, &callerFree))
      << GetCryptErrorText(static_cast<int32_t>(GetLastCryptError()),
                           "CryptAcquireCertificatePrivateKey");
  HCRYPTKEY publicKey = 0;
  ASSERT_TRUE(kx::CryptImportPublicKeyInfoEx(provider, alice.Context()->dwCertEncodingType,
                                             &alice.Context()->pCertInfo->SubjectPublicKeyInfo, 0,
                                             0, nullptr, &publicKey));
  const std::string message = "<SignedInfo>kxsoap</SignedInfo>";
  const test::TBytes data(message.begin(), message.end());
  struct {
    ALG_ID Algorithm;
    const char* OpenSslName;
  } const algorithms[] = {{CALG_SHA1, "SHA1"}, {CALG_SHA_256, "SHA256"}};
  for (const auto& a : algorithms) {
    SCOPED_TRACE(a.OpenSslName);
    auto hashOf = [&](const test::TBytes& bytes) {
      HCRYPTHASH hash = 0;
      EXPECT_TRUE(kx::CryptCreateHash(provider, a.Algorithm, 0, 0, &hash));
      EXPECT_TRUE(kx::CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0));
      return hash;
    };
    HCRYPTHASH hash = hashOf(data);
    DWORD length = 0;
    ASSERT_TRUE(kx::CryptSignHashA(hash, keySpec, nullptr, 0, nullptr, &length));
    ASSERT_EQ(length, 256u);
    test::TBytes signature(length);
    ASSERT_TRUE(kx::CryptSignHashA(hash, keySpec, nullptr, 0, signature.data(), &length));
    kx::CryptDestroyHash(hash);

    test::TBytes bigEndian(signature.rbegin(), signature.rend());
    EXPECT_TRUE(test::OpenSslVerify(Fixture("alice.pem"), a.OpenSslName, data, bigEndian));
    EXPECT_FALSE(test::OpenSslVerify(Fixture("alice.pem"), a.OpenSslName, data, signature));

    hash = hashOf(data);
    EXPECT_TRUE(kx::CryptVerifySignatureA(hash, signature.data(), length, publicKey, nullptr, 0));
    kx::CryptDestroyHash(hash);
    test::TBytes changed = data;
    changed[0] ^= 1;
    hash = hashOf(changed);
    EXPECT_FALSE(kx::CryptVerifySignatureA(hash, signature.data(), length, publicKey, nullptr, 0));
    EXPECT_EQ(GetLastCryptError(), NTE_BAD_SIGNATURE);
    kx::CryptDestroyHash(hash);
  }
  kx::CryptDestroyKey(publicKey);
  if (callerFree) kx::CryptReleaseContext(provider, 0);
}

}  // namespace
}  // namespace kx
