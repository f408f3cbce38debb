// RSA key transport through the key-exchange library: what it encrypts decrypts with
// `openssl pkeyutl`, and what `openssl pkeyutl` encrypts it decrypts, for OAEP and PKCS #1 v1.5.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptExt.h>
#include <kxsoap/crypto/kxCryptRandom.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxtest/kxFiles.h>
#include <kxtest/kxPeers.h>
#include "kxCryptoTestSupport.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

using kxtest::OpenSslRsa;
using kxtest::TRsaKey;
using test::Fixture;

class KeyExchange : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    FStore.ImportFromFile(Fixture("alice.p12"), "kx-secret");
    FThumbprint = TkxTranslator::DecodeUtf8(FStore.Items().Items(0).Thumbprint());
    FDir = kxtest::ScratchDir(GetParam() ? "oaep" : "pkcs1");
  }
  std::string Padding() const { return GetParam() ? "oaep" : "pkcs1"; }
  DWORD Encrypt(const TkxByteArray& Input, BYTE* Output, DWORD Size) {
    return kx::RsaEncryptKeyExchange(FThumbprint.c_str(), u"MY",
                                     GetStoreLocationFlags(slCurrentUser), Input.data(),
                                     static_cast<DWORD>(Input.size()), Output, Size, GetParam());
  }
  DWORD Decrypt(const TkxByteArray& Input, BYTE* Output, DWORD Size) {
    return kx::RsaDecryptKeyExchange(FThumbprint.c_str(), u"MY",
                                     GetStoreLocationFlags(slCurrentUser), Input.data(),
                                     static_cast<DWORD>(Input.size()), Output, Size, GetParam());
  }

  TkxCertificateStore FStore;
  std::u16string FThumbprint;
  std::string FDir;
};

TEST_P(KeyExchange, OursDecryptsWithOpenSsl) {
  TkxByteArray key = GenerateRandomBytes(32, "", 1);
  TkxByteArray cipher(256);
  // Too small a buffer: the exact size, nothing written.
  EXPECT_EQ(Encrypt(key, cipher.data(), 16), 256u);
  ASSERT_EQ(Encrypt(key, cipher.data(), 256), 256u);
  kxtest::WriteFile(FDir + "/cipher.bin", std::string(cipher.begin(), cipher.end()));
  const kxtest::TCommandResult decrypted = OpenSslRsa(
      "-decrypt", Fixture("alice.key"), TRsaKey::Private, Padding(), FDir + "/cipher.bin");
  ASSERT_EQ(decrypted.ExitCode, 0) << decrypted.Error;
  std::string plain = kxtest::Hex(decrypted.Output);
  EXPECT_EQ(plain, LowerCase(BytesToHex(key)));
  // Two encryptions of the same key differ (randomised padding).
  TkxByteArray second(256);
  ASSERT_EQ(Encrypt(key, second.data(), 256), 256u);
  EXPECT_NE(second, cipher);
}

TEST_P(KeyExchange, OpenSslEncryptsWeDecrypt) {
  TkxByteArray key = GenerateRandomBytes(24, "", 1);
  kxtest::WriteFile(FDir + "/key.bin", std::string(key.begin(), key.end()));
  const kxtest::TCommandResult encrypted =
      OpenSslRsa("-encrypt", Fixture("alice.pem"), TRsaKey::Certificate, Padding(),
                 FDir + "/key.bin", FDir + "/cipher.bin");
  ASSERT_EQ(encrypted.ExitCode, 0) << encrypted.Error;
  std::string cipherText = kxtest::ReadFile(FDir + "/cipher.bin");
  TkxByteArray cipher(cipherText.begin(), cipherText.end());
  ASSERT_EQ(cipher.size(), 256u);
  TkxByteArray plain(24);
  ASSERT_EQ(Decrypt(cipher, plain.data(), 24), 24u);
  EXPECT_EQ(plain, key);
}

TEST_P(KeyExchange, UnknownCertificateFails) {
  TkxByteArray key(16, 0x42), out(256);
  std::u16string unknown(40, u'0');
  EXPECT_EQ(kx::RsaEncryptKeyExchange(unknown.c_str(), u"MY", 0x10000, key.data(), 16, out.data(),
                                      256, GetParam()),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Padding, KeyExchange, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Oaep" : "Pkcs1"; });

}  // namespace
}  // namespace kx
