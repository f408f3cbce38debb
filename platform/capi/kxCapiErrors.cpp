// Message table of the crypto provider library: a text for every error code it sets.
#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <cstring>

namespace kx::capi {

namespace {

struct MessageEntry {
  DWORD Code;
  const char* Text;
};

// Texts end with a full stop and CR LF, as the entries of a system message table do.
constexpr MessageEntry kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available to complete the operation.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_INVALID_PASSWORD, "The specified network password is not correct.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported by the provider.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {E_INVALIDARG, "One or more arguments are invalid.\r\n"},
    {NTE_BAD_UID, "Bad UID.\r\n"},
    {NTE_BAD_HASH, "Bad hash.\r\n"},
    {NTE_BAD_KEY, "Bad key.\r\n"},
    {NTE_BAD_LEN, "Bad length.\r\n"},
    {NTE_BAD_DATA, "Bad data.\r\n"},
    {NTE_BAD_SIGNATURE, "Invalid signature.\r\n"},
    {NTE_BAD_VER, "Bad version of provider.\r\n"},
    {NTE_BAD_ALGID, "Invalid algorithm specified.\r\n"},
    {NTE_BAD_FLAGS, "Invalid flags specified.\r\n"},
    {NTE_BAD_TYPE, "Invalid type specified.\r\n"},
    {NTE_BAD_KEY_STATE, "Key not valid for use in specified state.\r\n"},
    {NTE_BAD_HASH_STATE, "Hash not valid for use in specified state.\r\n"},
    {NTE_NO_KEY, "Key does not exist.\r\n"},
    {NTE_NO_MEMORY, "Insufficient memory available for the operation.\r\n"},
    {NTE_EXISTS, "Object already exists.\r\n"},
    {NTE_BAD_PUBLIC_KEY, "The public key does not match the private key.\r\n"},
    {NTE_BAD_KEYSET, "Keyset does not exist.\r\n"},
    {NTE_PROV_TYPE_NOT_DEF, "Provider type not defined.\r\n"},
    {NTE_KEYSET_NOT_DEF, "The requested provider does not exist.\r\n"},
    {NTE_PROV_TYPE_NO_MATCH, "Provider type does not match the provider.\r\n"},
    {NTE_FAIL, "An internal error occurred.\r\n"},
    {CRYPT_E_BAD_ENCODE, "An error occurred during encode or decode operation.\r\n"},
    {CRYPT_E_NOT_FOUND, "Cannot find object or property.\r\n"},
    {CRYPT_E_EXISTS, "The object or property already exists.\r\n"},
    {CRYPT_E_NO_KEY_PROPERTY, "The certificate has no private key property.\r\n"},
    {CRYPT_E_ASN1_CORRUPT, "ASN1 corrupted data.\r\n"},
    {CRYPT_E_ASN1_BADTAG, "ASN1 bad tag value met.\r\n"},
};

}  // namespace

extern "C" {

KXCAPI_API DWORD KxCapiGetErrorText(DWORD dwCode, char* pszBuffer, DWORD cchBuffer) {
  for (const auto& m : kMessages) {
    if (m.Code != dwCode) continue;
    size_t len = std::strlen(m.Text);
    if (!pszBuffer || cchBuffer == 0) return static_cast<DWORD>(len);
    if (len >= cchBuffer) {
      len = cchBuffer - 1;
      // Never leave half of a multi-byte character (the texts are ASCII today; stay safe).
      while (len > 0 && (static_cast<uint8_t>(m.Text[len]) & 0xC0) == 0x80) --len;
    }
    std::memcpy(pszBuffer, m.Text, len);
    pszBuffer[len] = '\0';
    return static_cast<DWORD>(len);
  }
  if (pszBuffer && cchBuffer) pszBuffer[0] = '\0';
  return 0;
}

}  // extern "C"

}  // namespace kx::capi
