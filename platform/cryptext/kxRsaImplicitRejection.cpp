// Constant-time removal of PKCS #1 v1.5 encryption padding with implicit rejection, for
// OpenSSL 3.0, which decrypts with RSA_NO_PADDING here because its own PKCS #1 v1.5 path reports
// bad padding as an error (the Bleichenbacher oracle).
#include <kxsoap/platform/cryptext/kxRsaImplicitRejection.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kx::cryptext {

namespace {

constexpr char kLabel[] = "kx rsa pkcs1 implicit rejection";

// All ones when a is zero, else zero; no branch on the value.
inline uint32_t IsZeroMask(uint32_t a) {
  uint32_t m = 0u - ((~a & (a - 1)) >> 31);
  __asm__("" : "+r"(m));  // keep the compiler from turning the masks back into branches
  return m;
}
inline uint32_t EqualMask(uint32_t a, uint32_t b) { return IsZeroMask(a ^ b); }

// Key of the rejection function: SHA-256 of the private key's DER encoding.
bool DerivationKey(EVP_PKEY* key, uint8_t kdk[32]) {
  unsigned char* der = nullptr;
  const int len = i2d_PrivateKey(key, &der);
  if (len <= 0) return false;
  const bool ok =
      EVP_Digest(der, static_cast<size_t>(len), kdk, nullptr, EVP_sha256(), nullptr) == 1;
  OPENSSL_clear_free(der, static_cast<size_t>(len));
  return ok;
}

// HMAC-SHA-256(kdk, label || counter || ciphertext), block by block, for `n` bytes.
bool RejectionBytes(const uint8_t kdk[32], const uint8_t* c, size_t cLen, uint8_t* out, size_t n) {
  std::vector<uint8_t> msg(sizeof kLabel - 1 + 4 + cLen);
  std::memcpy(msg.data(), kLabel, sizeof kLabel - 1);
  std::memcpy(msg.data() + sizeof kLabel - 1 + 4, c, cLen);
  for (uint32_t block = 0; n > 0; ++block) {
    uint8_t* ctr = msg.data() + sizeof kLabel - 1;
    ctr[0] = static_cast<uint8_t>(block >> 24);
    ctr[1] = static_cast<uint8_t>(block >> 16);
    ctr[2] = static_cast<uint8_t>(block >> 8);
    ctr[3] = static_cast<uint8_t>(block);
    uint8_t mac[32];
    size_t macLen = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, kdk, 32, msg.data(), msg.size(),
                   mac, sizeof mac, &macLen) ||
        macLen != sizeof mac) {
      return false;
    }
    const size_t take = n < sizeof mac ? n : sizeof mac;
    std::memcpy(out, mac, take);
    out += take;
    n -= take;
  }
  return true;
}

}  // namespace

size_t DecryptPkcs1ImplicitRejection(EVP_PKEY* key, const uint8_t* in, size_t inLen, uint8_t* out,
                                     size_t expected) {
  const int size = EVP_PKEY_get_size(key);
  if (size <= 0 || inLen != static_cast<size_t>(size)) return 0;
  const size_t k = inLen;
  if (expected == 0 || expected + 11 > k) return 0;

  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  std::vector<uint8_t> em(k);
  size_t emLen = k;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), em.data(), &emLen, in, inLen) != 1 || emLen != k) {
    OPENSSL_cleanse(em.data(), em.size());
    return 0;
  }
  uint8_t kdk[32];
  std::vector<uint8_t> synthetic(expected);
  if (!DerivationKey(key, kdk) || !RejectionBytes(kdk, in, inLen, synthetic.data(), expected)) {
    OPENSSL_cleanse(kdk, sizeof kdk);
    OPENSSL_cleanse(em.data(), em.size());
    return 0;
  }
  OPENSSL_cleanse(kdk, sizeof kdk);

  // EM = 00 || 02 || PS (at least 8 non-zero bytes) || 00 || M. With the length of M fixed by
  // the caller, the separator's place is known: every check below runs over the same bytes
  // whatever the plaintext is.
  const size_t sep = k - expected - 1;
  uint32_t good = EqualMask(em[0], 0) & EqualMask(em[1], 2) & EqualMask(em[sep], 0);
  for (size_t i = 2; i < sep; ++i) good &= ~IsZeroMask(em[i]);
  const auto mask = static_cast<uint8_t>(good);
  for (size_t i = 0; i < expected; ++i) {
    out[i] = static_cast<uint8_t>((em[sep + 1 + i] & mask) |
                                  (synthetic[i] & static_cast<uint8_t>(~mask)));
  }
  OPENSSL_cleanse(em.data(), em.size());
  OPENSSL_cleanse(synthetic.data(), synthetic.size());
  return expected;
}

}  // namespace kx::cryptext
