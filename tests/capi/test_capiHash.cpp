// Provider contexts, hashes (against RFC 1319 and OpenSSL), random bytes and the message table.
#include "capi_test_util.h"

#include <cstring>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

struct ProviderCase {
  const char* Label;
  const char* Name;
  DWORD Type;
  DWORD Error;  // 0: accepted
};
constexpr ProviderCase kProviders[] = {
    {"base by name", MS_DEF_PROV_A, PROV_RSA_FULL, 0},
    {"aes by name", MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0},
    {"name in other case", "microsoft base cryptographic provider v1.0", PROV_RSA_FULL, 0},
    {"default of type 1", nullptr, PROV_RSA_FULL, 0},
    {"default of type 24", "", PROV_RSA_AES, 0},
    {"type of another provider", MS_DEF_PROV_A, PROV_RSA_AES, NTE_PROV_TYPE_NO_MATCH},
    {"unknown name", "No Such Provider", PROV_RSA_FULL, NTE_KEYSET_NOT_DEF},
    {"unknown type", nullptr, 99, NTE_PROV_TYPE_NOT_DEF},
};

TEST(CapiProvider, AcquireByNameAndType) {
  for (const auto& c : kProviders) {
    SCOPED_TRACE(c.Label);
    HCRYPTPROV h = 0;
    const BOOL ok = CryptAcquireContextA(&h, nullptr, c.Name, c.Type, CRYPT_VERIFYCONTEXT);
    if (c.Error == 0) {
      ASSERT_TRUE(ok);
      EXPECT_TRUE(CryptReleaseContext(h, 0));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(KxCapiGetLastError(), c.Error);
    }
  }
}

TEST(CapiProvider, ContainersAndHandles) {
  HCRYPTPROV h = 0;
  // Without the verify-only flag a container must exist, or be made with CRYPT_NEWKEYSET.
  EXPECT_FALSE(CryptAcquireContextA(&h, "kx-test-none", nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_KEYSET);
  ASSERT_TRUE(CryptAcquireContextA(&h, "kx-test-new", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  Prov made(h);
  HCRYPTPROV again = 0;
  EXPECT_FALSE(
      CryptAcquireContextA(&again, "kx-test-new", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  EXPECT_EQ(KxCapiGetLastError(), NTE_EXISTS);
  ASSERT_TRUE(CryptAcquireContextA(&again, "kx-test-new", nullptr, PROV_RSA_FULL, 0));
  Prov opened(again);
  EXPECT_FALSE(CryptAcquireContextA(&h, nullptr, nullptr, PROV_RSA_FULL, 0x4000));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_FLAGS);

  // A released handle is gone; a hash handle is no provider handle.
  HCRYPTPROV v = VerifyContext();
  ASSERT_NE(v, 0u);
  Hash hash;
  ASSERT_TRUE(CryptCreateHash(v, CALG_SHA1, 0, 0, &hash.h));
  EXPECT_FALSE(CryptGenRandom(hash.h, 4, reinterpret_cast<BYTE*>(&h)));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_UID);
  EXPECT_TRUE(CryptReleaseContext(v, 0));
  EXPECT_FALSE(CryptReleaseContext(v, 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_UID);
  // The hash made before the release still works.
  EXPECT_TRUE(CryptHashData(hash.h, reinterpret_cast<const BYTE*>("x"), 1, 0));
}

Bytes Digest(HCRYPTPROV prov, ALG_ID alg, const std::vector<std::string>& pieces) {
  Hash h;
  EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h.h));
  for (const auto& p : pieces) {
    EXPECT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>(p.data()),
                              static_cast<DWORD>(p.size()), 0));
  }
  DWORD size = 0, len = sizeof size;
  EXPECT_TRUE(CryptGetHashParam(h.h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &len, 0));
  Bytes value(size);
  len = size;
  EXPECT_TRUE(CryptGetHashParam(h.h, HP_HASHVAL, value.data(), &len, 0));
  EXPECT_EQ(len, size);
  return value;
}

// RFC 1319, appendix A.5.
struct Md2Vector {
  const char* Input;
  const char* Digest;
};
constexpr Md2Vector kMd2[] = {
    {"", "8350e5a3e24c153df2275c9f80692773"},
    {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "da33def2a42df13975352846c30338cd"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "d5976f79d83d3a0dc9806c3c66f3efd8"},
};

TEST(CapiHash, Md2MatchesRfc1319) {
  Prov p(VerifyContext());
  for (const auto& v : kMd2) {
    SCOPED_TRACE(v.Input);
    EXPECT_EQ(Hex(Digest(p.h, CALG_MD2, {v.Input})), v.Digest);
    // The same bytes in pieces that straddle the 16-byte blocks.
    const std::string s = v.Input;
    EXPECT_EQ(Hex(Digest(p.h, CALG_MD2, {s.substr(0, 7), s.substr(std::min<size_t>(7, s.size()))})),
              v.Digest);
  }
}

TEST(CapiHash, DigestsMatchOpenSsl) {
  struct Alg {
    ALG_ID Id;
    const char* Name;
  };
  constexpr Alg kAlgs[] = {{CALG_MD5, "MD5"},        {CALG_SHA1, "SHA1"},
                           {CALG_SHA_224, "SHA224"}, {CALG_SHA_256, "SHA256"},
                           {CALG_SHA_384, "SHA384"}, {CALG_SHA_512, "SHA512"}};
  const std::string big(100000, 'q');
  const std::vector<std::vector<std::string>> inputs = {
      {}, {"abc"}, {"ab", "", "c"}, {big, "tail"}};
  for (DWORD type : {PROV_RSA_FULL, PROV_RSA_AES}) {
    Prov p(VerifyContext(nullptr, type));
    for (const auto& a : kAlgs) {
      for (const auto& pieces : inputs) {
        SCOPED_TRACE(std::string(a.Name) + " pieces " + std::to_string(pieces.size()));
        std::string all;
        for (const auto& s : pieces) all += s;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        ASSERT_TRUE(
            EVP_Digest(all.data(), all.size(), md, &n, EVP_get_digestbyname(a.Name), nullptr));
        EXPECT_EQ(Hex(Digest(p.h, a.Id, pieces)), Hex(md, n));
      }
    }
  }
}

TEST(CapiHash, ParamsAndStates) {
  Prov p(VerifyContext());
  Hash h;
  ASSERT_TRUE(CryptCreateHash(p.h, CALG_SHA1, 0, 0, &h.h));
  DWORD alg = 0, len = sizeof alg;
  ASSERT_TRUE(CryptGetHashParam(h.h, HP_ALGID, reinterpret_cast<BYTE*>(&alg), &len, 0));
  EXPECT_EQ(alg, CALG_SHA1);
  // Size query, then a buffer that is too small.
  len = 0;
  ASSERT_TRUE(CryptGetHashParam(h.h, HP_HASHVAL, nullptr, &len, 0));
  EXPECT_EQ(len, 20u);
  BYTE small[8];
  len = sizeof small;
  EXPECT_FALSE(CryptGetHashParam(h.h, HP_HASHVAL, small, &len, 0));
  EXPECT_EQ(KxCapiGetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(len, 20u);
  // Neither query finished the hash; reading the value does, twice gives the same value.
  ASSERT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>("abc"), 3, 0));
  BYTE v1[20], v2[20];
  len = 20;
  ASSERT_TRUE(CryptGetHashParam(h.h, HP_HASHVAL, v1, &len, 0));
  len = 20;
  ASSERT_TRUE(CryptGetHashParam(h.h, HP_HASHVAL, v2, &len, 0));
  EXPECT_EQ(Hex(v1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(v1, 20), Hex(v2, 20));
  EXPECT_FALSE(CryptHashData(h.h, reinterpret_cast<const BYTE*>("d"), 1, 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_HASH_STATE);
  EXPECT_FALSE(CryptGetHashParam(h.h, 99, v1, &len, 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_TYPE);

  HCRYPTHASH bad = 0;
  EXPECT_FALSE(CryptCreateHash(p.h, 0, 0, 0, &bad));  // no algorithm: what an unknown URI maps to
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_ALGID);
  EXPECT_FALSE(CryptHashData(0x12345, reinterpret_cast<const BYTE*>("x"), 1, 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_HASH);
  EXPECT_TRUE(CryptDestroyHash(h.h));
  EXPECT_FALSE(CryptDestroyHash(h.h));
  h.h = 0;
}

TEST(CapiRandom, FillsTheBuffer) {
  Prov p(VerifyContext());
  BYTE a[32] = {}, b[32] = {};
  ASSERT_TRUE(CryptGenRandom(p.h, sizeof a, a));
  ASSERT_TRUE(CryptGenRandom(p.h, sizeof b, b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_TRUE(CryptGenRandom(p.h, 0, nullptr));
  EXPECT_FALSE(CryptGenRandom(p.h, 4, nullptr));
  EXPECT_EQ(KxCapiGetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CapiErrors, MessageTable) {
  char buf[256];
  DWORD n = KxCapiGetErrorText(NTE_BAD_SIGNATURE, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "Invalid signature.\r\n");
  EXPECT_EQ(KxCapiGetErrorText(ERROR_INVALID_PASSWORD, nullptr, 0),
            std::strlen("The specified network password is not correct.\r\n"));
  // Cut to the buffer, terminated.
  n = KxCapiGetErrorText(NTE_BAD_DATA, buf, 4);
  EXPECT_EQ(n, 3u);
  EXPECT_STREQ(buf, "Bad");
  // A code without text.
  EXPECT_EQ(KxCapiGetErrorText(0x12345678, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  // The last error belongs to the thread.
  KxCapiSetLastError(NTE_BAD_KEY);
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_KEY);
}

}  // namespace
