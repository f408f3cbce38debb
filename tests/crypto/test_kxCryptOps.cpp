// The crypto operations: handle owners release once and move; Hash of every named digest
// against OpenSSL; Sign against OpenSSL's verifier and Verify in both byte orders; Encrypt and
// Decrypt with a provider key; Random; each failure naming its provider function.
#include <kxsoap/crypto/kxCryptOps.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include "kxCryptoTestSupport.h"
#include "kxOpenSslPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kx {
namespace {

using test::Fixture;

TkxByteArray Pattern(size_t Size) {
  TkxByteArray data(Size);
  for (size_t i = 0; i < Size; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return data;
}

// A handle kind whose release is counted.
struct TCountedTraits {
  using Handle = uintptr_t;
  static inline std::vector<uintptr_t> Released;
  static void Free(Handle Value) { Released.push_back(Value); }
};
using TCounted = TkxCryptHandle<TCountedTraits>;

TEST(CryptHandle, ReleasedOnceWhateverPathItTakes) {
  TCountedTraits::Released.clear();
  {
    TCounted a(7);
    TCounted b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), 7u);
    TCounted c(9);
    c = std::move(b);  // 9 released, 7 moves on
    EXPECT_EQ(TCountedTraits::Released, std::vector<uintptr_t>{9});
    *c.Out() = 11;  // 7 released before the new handle is written
    TCounted d(13);
    EXPECT_EQ(d.Release(), 13u);  // the caller's now
  }
  EXPECT_EQ(TCountedTraits::Released, (std::vector<uintptr_t>{9, 7, 11}));
}

TEST(CryptOps, HashOfEveryNamedDigestMatchesOpenSsl) {
  struct Row {
    TkxHashAlgorithm Algorithm;
    const char* OpenSsl;
    int32_t Length;
  };
  constexpr Row rows[] = {{TkxHashAlgorithm::haSha1, "SHA1", 20},
                          {TkxHashAlgorithm::haSha224, "SHA224", 28},
                          {TkxHashAlgorithm::haSha256, "SHA256", 32},
                          {TkxHashAlgorithm::haSha384, "SHA384", 48},
                          {TkxHashAlgorithm::haSha512, "SHA512", 64}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.OpenSsl);
    EXPECT_EQ(HashLength(row.Algorithm), row.Length);
    for (size_t size : {size_t{0}, size_t{3}, size_t{111}, size_t{128}, size_t{100000}}) {
      const TkxByteArray data = Pattern(size);
      const TkxByteArray digest = crypt::Hash(row.Algorithm, data, {});
      EXPECT_EQ(digest, test::OpenSslDigest(row.OpenSsl, data)) << size;
      EXPECT_EQ(digest.size(), static_cast<size_t>(row.Length));
    }
  }
  EXPECT_EQ(HashAlgId(TkxHashAlgorithm::haNone), 0u);
}

// Fed in pieces of any size (none at all included), the incremental digest is the one-shot's.
TEST(CryptOps, IncrementalHashEqualsTheOneShot) {
  const TkxByteArray data = Pattern(200000);
  for (ALG_ID algorithm : {CALG_SHA1, CALG_SHA_256, CALG_SHA_512}) {
    const TkxByteArray whole = crypt::Hash(algorithm, data, {});
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65536}, data.size()}) {
      crypt::THash hash(algorithm, {});
      for (size_t at = 0; at < data.size(); at += piece)
        hash.Update(crypt::TBytes(data).subspan(at, std::min(piece, data.size() - at)));
      EXPECT_EQ(hash.Finish(), whole) << algorithm << " " << piece;
    }
    crypt::THash nothing(algorithm, {});
    EXPECT_EQ(nothing.Finish(), crypt::Hash(algorithm, TkxByteArray(), {}));
  }
}

// A failure names the provider function and carries the provider's text for its code.
template <class TFunc>
void ExpectCryptError(TFunc Func, const std::string& FunctionName) {
  try {
    Func();
    ADD_FAILURE() << "no error, expected one naming " << FunctionName;
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), FunctionName)) << FunctionName;
    EXPECT_NE(e.ErrorCode(), 0) << FunctionName;
  }
}

TEST(CryptOps, FailuresNameTheirFunction) {
  const TkxByteArray data = Pattern(10);
  ExpectCryptError(
      [&] {
        crypt::Hash(CALG_SHA1, data, {"No Such Provider", PROV_RSA_FULL});
      },
      "CryptAcquireContext");
  ExpectCryptError([&] { crypt::Hash(0, data, {}); }, "CryptCreateHash");
  ExpectCryptError([&] { crypt::Hash(CALG_AES_128, data, {}); }, "CryptCreateHash");
  ExpectCryptError([&] { crypt::HashData(0, data); }, "CryptHashData");
  ExpectCryptError([&] { crypt::HashSize(0); }, "CryptGetHashParam");
  ExpectCryptError(
      [&] {
        crypt::Random(4, {"No Such Provider", PROV_RSA_FULL});
      },
      "CryptAcquireContext");
  ExpectCryptError(
      [&] {
        crypt::THash(CALG_SHA1, {"No Such Provider", PROV_RSA_FULL});
      },
      "CryptAcquireContext");
  ExpectCryptError([&] { crypt::THash(CALG_AES_128, {}); }, "CryptCreateHash");
  ExpectCryptError([&] { crypt::Encrypt(0, data, true); }, "CryptEncrypt");
  ExpectCryptError([&] { crypt::Decrypt(0, data, true); }, "CryptDecrypt");
}

TEST(CryptOps, RandomGivesFreshBytesOfTheCount) {
  EXPECT_TRUE(crypt::Random(0, {}).empty());
  const TkxByteArray a = crypt::Random(32, {});
  const TkxByteArray b = crypt::Random(32, {});
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(CryptOps, EncryptAndDecryptWithAProviderKey) {
  const TkxProviderHandle context = crypt::AcquireContext({nullptr, PROV_RSA_AES});
  TkxKeyHandle key;
  ASSERT_TRUE(kx::CryptGenKey(context.Get(), CALG_AES_256, 0, key.Out()));
  for (size_t size : {size_t{0}, size_t{1}, size_t{16}, size_t{1000}}) {
    SCOPED_TRACE(size);
    const TkxByteArray plain = Pattern(size);
    const TkxByteArray cipher = crypt::Encrypt(key.Get(), plain, true);
    EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16);  // the key's PKCS #7 padding
    EXPECT_EQ(crypt::Decrypt(key.Get(), cipher, true), plain);
  }
}

class CryptOpsSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    Store.ImportFromFile(Fixture("alice.p12"), "kx-secret");
    ASSERT_TRUE(Store.Items().Items(0).HasPrivateKey());
  }
  const TkxCertificate& Alice() { return Store.Items().Items(0); }
  TkxCertificateStore Store;
};

TEST_F(CryptOpsSignature, SignVerifiesWithOpenSslAndHereInBothOrders) {
  struct Row {
    ALG_ID Algorithm;
    const char* OpenSsl;
  };
  constexpr Row rows[] = {{CALG_SHA1, "SHA1"},
                          {CALG_SHA_224, "SHA224"},
                          {CALG_SHA_256, "SHA256"},
                          {CALG_SHA_384, "SHA384"},
                          {CALG_SHA_512, "SHA512"}};
  const TkxByteArray data = Pattern(5000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.OpenSsl);
    const TkxByteArray signature = crypt::Sign(Alice(), row.Algorithm, data);
    ASSERT_EQ(signature.size(), 256u);
    const TkxByteArray bigEndian(signature.rbegin(), signature.rend());
    EXPECT_TRUE(test::OpenSslVerify(Fixture("alice.pem"), row.OpenSsl, data, bigEndian));
    crypt::Verify(Alice(), row.Algorithm, data, signature, {});
    crypt::Verify(Alice(), row.Algorithm, data, bigEndian, {});

    TkxByteArray changed = data;
    changed[17] ^= 1;
    ExpectCryptError([&] { crypt::Verify(Alice(), row.Algorithm, changed, signature, {}); },
                     "CryptVerifySignature");
  }
  ExpectCryptError([&] { crypt::Sign(Alice(), 0, data); }, "CryptCreateHash");
  ExpectCryptError(
      [&] {
        crypt::Verify(Alice(), CALG_SHA_256, data, data, {"No Such Provider", PROV_RSA_FULL});
      },
      "CryptAcquireContext");
  // A certificate without its private key.
  ExpectCryptError([&] { crypt::Sign(Store.Items().Items(1), CALG_SHA_256, data); },
                   "CryptAcquireCertificatePrivateKey");
}

}  // namespace
}  // namespace kx
