// XML encryption of one piece of content: the encrypted-data objects that encrypt and decrypt
// bytes with a session key (AES through the crypto provider, CBC padding done here), their
// registry, and the list of decrypted pieces a document decryption splices back in.
#pragma once

#include <kxsoap/crypto/kxCryptTypes.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kx {

class TkxXmlSecurityConfig;

namespace kxalg {
inline constexpr const char* Aes256Cbc = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";
inline constexpr const char* Aes128Cbc = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
inline constexpr const char* Aes192Cbc = "http://www.w3.org/2001/04/xmlenc#aes192-cbc";
inline constexpr const char* Aes128Gcm = "http://www.w3.org/2009/xmlenc11#aes128-gcm";
inline constexpr const char* Aes192Gcm = "http://www.w3.org/2009/xmlenc11#aes192-gcm";
inline constexpr const char* Aes256Gcm = "http://www.w3.org/2009/xmlenc11#aes256-gcm";
}  // namespace kxalg

class TkxXmlEncryptedData;

// An encrypted-data class of the registry: its name and its constructor.
struct TkxXmlEncryptedDataClass {
  std::string ClassName;
  std::function<std::unique_ptr<TkxXmlEncryptedData>(const TkxXmlSecurityConfig&)> Create;
};

// Encrypts or decrypts one piece of content with the algorithm of EncryptionMethod. Data holds
// the plaintext before Encrypt and after Decrypt.
class TkxXmlEncryptedData {
 public:
  explicit TkxXmlEncryptedData(const TkxXmlSecurityConfig& Config);
  TkxXmlEncryptedData(const TkxXmlEncryptedData&) = delete;
  TkxXmlEncryptedData& operator=(const TkxXmlEncryptedData&) = delete;
  virtual ~TkxXmlEncryptedData();

  // The Base64 cipher value of Data (freed afterwards).
  virtual std::string Encrypt(const TkxCryptData* SessionKey) = 0;
  // Decrypts a Base64 cipher value into Data, tagged with CharSet.
  virtual void Decrypt(const std::string& CipherValue, const TkxCryptData* SessionKey,
                       const std::string& CharSet) = 0;
  virtual int32_t GetBlockSize() = 0;
  // The key size of the block cipher EncryptionMethod names exactly (algorithm table), or 0.
  virtual int32_t GetKeySize();
  virtual bool IsSupportedMethod(const std::string& Method) = 0;
  // Empties EncryptionMethod and frees Data.
  virtual void Clear();
  // A new random key of GetKeySize bytes.
  virtual std::unique_ptr<TkxCryptData> GenerateKey() = 0;

  // Encrypts the bytes of Text in CharSet. @throws EkxSoapMessageError "The specified SOAP data
  // is empty" (-45) for an empty text.
  std::string EncryptText(const std::string& Text, const TkxCryptData* SessionKey,
                          const std::string& CharSet);
  // Padding by the configuration's PaddingMode to a multiple of the block size, and its
  // removal. @throws EkxSoapMessageError -42 when padding fails, -41 when the padding found
  // is not valid.
  std::unique_ptr<TkxCryptData> AddPadding(const TkxCryptData& Data);
  void RemovePadding(TkxCryptData& Data);

  // The first registered class that supports Method, with EncryptionMethod set.
  // @throws EkxSoapMessageError "The encryption method is not supported" (-43).
  static std::unique_ptr<TkxXmlEncryptedData> CreateForMethod(const std::string& Method,
                                                              const TkxXmlSecurityConfig& Config);
  static void RegisterEncryptedDataClass(TkxXmlEncryptedDataClass Class);
  static std::vector<TkxXmlEncryptedDataClass> RegisteredEncryptedDataClasses();

  const TkxXmlSecurityConfig& Config() const { return FConfig; }
  const std::string& EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(const std::string& Value) { FEncryptionMethod = Value; }
  TkxCryptData* Data() const { return FData.get(); }
  // Takes ownership; the previous data is freed.
  void SetData(std::unique_ptr<TkxCryptData> Value) { FData = std::move(Value); }

 private:
  std::string FEncryptionMethod;
  std::unique_ptr<TkxCryptData> FData;
  const TkxXmlSecurityConfig& FConfig;
};

// AES-128/192/256 in CBC mode (xmlenc#aesN-cbc: the random IV before the ciphertext, padded)
// or in GCM (xenc11#aesN-gcm: a random 96-bit IV, the ciphertext and the 128-bit tag, no
// padding). Methods are known by their exact URIs.
class TkxXmlEncryptedDataAES : public TkxXmlEncryptedData {
 public:
  using TkxXmlEncryptedData::TkxXmlEncryptedData;

  // @throws EkxSoapMessageError -43 for a method this class does not support, -45 without
  // data, -47 for a session key of the wrong size; EkxCryptError from the provider.
  std::string Encrypt(const TkxCryptData* SessionKey) override;
  // @throws EkxSoapMessageError -43 for a method this class does not support, -45 for an empty
  // cipher value, -41 for one shorter than an IV and a block (GCM: an IV and a tag), with
  // invalid padding or (GCM) whose tag does not match, -47 for a key of the wrong size.
  void Decrypt(const std::string& CipherValue, const TkxCryptData* SessionKey,
               const std::string& CharSet) override;
  int32_t GetBlockSize() override { return 16; }
  // The method's key size, 0 for a method this class does not support.
  int32_t GetKeySize() override;
  // True for the URIs of AES-128/192/256 in CBC mode and in GCM.
  bool IsSupportedMethod(const std::string& Method) override;
  std::unique_ptr<TkxCryptData> GenerateKey() override;
  // A new random IV of GetIVSize bytes.
  virtual std::unique_ptr<TkxCryptData> GenerateIV();
  // 12 bytes in GCM, one block otherwise.
  int32_t GetIVSize();

  // The provider algorithm of the method (CALG_AES for a method this class does not support).
  ALG_ID GetAlgorithmId();
  // The CRYPT_MODE_* of the method (CRYPT_MODE_GCM for GCM), or 0.
  DWORD GetChainingMode();

 protected:
  // Imports a raw key into Provider as a simple key blob under the context's key-exchange key.
  static HCRYPTKEY ImportSessionKey(HCRYPTPROV Provider, ALG_ID Algorithm, const TkxCryptData& Key);
};

// The decrypted pieces of one document decryption: the placeholder text that stands for each
// piece in the serialized document and the object holding its plaintext (owned).
class TkxXmlEncryptedDataList {
 public:
  TkxXmlEncryptedDataList() = default;
  TkxXmlEncryptedDataList(const TkxXmlEncryptedDataList&) = delete;
  TkxXmlEncryptedDataList& operator=(const TkxXmlEncryptedDataList&) = delete;
  ~TkxXmlEncryptedDataList();

  void Add(std::string Placeholder, std::unique_ptr<TkxXmlEncryptedData> Data);
  // Frees the data objects from the last to the first.
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Placeholder(int Index) const;
  TkxXmlEncryptedData& Data(int Index) const;

 private:
  std::vector<std::pair<std::string, std::unique_ptr<TkxXmlEncryptedData>>> FItems;
};

// The class reference of an encrypted-data class T.
template <class T>
TkxXmlEncryptedDataClass EncryptedDataClassOf() {
  return {ClassNameOf(typeid(T)),
          [](const TkxXmlSecurityConfig& Config) -> std::unique_ptr<TkxXmlEncryptedData> {
            return std::make_unique<T>(Config);
          }};
}

}  // namespace kx
