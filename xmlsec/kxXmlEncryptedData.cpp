// Encrypted data: padding, AES encryption and decryption (CBC and GCM) through the crypto
// provider with a session key imported as a simple key blob, and the list of decrypted pieces.
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptRandom.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xmlsec/detail/kxXmlCryptHandles.h>
#include <kxsoap/xmlsec/detail/kxXmlRegistries.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <cstring>
#include <optional>
#include <vector>

namespace kx {

namespace {

int32_t SizeOf(const TkxCryptData* Data) { return Data ? Data->Size() : 0; }

// A verify-only context of the configured provider, or of the AES provider when none is named.
void AcquireAesContext(const TkxXmlSecurityConfig& Config,
                       xmlsecdetail::TProviderHandle& Provider) {
  const char* name = Config.GetProviderName();
  DWORD type = static_cast<DWORD>(Config.ProviderType());
  if (!name) {
    name = MS_ENH_RSA_AES_PROV_A;
    type = PROV_RSA_AES;
  }
  if (!kx::CryptAcquireContextA(Provider.Out(), nullptr, name, type, CRYPT_VERIFYCONTEXT))
    RaiseLastCryptError("CryptAcquireContext");
}

void SetKeyParam(HCRYPTKEY Key, DWORD Param, const BYTE* Value) {
  if (!kx::CryptSetKeyParam(Key, Param, Value, 0)) RaiseLastCryptError("CryptSetKeyParam");
}

// A content encryption method: its row of the algorithm table (every block cipher there is AES)
// and the provider's algorithm and chaining mode for it.
struct TAesMethod {
  ALG_ID Algorithm;
  DWORD Mode;
  int32_t KeySize;
  int32_t IvSize;
  int32_t TagSize;
};

std::optional<TAesMethod> FindAesMethod(const std::string& Uri) {
  const TkxXmlAlgorithm* row = FindSupportedXmlAlgorithm(Uri, TkxAlgorithmKind::akBlockCipher);
  if (!row) return std::nullopt;
  const ALG_ID algorithm = row->KeySize == 16   ? CALG_AES_128
                           : row->KeySize == 24 ? CALG_AES_192
                                                : CALG_AES_256;
  const DWORD mode = row->Mode == TkxAlgorithmMode::amGcm ? CRYPT_MODE_GCM : CRYPT_MODE_CBC;
  return TAesMethod{algorithm, mode, row->KeySize, row->IvSize, row->TagSize};
}

TAesMethod AesMethod(const std::string& Uri) {
  const std::optional<TAesMethod> m = FindAesMethod(Uri);
  if (!m) Raise(soap_err::EncryptionMethodNotSupported);
  return *m;
}

}  // namespace

// ---- TkxXmlEncryptedData

TkxXmlEncryptedData::TkxXmlEncryptedData(const TkxXmlSecurityConfig& Config) : FConfig(Config) {}

TkxXmlEncryptedData::~TkxXmlEncryptedData() = default;

int32_t TkxXmlEncryptedData::GetKeySize() {
  const TkxXmlAlgorithm* row =
      FindSupportedXmlAlgorithm(FEncryptionMethod, TkxAlgorithmKind::akBlockCipher);
  return row ? row->KeySize : 0;
}

void TkxXmlEncryptedData::Clear() {
  FEncryptionMethod.clear();
  FData.reset();
}

std::string TkxXmlEncryptedData::EncryptText(const std::string& Text,
                                             const TkxCryptData* SessionKey,
                                             const std::string& CharSet) {
  if (Text.empty()) Raise(soap_err::DataEmpty);
  auto data = std::make_unique<TkxCryptData>(CharSet);
  data->FromText(Text);
  FData = std::move(data);
  return Encrypt(SessionKey);
}

std::unique_ptr<TkxCryptData> TkxXmlEncryptedData::AddPadding(const TkxCryptData& Data) {
  const int32_t block = GetBlockSize();
  if (block <= 0) Raise(soap_err::InvalidBlockSize);
  const int32_t size = Data.Size();
  const int32_t pad = block - size % block;  // 1 to block
  int32_t added = 0;
  switch (FConfig.PaddingMode()) {
    case pmNone:
      if (size % block != 0) Raise(soap_err::EncryptFailed);
      break;
    case pmZeros:
      added = pad == block ? 0 : pad;
      break;
    case pmPKCS7:
    case pmANSIX923:
    case pmISO10126:
      added = pad;
      break;
    default:
      Raise(soap_err::EncryptFailed);
  }
  auto padded = std::make_unique<TkxCryptData>(Data.CharSet());
  padded->Allocate(size + added);  // zero-filled
  if (size > 0) std::memcpy(padded->Memory(), Data.Memory(), static_cast<size_t>(size));
  uint8_t* tail = padded->Memory() + size;
  switch (FConfig.PaddingMode()) {
    case pmPKCS7:
      std::memset(tail, pad, static_cast<size_t>(pad));
      break;
    case pmANSIX923:
      tail[pad - 1] = static_cast<uint8_t>(pad);
      break;
    case pmISO10126:
      if (pad > 1) {
        const TkxByteArray random =
            GenerateRandomBytes(pad - 1, FConfig.CSP(), FConfig.ProviderType());
        std::memcpy(tail, random.data(), random.size());
      }
      tail[pad - 1] = static_cast<uint8_t>(pad);
      break;
    default:
      break;
  }
  return padded;
}

void TkxXmlEncryptedData::RemovePadding(TkxCryptData& Data) {
  const TkxPaddingMode mode = FConfig.PaddingMode();
  if (mode == pmNone || mode == pmZeros) return;
  const int32_t block = GetBlockSize();
  const int32_t size = Data.Size();
  if ((mode != pmPKCS7 && mode != pmANSIX923 && mode != pmISO10126) || size <= 0)
    Raise(soap_err::DecryptFailed);
  const uint8_t* bytes = Data.Memory();
  const int32_t n = bytes[size - 1];
  if (n == 0 || n > block || n > size) Raise(soap_err::DecryptFailed);
  for (int32_t i = size - n; i < size - 1; ++i) {
    if ((mode == pmPKCS7 && bytes[i] != n) || (mode == pmANSIX923 && bytes[i] != 0))
      Raise(soap_err::DecryptFailed);
  }
  Data.Truncate(size - n);
}

std::unique_ptr<TkxXmlEncryptedData> TkxXmlEncryptedData::CreateForMethod(
    const std::string& Method, const TkxXmlSecurityConfig& Config) {
  for (const TkxXmlEncryptedDataClass& cls : xmlsecdetail::EncryptedDataClasses()) {
    std::unique_ptr<TkxXmlEncryptedData> data = cls.Create(Config);
    if (data->IsSupportedMethod(Method)) {
      data->SetEncryptionMethod(Method);
      return data;
    }
  }
  Raise(soap_err::EncryptionMethodNotSupported);
}

void TkxXmlEncryptedData::RegisterEncryptedDataClass(TkxXmlEncryptedDataClass Class) {
  xmlsecdetail::EncryptedDataClasses();  // the built-in classes come first
  xmlsecdetail::EncryptedDataRegistry().Append(std::move(Class));
}

std::vector<TkxXmlEncryptedDataClass> TkxXmlEncryptedData::RegisteredEncryptedDataClasses() {
  return xmlsecdetail::EncryptedDataClasses();
}

// ---- TkxXmlEncryptedDataAES

bool TkxXmlEncryptedDataAES::IsSupportedMethod(const std::string& Method) {
  return FindAesMethod(Method).has_value();
}

int32_t TkxXmlEncryptedDataAES::GetKeySize() {
  const std::optional<TAesMethod> m = FindAesMethod(EncryptionMethod());
  return m ? m->KeySize : 0;
}

ALG_ID TkxXmlEncryptedDataAES::GetAlgorithmId() {
  const std::optional<TAesMethod> m = FindAesMethod(EncryptionMethod());
  return m ? m->Algorithm : CALG_AES;
}

DWORD TkxXmlEncryptedDataAES::GetChainingMode() {
  const std::optional<TAesMethod> m = FindAesMethod(EncryptionMethod());
  return m ? m->Mode : 0;
}

int32_t TkxXmlEncryptedDataAES::GetIVSize() {
  const std::optional<TAesMethod> m = FindAesMethod(EncryptionMethod());
  return m ? m->IvSize : GetBlockSize();
}

std::unique_ptr<TkxCryptData> TkxXmlEncryptedDataAES::GenerateKey() {
  const int32_t size = GetKeySize();
  if (size <= 0) Raise(soap_err::FormatError);
  auto key = std::make_unique<TkxCryptData>();
  FillRandomBytes(*key, size, Config().CSP(), Config().ProviderType());
  return key;
}

std::unique_ptr<TkxCryptData> TkxXmlEncryptedDataAES::GenerateIV() {
  const int32_t size = GetIVSize();
  if (size <= 0) Raise(soap_err::InvalidBlockSize);
  auto iv = std::make_unique<TkxCryptData>();
  FillRandomBytes(*iv, size, Config().CSP(), Config().ProviderType());
  return iv;
}

HCRYPTKEY TkxXmlEncryptedDataAES::ImportSessionKey(HCRYPTPROV Provider, ALG_ID Algorithm,
                                                   const TkxCryptData& Key) {
  xmlsecdetail::TKeyHandle exchange;
  if (!kx::CryptGetUserKey(Provider, AT_KEYEXCHANGE, exchange.Out())) {
    if (GetLastCryptError() != NTE_NO_KEY ||
        !kx::CryptGenKey(Provider, AT_KEYEXCHANGE, 0x04000000u, exchange.Out()))
      RaiseLastCryptError("CryptGetUserKey");
  }
  DWORD length = static_cast<DWORD>(Key.Size());
  if (!kx::CryptEncrypt(exchange.Get(), 0, TRUE, 0, nullptr, &length, 0))
    RaiseLastCryptError("CryptEncrypt");
  std::vector<BYTE> blob(length + 12, 0);
  blob[0] = SIMPLEBLOB;
  blob[1] = CUR_BLOB_VERSION;
  for (int i = 0; i < 4; ++i) blob[4 + i] = static_cast<BYTE>(Algorithm >> (8 * i));
  ALG_ID exchangeAlgorithm = 0;
  DWORD algorithmLength = sizeof(exchangeAlgorithm);
  if (!kx::CryptGetKeyParam(exchange.Get(), KP_ALGID, reinterpret_cast<BYTE*>(&exchangeAlgorithm),
                            &algorithmLength, 0))
    RaiseLastCryptError("CryptGetKeyParam");
  for (int i = 0; i < 4; ++i) blob[8 + i] = static_cast<BYTE>(exchangeAlgorithm >> (8 * i));
  if (Key.Size() > 0) std::memcpy(blob.data() + 12, Key.Memory(), static_cast<size_t>(Key.Size()));
  DWORD dataLength = static_cast<DWORD>(Key.Size());
  if (!kx::CryptEncrypt(exchange.Get(), 0, TRUE, 0, blob.data() + 12, &dataLength, length))
    RaiseLastCryptError("CryptEncrypt");
  HCRYPTKEY key = 0;
  if (!kx::CryptImportKey(Provider, blob.data(), static_cast<DWORD>(blob.size()), exchange.Get(), 0,
                          &key))
    RaiseLastCryptError("CryptImportKey");
  return key;
}

std::string TkxXmlEncryptedDataAES::Encrypt(const TkxCryptData* SessionKey) {
  const TAesMethod method = AesMethod(EncryptionMethod());
  if (!Data() || Data()->Size() == 0) Raise(soap_err::DataEmpty);
  if (!IsSupportedMethod(EncryptionMethod())) Raise(soap_err::EncryptionMethodNotSupported);
  xmlsecdetail::TProviderHandle provider;
  AcquireAesContext(Config(), provider);
  if (GetKeySize() != SizeOf(SessionKey)) Raise(soap_err::InvalidKeySize);
  xmlsecdetail::TKeyHandle key;
  *key.Out() = ImportSessionKey(provider.Get(), method.Algorithm, *SessionKey);
  SetKeyParam(key.Get(), KP_MODE, reinterpret_cast<const BYTE*>(&method.Mode));
  const std::unique_ptr<TkxCryptData> iv = GenerateIV();
  SetKeyParam(key.Get(), KP_IV, iv->Memory());

  TMemoryStream cipher;
  cipher.WriteBuffer(iv->Memory(), iv->Size());
  if (method.Mode == CRYPT_MODE_GCM) {
    // One final call: the provider appends the tag.
    const DWORD size = static_cast<DWORD>(Data()->Size());
    std::vector<BYTE> buffer(static_cast<size_t>(size) + static_cast<size_t>(method.TagSize));
    std::memcpy(buffer.data(), Data()->Memory(), size);
    DWORD length = size;
    if (!kx::CryptEncrypt(key.Get(), 0, TRUE, 0, buffer.data(), &length,
                          static_cast<DWORD>(buffer.size())))
      RaiseLastCryptError("CryptEncrypt");
    cipher.WriteBuffer(buffer.data(), length);
  } else {
    SetData(AddPadding(*Data()));
    DWORD length = static_cast<DWORD>(Data()->Size());
    if (!kx::CryptEncrypt(key.Get(), 0, FALSE, 0, Data()->Memory(), &length, length))
      RaiseLastCryptError("CryptEncrypt");
    cipher.WriteBuffer(Data()->Memory(), length);
  }
  cipher.SetPosition(0);
  SetData(nullptr);
  return TkxEncoder::EncodeStreamWithMethod(cipher, cmBase64);
}

void TkxXmlEncryptedDataAES::Decrypt(const std::string& CipherValue, const TkxCryptData* SessionKey,
                                     const std::string& CharSet) {
  const TAesMethod method = AesMethod(EncryptionMethod());
  const bool gcm = method.Mode == CRYPT_MODE_GCM;
  if (CipherValue.empty()) Raise(soap_err::DataEmpty);
  if (!IsSupportedMethod(EncryptionMethod())) Raise(soap_err::EncryptionMethodNotSupported);
  TMemoryStream decoded;
  TkxEncoder::DecodeTextToStream(CipherValue, decoded, cmBase64);
  const int32_t ivSize = GetIVSize();
  // An IV and at least one byte of ciphertext (GCM: an IV and a tag): anything shorter cannot
  // be decrypted.
  if (decoded.Size() < ivSize + (gcm ? method.TagSize : 1)) Raise(soap_err::DecryptFailed);
  auto iv = std::make_unique<TkxCryptData>(ivSize);
  std::memcpy(iv->Memory(), decoded.Memory(), static_cast<size_t>(ivSize));
  auto data = std::make_unique<TkxCryptData>(CharSet);
  data->Allocate(static_cast<int32_t>(decoded.Size() - ivSize));
  std::memcpy(data->Memory(), decoded.Memory() + ivSize, static_cast<size_t>(data->Size()));
  SetData(std::move(data));

  xmlsecdetail::TProviderHandle provider;
  AcquireAesContext(Config(), provider);
  if (GetKeySize() != SizeOf(SessionKey)) Raise(soap_err::InvalidKeySize);
  xmlsecdetail::TKeyHandle key;
  *key.Out() = ImportSessionKey(provider.Get(), method.Algorithm, *SessionKey);
  SetKeyParam(key.Get(), KP_MODE, reinterpret_cast<const BYTE*>(&method.Mode));
  SetKeyParam(key.Get(), KP_IV, iv->Memory());
  DWORD length = static_cast<DWORD>(Data()->Size());
  if (!kx::CryptDecrypt(key.Get(), 0, gcm ? TRUE : FALSE, 0, Data()->Memory(), &length)) {
    // A tag that does not match is a failed decryption like a padding that is not valid.
    if (gcm && GetLastCryptError() == NTE_BAD_DATA) {
      SetData(nullptr);
      Raise(soap_err::DecryptFailed);
    }
    RaiseLastCryptError("CryptDecrypt");
  }
  Data()->Truncate(static_cast<int32_t>(length));
  if (!gcm) RemovePadding(*Data());
}

// ---- TkxXmlEncryptedDataList

TkxXmlEncryptedDataList::~TkxXmlEncryptedDataList() { Clear(); }

void TkxXmlEncryptedDataList::Add(std::string Placeholder,
                                  std::unique_ptr<TkxXmlEncryptedData> Data) {
  FItems.emplace_back(std::move(Placeholder), std::move(Data));
}

void TkxXmlEncryptedDataList::Clear() {
  while (!FItems.empty()) FItems.pop_back();
}

const std::string& TkxXmlEncryptedDataList::Placeholder(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(rtl_err::ListIndexError, Index);
  return FItems[static_cast<size_t>(Index)].first;
}

TkxXmlEncryptedData& TkxXmlEncryptedDataList::Data(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(rtl_err::ListIndexError, Index);
  return *FItems[static_cast<size_t>(Index)].second;
}

}  // namespace kx
