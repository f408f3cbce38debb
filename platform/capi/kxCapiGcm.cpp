// AES in Galois/Counter Mode for CryptEncrypt and CryptDecrypt (CRYPT_MODE_GCM, this provider's
// extension of the chaining modes): a stream of any length with no padding, the 128-bit tag
// appended by the final encryption and checked by the final decryption.
#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <openssl/crypto.h>

#include <cstring>

namespace kx::capi {

namespace {

bool UpdateInPlace(Key& key, uint8_t* data, size_t n) {
  if (n == 0) return true;
  if (n > INT32_MAX) return false;
  int outl = 0;
  return EVP_CipherUpdate(key.Cipher.get(), data, &outl, data, static_cast<int>(n)) == 1 &&
         static_cast<size_t>(outl) == n;
}

}  // namespace

BOOL GcmEncrypt(Key& key, HCRYPTHASH hHash, BOOL Final, BYTE* pbData, DWORD* pdwDataLen,
                DWORD dwBufLen) {
  // A GCM IV encrypts one message only: a second message under the same key and IV would give
  // away both plaintexts' difference and the authentication key.
  if (key.State == GcmIvSpent) return Fail(NTE_BAD_DATA);
  const size_t n = *pdwDataLen;
  const size_t total = Final ? n + GcmTagSize : n;
  if (total > UINT32_MAX) return Fail(NTE_BAD_LEN);
  if (!pbData || dwBufLen < total) {
    *pdwDataLen = static_cast<DWORD>(total);
    return pbData ? Fail(ERROR_MORE_DATA) : TRUE;
  }
  if (hHash) {
    if (DWORD err = HashAppend(hHash, pbData, n)) return Fail(err);
  }
  if (!StartCipher(key, 1)) return Fail(NTE_BAD_KEY);
  if (!UpdateInPlace(key, pbData, n)) {
    key.State = 0;
    return Fail(NTE_FAIL);
  }
  if (Final) {
    int outl = 0;
    if (EVP_CipherFinal_ex(key.Cipher.get(), pbData + n, &outl) != 1 || outl != 0 ||
        EVP_CIPHER_CTX_ctrl(key.Cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(GcmTagSize),
                            pbData + n) != 1) {
      key.State = 0;
      return Fail(NTE_FAIL);
    }
    key.State = GcmIvSpent;
  }
  *pdwDataLen = static_cast<DWORD>(total);
  return TRUE;
}

BOOL GcmDecrypt(Key& key, HCRYPTHASH hHash, BOOL Final, BYTE* pbData, DWORD* pdwDataLen) {
  const size_t n = *pdwDataLen;
  if (Final && n < GcmTagSize) return Fail(NTE_BAD_DATA);
  if (n && !pbData) return Fail(ERROR_INVALID_PARAMETER);
  const size_t body = Final ? n - GcmTagSize : n;
  if (!StartCipher(key, 2)) return Fail(NTE_BAD_KEY);
  if (!UpdateInPlace(key, pbData, body)) {
    key.State = 0;
    return Fail(NTE_FAIL);
  }
  if (Final) {
    key.State = 0;
    uint8_t tag[GcmTagSize];
    std::memcpy(tag, pbData + body, GcmTagSize);
    int outl = 0;
    if (EVP_CIPHER_CTX_ctrl(key.Cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(GcmTagSize),
                            tag) != 1 ||
        EVP_CipherFinal_ex(key.Cipher.get(), pbData + body, &outl) != 1 || outl != 0) {
      // Plaintext that failed authentication is never handed out.
      OPENSSL_cleanse(pbData, n);
      return Fail(NTE_BAD_DATA);
    }
  }
  if (hHash) {
    if (DWORD err = HashAppend(hHash, pbData, body)) return Fail(err);
  }
  *pdwDataLen = static_cast<DWORD>(body);
  return TRUE;
}

}  // namespace kx::capi
