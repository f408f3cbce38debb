// Hashes and random bytes: digests against OpenSSL, the Init/Done life cycle, errors, and the
// random-byte functions.
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/crypto/kxCryptRandom.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include "kxOpenSslPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

TkxByteArray Bytes(const std::string& S) { return TkxByteArray(S.begin(), S.end()); }

TkxByteArray Pattern(size_t Size) {
  TkxByteArray data(Size);
  for (size_t i = 0; i < Size; ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return data;
}

TEST(CryptHash, DigestsMatchOpenSsl) {
  struct {
    const char* Name;
    std::unique_ptr<TkxHash> Hash;
    const char* OpenSslName;
    int32_t Size;
  } hashes[] = {{"md5", std::make_unique<TkxMd5>(), "MD5", 16},
                {"sha1", std::make_unique<TkxSha1>(), "SHA1", 20}};
  for (auto& h : hashes) {
    SCOPED_TRACE(h.Name);
    h.Hash->Init();
    EXPECT_EQ(h.Hash->GetHashSize(), h.Size);
    for (size_t size : {size_t{0}, size_t{1}, size_t{55}, size_t{64}, size_t{65}, size_t{100000}}) {
      TkxByteArray data = Pattern(size);
      h.Hash->Update(data);
      EXPECT_EQ(h.Hash->Done(), test::OpenSslDigest(h.OpenSslName, data)) << size;
    }
    // In pieces, with an index into the buffer.
    TkxByteArray data = Pattern(1000);
    h.Hash->Update(data.data(), 0, 10);
    h.Hash->Update(data.data(), 10, 990);
    EXPECT_EQ(h.Hash->Done(), test::OpenSslDigest(h.OpenSslName, data));
  }
}

TEST(CryptHash, PublishedVectors) {
  // RFC 1321 and FIPS 180-1 examples.
  TkxMd5 md5;
  md5.Init();
  md5.Update(std::string("abc"));
  EXPECT_EQ(BytesToHex(md5.Done()), "900150983CD24FB0D6963F7D28E17F72");
  TkxSha1 sha1;
  sha1.Init();
  sha1.Update(std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  EXPECT_EQ(BytesToHex(sha1.Done()), "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
}

TEST(CryptHash, DoneLeavesTheHashReady) {
  TkxSha1 sha1;
  sha1.Init();
  TkxByteArray empty = test::OpenSslDigest("SHA1", {});
  EXPECT_EQ(sha1.Done(), empty);
  EXPECT_EQ(sha1.Done(), empty);
  // Init discards what was added.
  sha1.Update(std::string("discarded"));
  sha1.Init();
  sha1.Update(std::string("abc"));
  EXPECT_EQ(sha1.Done(), test::OpenSslDigest("SHA1", Bytes("abc")));
}

TEST(CryptHash, UseBeforeInitRaises) {
  TkxSha1 updateFirst;
  EXPECT_THROW(updateFirst.Update(std::string("abc")), EkxCryptError);
  TkxMd5 doneFirst;
  EXPECT_THROW(doneFirst.Done(), EkxCryptError);
  TkxMd5 md5;
  md5.Init();
  EXPECT_THROW(md5.Update(nullptr, 0, 5), EkxCryptError);
  EXPECT_THROW(md5.Update("abc", -1, 2), EkxCryptError);
}

// A hash whose provider or algorithm is wrong fails in Init and holds nothing afterwards.
class TBadHash : public TkxCryptApiHash {
 public:
  TBadHash(ALG_ID Algorithm, const char* Csp) : FAlgorithm(Algorithm), FCsp(Csp) {}
  ALG_ID GetHashAlgorithm() override { return FAlgorithm; }
  std::string GetCSP() override { return FCsp; }
  DWORD GetProviderType() override { return PROV_RSA_FULL; }

 private:
  ALG_ID FAlgorithm;
  std::string FCsp;
};

TEST(CryptHash, InitFailuresNameTheCall) {
  TBadHash badProvider(CALG_SHA1, "No Such Provider");
  try {
    badProvider.Init();
    FAIL() << "no error";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), "CryptAcquireContext"));
    EXPECT_LT(e.ErrorCode(), 0);  // an NTE_ code: high bit set
  }
  TBadHash badAlgorithm(0x1234, "");
  try {
    badAlgorithm.Init();
    FAIL() << "no error";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), "CryptCreateHash"));
    EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), NTE_BAD_ALGID);
  }
  EXPECT_THROW(badAlgorithm.Update(std::string("x")), EkxCryptError);
}

// A hash whose provider can be changed between computations.
class TSwitchingHash : public TkxCryptApiHash {
 public:
  ALG_ID GetHashAlgorithm() override { return CALG_SHA1; }
  std::string GetCSP() override { return Csp; }
  DWORD GetProviderType() override { return Type; }
  std::string Csp = MS_DEF_PROV_A;
  DWORD Type = PROV_RSA_FULL;
};

// The provider context kept between computations is the one asked for at each Init: a changed
// name or type is acquired afresh (and fails when the provider does not answer to it).
TEST(CryptHash, EachInitUsesTheProviderAskedFor) {
  const TkxByteArray abc = test::OpenSslDigest("SHA1", Bytes("abc"));
  TSwitchingHash hash;
  hash.Init();
  hash.Update(std::string("abc"));
  EXPECT_EQ(hash.Done(), abc);
  struct {
    const char* Csp;
    DWORD Type;
    uint32_t Error;  // 0: the provider answers
  } const steps[] = {
      {MS_DEF_PROV_A, PROV_RSA_AES, NTE_PROV_TYPE_NO_MATCH},
      {MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0},
      {"No Such Provider", PROV_RSA_AES, NTE_KEYSET_NOT_DEF},
      {"  ", PROV_RSA_FULL, 0},  // blank: the type's default provider
      {"", PROV_RSA_AES, 0},
      {MS_DEF_PROV_A, PROV_RSA_FULL, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.Csp) + " / " + std::to_string(step.Type));
    hash.Csp = step.Csp;
    hash.Type = step.Type;
    if (step.Error) {
      try {
        hash.Init();
        FAIL() << "no error";
      } catch (const EkxCryptError& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), step.Error);
        EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), "CryptAcquireContext"));
      }
      EXPECT_THROW(hash.Update(std::string("x")),
                   EkxCryptError);  // nothing held after a failed Init
      continue;
    }
    hash.Init();
    hash.Update(std::string("abc"));
    EXPECT_EQ(hash.Done(), abc);
  }
}

TEST(CryptHash, Md5HexString) {
  EXPECT_EQ(GetMd5HexString(""), "");
  EXPECT_EQ(GetMd5HexString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // RFC 2617's example: H(A1) for "Mufasa:testrealm@host.com:Circle Of Life".
  EXPECT_EQ(GetMd5HexString("Mufasa:testrealm@host.com:Circle Of Life"),
            "939e7578ed9e3c518a452acee763bce9");
  // Native text is UTF-8.
  EXPECT_EQ(GetMd5HexString("\xC3\xA4"),
            LowerCase(BytesToHex(test::OpenSslDigest("MD5", {0xC3, 0xA4}))));
}

TEST(CryptRandom, CountsProvidersAndFreshness) {
  std::vector<TkxByteArray> seen;
  for (int i = 0; i < 8; ++i) {
    TkxByteArray bytes = GenerateRandomBytes(16, "", 24);  // empty name: base provider, type 1
    EXPECT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), bytes), 0) << i;
    seen.push_back(bytes);
  }
  EXPECT_EQ(GenerateRandomBytes(0, "", 1).size(), 0u);
  EXPECT_EQ(GenerateRandomBytes(33, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES).size(), 33u);

  TkxCryptData data(4);
  FillRandomBytes(data, 64, "", 0);
  EXPECT_EQ(data.Size(), 64);
  TkxByteArray before = data.ToBytes();
  FillRandomBytes(data, 64, MS_DEF_PROV_A, PROV_RSA_FULL);
  EXPECT_NE(data.ToBytes(), before);

  EXPECT_THROW(GenerateRandomBytes(-1, "", 1), EkxCryptError);
  try {
    GenerateRandomBytes(16, "No Such Provider", 1);
    FAIL() << "no error";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), "CryptAcquireContext"));
  }
}

}  // namespace
}  // namespace kx
