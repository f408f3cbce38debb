// RSA key transport: OAEP (rsa-oaep-mgf1p, and with SHA-2 digests and a label) and PKCS #1
// v1.5 against `openssl pkeyutl` both ways, size negotiation, and implicit rejection of bad
// PKCS #1 v1.5 padding.
#include <kxsoap/platform/cryptext/kxCryptExtApi.h>
#include "../capi/capi_test_util.h"

#include <cstring>

using namespace kx;
using namespace kx::capi;
using namespace kx::cryptext;
using namespace kxtest;

namespace {

class CryptExt : public testing::Test {
 protected:
  void SetUp() override {
    FStore.h = ImportPfx("rsa2048-aes.p12", u"Secr3t-\u00fc");
    ASSERT_NE(FStore.h, nullptr);
    FCerts = Certificates(FStore.h);
    const std::string hex = Thumbprint(FCerts[0].c);
    FThumb.assign(hex.begin(), hex.end());
    FDir = ScratchDir("cryptext");
    OpenSslPublicKey(Fixture("rsa2048.pem"), FDir + "/pub.pem");
  }

  DWORD Encrypt(const Bytes& in, Bytes& out, bool oaep) {
    return RsaEncryptKeyExchange(FThumb.c_str(), u"MY", CERT_SYSTEM_STORE_CURRENT_USER, in.data(),
                                 static_cast<DWORD>(in.size()), out.data(),
                                 static_cast<DWORD>(out.size()), oaep);
  }
  DWORD Decrypt(const Bytes& in, Bytes& out, bool oaep) {
    return RsaDecryptKeyExchange(FThumb.c_str(), u"MY", CERT_SYSTEM_STORE_CURRENT_USER, in.data(),
                                 static_cast<DWORD>(in.size()), out.data(),
                                 static_cast<DWORD>(out.size()), oaep);
  }
  Bytes Pkeyutl(const std::string& op, const Bytes& in, bool oaep) {
    WriteFile(FDir + "/in.bin", in);
    const TCommandResult r =
        op == "-encrypt" ? OpenSslRsa(op, FDir + "/pub.pem", TRsaKey::PublicPem, oaep ? "oaep" : "",
                                      FDir + "/in.bin", FDir + "/out.bin")
                         : OpenSslRsa(op, Fixture("rsa2048.key.pem"), TRsaKey::Private,
                                      oaep ? "oaep" : "", FDir + "/in.bin", FDir + "/out.bin");
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    return ReadBytes(FDir + "/out.bin");
  }

  Store FStore;
  std::vector<Cert> FCerts;
  std::u16string FThumb;
  std::string FDir;
};

Bytes SessionKey() {
  Bytes k(32);
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0xA0 + i);
  return k;
}

TEST_F(CryptExt, RoundTripsWithOpenssl) {
  for (bool oaep : {true, false}) {
    SCOPED_TRACE(oaep ? "oaep" : "pkcs1");
    Bytes cipher(256);
    ASSERT_EQ(Encrypt(SessionKey(), cipher, oaep), 256u);
    EXPECT_EQ(Hex(Pkeyutl("-decrypt", cipher, oaep)), Hex(SessionKey()));
    Bytes plain(32);
    ASSERT_EQ(Decrypt(Pkeyutl("-encrypt", SessionKey(), oaep), plain, oaep), 32u);
    EXPECT_EQ(Hex(plain), Hex(SessionKey()));
    // Lower-case thumbprints name the same certificate.
    std::u16string lower = FThumb;
    for (auto& c : lower) c = static_cast<char16_t>(std::tolower(c));
    EXPECT_EQ(RsaDecryptKeyExchange(lower.c_str(), u"MY", CERT_SYSTEM_STORE_LOCAL_MACHINE,
                                    cipher.data(), 256, plain.data(), 32, oaep),
              32u);
  }
}

TEST_F(CryptExt, ReportsTheSizeItNeeds) {
  // XML encryption offers four times the key size first, then exactly what is reported.
  Bytes small(128, 0xEE);
  EXPECT_EQ(Encrypt(SessionKey(), small, true), 256u);
  EXPECT_EQ(small, Bytes(128, 0xEE));  // nothing written
  Bytes cipher(256);
  ASSERT_EQ(Encrypt(SessionKey(), cipher, true), 256u);
  Bytes shortOut(16, 0xEE);
  EXPECT_EQ(Decrypt(cipher, shortOut, true), 32u);
  EXPECT_EQ(shortOut, Bytes(16, 0xEE));

  Bytes out(32);
  const char16_t unknown[] = u"0000000000000000000000000000000000000000";
  EXPECT_EQ(RsaEncryptKeyExchange(unknown, u"MY", CERT_SYSTEM_STORE_CURRENT_USER,
                                  SessionKey().data(), 32, cipher.data(), 256, TRUE),
            0u);
  EXPECT_EQ(RsaEncryptKeyExchange(u"ABC", u"MY", CERT_SYSTEM_STORE_CURRENT_USER,
                                  SessionKey().data(), 32, cipher.data(), 256, TRUE),
            0u);
  Bytes tooLong(250);
  EXPECT_EQ(Encrypt(tooLong, cipher, true), 0u);
  Bytes damaged = cipher;
  damaged[100] ^= 1;
  EXPECT_EQ(Decrypt(damaged, out, true), 0u);  // OAEP reports its failures
  EXPECT_EQ(Decrypt(Bytes(255), out, true), 0u);
}

// The Ex forms: OAEP-SHA-256 with MGF1-SHA-256 and a label both ways against `openssl pkeyutl`
// with the same options; null parameters are PKCS #1 v1.5; a digest name the library does not
// have, or a label length without its bytes, fails.
TEST_F(CryptExt, ExFormsTakeTheOaepParameters) {
  const Bytes label = {'k', 'x', 0x00, 0xFF};
  const KX_OAEP_PADDING_INFO sha256{u"SHA256", u"SHA256", label.data(),
                                    static_cast<DWORD>(label.size())};
  auto pkeyutl = [&](const std::string& Operation, const Bytes& In) {
    WriteFile(FDir + "/in.bin", In);
    std::vector<std::string> args = {"pkeyutl", Operation};
    if (Operation == "-encrypt")
      args.insert(args.end(), {"-pubin", "-inkey", FDir + "/pub.pem"});
    else
      args.insert(args.end(), {"-inkey", Fixture("rsa2048.key.pem")});
    args.insert(args.end(), {"-in", FDir + "/in.bin", "-out", FDir + "/out.bin", "-pkeyopt",
                             "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt",
                             "rsa_mgf1_md:sha256", "-pkeyopt", "rsa_oaep_label:" + Hex(label)});
    const TCommandResult r = OpenSsl(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    return ReadBytes(FDir + "/out.bin");
  };
  auto encrypt = [&](const KX_OAEP_PADDING_INFO* Info, Bytes& Out) {
    return RsaEncryptKeyExchangeEx(FThumb.c_str(), u"MY", CERT_SYSTEM_STORE_CURRENT_USER,
                                   SessionKey().data(), 32, Out.data(),
                                   static_cast<DWORD>(Out.size()), Info);
  };
  auto decrypt = [&](const Bytes& In, const KX_OAEP_PADDING_INFO* Info, Bytes& Out) {
    return RsaDecryptKeyExchangeEx(FThumb.c_str(), u"MY", CERT_SYSTEM_STORE_CURRENT_USER, In.data(),
                                   static_cast<DWORD>(In.size()), Out.data(),
                                   static_cast<DWORD>(Out.size()), Info);
  };
  Bytes cipher(256), plain(32);
  ASSERT_EQ(encrypt(&sha256, cipher), 256u);
  EXPECT_EQ(Hex(pkeyutl("-decrypt", cipher)), Hex(SessionKey()));
  const Bytes theirs = pkeyutl("-encrypt", SessionKey());
  ASSERT_EQ(decrypt(theirs, &sha256, plain), 32u);
  EXPECT_EQ(Hex(plain), Hex(SessionKey()));
  // Without the label, or with MGF1 left to SHA-1, the same ciphertext does not decrypt.
  const KX_OAEP_PADDING_INFO noLabel{u"SHA256", u"SHA256", nullptr, 0};
  const KX_OAEP_PADDING_INFO mgfSha1{u"SHA256", u"SHA1", label.data(),
                                     static_cast<DWORD>(label.size())};
  EXPECT_EQ(decrypt(theirs, &noLabel, plain), 0u);
  EXPECT_EQ(decrypt(theirs, &mgfSha1, plain), 0u);
  // A null MGF digest is MGF1 with the OAEP digest.
  const KX_OAEP_PADDING_INFO sameMgf{u"SHA256", nullptr, label.data(),
                                     static_cast<DWORD>(label.size())};
  ASSERT_EQ(decrypt(theirs, &sameMgf, plain), 32u);
  EXPECT_EQ(Hex(plain), Hex(SessionKey()));

  // Null parameters: PKCS #1 v1.5, as the plain form without OAEP.
  ASSERT_EQ(encrypt(nullptr, cipher), 256u);
  EXPECT_EQ(Hex(Pkeyutl("-decrypt", cipher, false)), Hex(SessionKey()));
  ASSERT_EQ(decrypt(cipher, nullptr, plain), 32u);
  EXPECT_EQ(Hex(plain), Hex(SessionKey()));

  for (const KX_OAEP_PADDING_INFO& bad : {KX_OAEP_PADDING_INFO{u"MD5", nullptr, nullptr, 0},
                                          KX_OAEP_PADDING_INFO{u"sha256", nullptr, nullptr, 0},
                                          KX_OAEP_PADDING_INFO{nullptr, nullptr, nullptr, 0},
                                          KX_OAEP_PADDING_INFO{u"SHA256", u"SHA3-256", nullptr, 0},
                                          KX_OAEP_PADDING_INFO{u"SHA256", nullptr, nullptr, 4}}) {
    EXPECT_EQ(encrypt(&bad, cipher), 0u);
    EXPECT_EQ(decrypt(theirs, &bad, plain), 0u);
  }
}

TEST_F(CryptExt, ImplicitRejectionOfBadPkcs1Padding) {
  Bytes good(256);
  ASSERT_EQ(Encrypt(SessionKey(), good, false), 256u);
  // An OAEP ciphertext is no valid PKCS #1 v1.5 message, nor is random data below the modulus.
  Bytes oaepCipher(256);
  ASSERT_EQ(Encrypt(SessionKey(), oaepCipher, true), 256u);
  Bytes random(256);
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 131 + 17);
  random[0] = 0x01;
  // A valid message of another length than the one expected is rejected the same way.
  Bytes shortKey(16, 0x42), other(256);
  ASSERT_EQ(RsaEncryptKeyExchange(FThumb.c_str(), u"MY", CERT_SYSTEM_STORE_CURRENT_USER,
                                  shortKey.data(), 16, other.data(), 256, FALSE),
            256u);
  for (const Bytes* bad : {&oaepCipher, &random, &other}) {
    Bytes a(32), b(32);
    ASSERT_EQ(Decrypt(*bad, a, false), 32u);  // no error: the caller learns nothing
    ASSERT_EQ(Decrypt(*bad, b, false), 32u);
    EXPECT_EQ(a, b);  // the same bytes for the same ciphertext
    EXPECT_NE(Hex(a), Hex(SessionKey()));
  }
  Bytes x(32), y(32);
  Decrypt(oaepCipher, x, false);
  Decrypt(random, y, false);
  EXPECT_NE(x, y);
  Bytes plain(32);
  ASSERT_EQ(Decrypt(good, plain, false), 32u);
  EXPECT_EQ(Hex(plain), Hex(SessionKey()));
  // A length no message of this key can have.
  Bytes huge(246);
  EXPECT_EQ(Decrypt(good, huge, false), 0u);
}

TEST_F(CryptExt, CertificateWithoutKey) {
  // A certificate context made from DER is found too; it encrypts but cannot decrypt.
  FCerts.clear();
  CertCloseStore(FStore.h, 0);
  FStore.h = nullptr;
  Cert der = CertFromFile("rsa2048.der");
  Bytes cipher(256), out(32);
  ASSERT_EQ(Encrypt(SessionKey(), cipher, true), 256u);
  EXPECT_EQ(Decrypt(cipher, out, true), 0u);
  EXPECT_EQ(Hex(Pkeyutl("-decrypt", cipher, true)), Hex(SessionKey()));
}

}  // namespace
