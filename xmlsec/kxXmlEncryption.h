// XML encryption of document parts: the references that name what to encrypt, and the
// encrypted key that holds the session key, transports it with RSA (through the key-exchange
// library), replaces referenced elements or their content by xenc:EncryptedData and turns
// EncryptedData back into plaintext.
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kx {

class TkxXmlSecurityConfig;

namespace kxalg {
inline constexpr const char* EncryptionTypeContent = "http://www.w3.org/2001/04/xmlenc#Content";
inline constexpr const char* EncryptionTypeElement = "http://www.w3.org/2001/04/xmlenc#Element";
inline constexpr const char* RsaOaepMgf1p = "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p";
inline constexpr const char* Rsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
inline constexpr const char* RsaOaep = "http://www.w3.org/2009/xmlenc11#rsa-oaep";
inline constexpr const char* XmlEnc11 = "http://www.w3.org/2009/xmlenc11#";
inline constexpr const char* Mgf1Sha1 = "http://www.w3.org/2009/xmlenc11#mgf1sha1";
inline constexpr const char* Mgf1Sha224 = "http://www.w3.org/2009/xmlenc11#mgf1sha224";
inline constexpr const char* Mgf1Sha256 = "http://www.w3.org/2009/xmlenc11#mgf1sha256";
inline constexpr const char* Mgf1Sha384 = "http://www.w3.org/2009/xmlenc11#mgf1sha384";
inline constexpr const char* Mgf1Sha512 = "http://www.w3.org/2009/xmlenc11#mgf1sha512";
}  // namespace kxalg

// One part to encrypt or decrypt: the element (URI), the EncryptedData that stands for it
// (EncryptedDataURI), the content algorithm and whether only the content (Type "...#Content")
// or the whole element is encrypted.
class TkxXmlEncryptReference : public TCollectionItem {
 public:
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  const std::string& EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(const std::string& Value);
  const std::string& URI() const { return FURI; }
  void SetURI(const std::string& Value);
  const std::string& EncryptedDataURI() const { return FEncryptedDataURI; }
  void SetEncryptedDataURI(const std::string& Value);
  const std::string& EncryptionType() const { return FEncryptionType; }
  void SetEncryptionType(const std::string& Value);

 private:
  std::string FEncryptionMethod = kxalg::Aes256Cbc;
  std::string FURI;
  std::string FEncryptedDataURI;
  std::string FEncryptionType = kxalg::EncryptionTypeContent;
};

// The parts of one encrypted key; OnChange is its owner's change handler.
class TkxXmlEncryptReferenceList : public TTypedCollection<TkxXmlEncryptReference> {
 public:
  explicit TkxXmlEncryptReferenceList(TPersistent* Owner = nullptr);
  // Appends a reference with the defaults and, when given, its URI and EncryptedDataURI.
  TkxXmlEncryptReference* AddReference(const std::string& URI = std::string(),
                                       const std::string& EncryptedDataURI = std::string());
};

class TkxXmlEncryptedKey;

// An encrypted-key class of the registry: its name and its constructor.
struct TkxXmlEncryptedKeyClass {
  std::string ClassName;
  std::function<std::unique_ptr<TkxXmlEncryptedKey>(TkxXmlEncryptReferenceList&,
                                                    const TkxXmlSecurityConfig&)>
      Create;
};

// The session key of a message and the parts it encrypts. References and the configuration are
// borrowed; SessionKey and KeyInfo are owned.
class TkxXmlEncryptedKey {
 public:
  TkxXmlEncryptedKey(TkxXmlEncryptReferenceList& References, const TkxXmlSecurityConfig& Config);
  TkxXmlEncryptedKey(const TkxXmlEncryptedKey&) = delete;
  TkxXmlEncryptedKey& operator=(const TkxXmlEncryptedKey&) = delete;
  virtual ~TkxXmlEncryptedKey();

  // Reads the xenc:EncryptedKey child of Parent (Id, method and its OAEP parameters, cipher
  // value, the DataReference entries into References, the key info); true when this class
  // supports the method read.
  // @throws EkxSoapMessageError "SOAP message format error" (-11) without Parent, EncryptedKey
  // or ReferenceList.
  virtual bool LoadFromXml(const IXMLDOMNode& Parent);
  // @throws EkxSoapMessageError "Can not find the specified SOAP data" (-10).
  virtual IXMLDOMElement FindElementById(const std::string& URI, const IXMLDOMNode& Document);
  // Recovers SessionKey from CipherValue with the certificate's private key.
  virtual void DecryptKey(const TkxCertificate* Certificate, const std::string& StoreName,
                          TkxCertificateStoreLocation StoreLocation) = 0;
  // Transports SessionKey into CipherValue with the certificate's public key.
  virtual void EncryptKey(const TkxCertificate* Certificate, const std::string& StoreName,
                          TkxCertificateStoreLocation StoreLocation) = 0;
  virtual bool IsSupportedMethod(const std::string& Method) = 0;
  // "#ED-" and 32 random upper-case hex digits.
  virtual std::string GenerateDataUri();
  // The serialized XML to encrypt for Reference: the element's children (taken out of it) for
  // content encryption, else the element itself; the namespaces it takes from the document are
  // declared on its top-level elements (IXMLDOMNode::xmlSelfContained).
  virtual std::string GetDataToEncrypt(const IXMLDOMNode& Element,
                                       const TkxXmlEncryptReference& Reference);
  // The serialized document with every referenced EncryptedData replaced by its plaintext,
  // each exactly where its EncryptedData was. The DOM keeps placeholders in their places.
  // @throws EkxSoapMessageError -41 for a plaintext that is not XML: a zero byte, bytes that are
  // not UTF-8 (for a UTF-8 CharSet), or text that is not well-formed content in its place.
  virtual std::string DecryptDocument(IXMLDOMDocument& Document, const std::string& CharSet);
  // Replaces every referenced element (or its content) by an xenc:EncryptedData, in place.
  virtual void EncryptDocument(IXMLDOMDocument& Document, const std::string& CharSet);
  // Empties Id, EncryptionMethod, its OAEP parameters and CipherValue, frees SessionKey and
  // KeyInfo, clears References.
  virtual void Clear();

  // All references must use one method. @throws EkxSoapMessageError -44 for different methods,
  // -43 for an empty one (or no references).
  void CheckReferences();
  // The key size of the references' method.
  int32_t GetKeySize();

  // The first registered class that supports Method, with EncryptionMethod set.
  // @throws EkxSoapMessageError "The encryption method is not supported" (-43).
  static std::unique_ptr<TkxXmlEncryptedKey> CreateForMethod(const std::string& Method,
                                                             TkxXmlEncryptReferenceList& References,
                                                             const TkxXmlSecurityConfig& Config);
  static void RegisterEncryptedKeyClass(TkxXmlEncryptedKeyClass Class);
  static std::vector<TkxXmlEncryptedKeyClass> RegisteredEncryptedKeyClasses();

  TkxXmlEncryptReferenceList& References() const { return FReferences; }
  const TkxXmlSecurityConfig& Config() const { return FConfig; }
  TkxCryptData* SessionKey() const { return FSessionKey.get(); }
  void SetSessionKey(std::unique_ptr<TkxCryptData> Value) { FSessionKey = std::move(Value); }
  const std::string& EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(const std::string& Value) { FEncryptionMethod = Value; }
  TkxXmlKeyInfo* KeyInfo() const { return FKeyInfo.get(); }
  void SetKeyInfo(std::unique_ptr<TkxXmlKeyInfo> Value) { FKeyInfo = std::move(Value); }
  const std::string& Id() const { return FId; }
  void SetId(const std::string& Value) { FId = Value; }
  const std::string& CipherValue() const { return FCipherValue; }
  void SetCipherValue(const std::string& Value) { FCipherValue = Value; }
  // The OAEP parameters of the key transport method: the ds:DigestMethod URI (empty: SHA-1),
  // the xenc11:MGF URI (empty: MGF1 with SHA-1) and the Base64 xenc:OAEPparams (empty: none).
  const std::string& OaepDigestMethod() const { return FOaepDigestMethod; }
  void SetOaepDigestMethod(const std::string& Value) { FOaepDigestMethod = Value; }
  const std::string& MgfMethod() const { return FMgfMethod; }
  void SetMgfMethod(const std::string& Value) { FMgfMethod = Value; }
  const std::string& OaepParams() const { return FOaepParams; }
  void SetOaepParams(const std::string& Value) { FOaepParams = Value; }
  // Appends xenc:EncryptionMethod with the method and, when set, its OAEP parameters.
  IXMLDOMElement WriteEncryptionMethod(const IXMLDOMNode& Parent) const;
  // The EncryptedKey element last read by LoadFromXml.
  const IXMLDOMNode& EncryptedKeyNode() const { return FEncryptedKeyNode; }

 protected:
  std::string XencName(const char* LocalName) const;

 private:
  void EncryptReference(const IXMLDOMDocument& Document, const TkxXmlEncryptReference& Reference,
                        const std::string& CharSet);
  std::string NewPlaceholderToken() const;

  TkxXmlEncryptReferenceList& FReferences;
  std::unique_ptr<TkxCryptData> FSessionKey;
  std::string FEncryptionMethod;
  std::unique_ptr<TkxXmlKeyInfo> FKeyInfo;
  std::string FId;
  const TkxXmlSecurityConfig& FConfig;
  std::string FCipherValue;
  std::string FOaepDigestMethod;
  std::string FMgfMethod;
  std::string FOaepParams;
  IXMLDOMNode FEncryptedKeyNode;
};

// RSA key transport: rsa-oaep-mgf1p (SHA-1 unless a DigestMethod names another digest, MGF1
// with SHA-1), xenc11#rsa-oaep (DigestMethod and MGF, SHA-1 when absent), both with the
// OAEPparams label when present, and PKCS #1 v1.5 (rsa-1_5). Methods are known by exact URIs.
class TkxXmlEncryptedKeyRSA : public TkxXmlEncryptedKey {
 public:
  using TkxXmlEncryptedKey::TkxXmlEncryptedKey;

  // @throws EkxSoapMessageError -1 without certificate, -11 without CipherValue, -43 for a
  // method, digest or MGF this class does not support (or OAEP parameters with rsa-1_5), -41
  // when the key-exchange library fails.
  void DecryptKey(const TkxCertificate* Certificate, const std::string& StoreName,
                  TkxCertificateStoreLocation StoreLocation) override;
  // @throws EkxSoapMessageError -1 without certificate, -43 as DecryptKey, -47 without a
  // session key of the method's size, -42 when the key-exchange library fails.
  void EncryptKey(const TkxCertificate* Certificate, const std::string& StoreName,
                  TkxCertificateStoreLocation StoreLocation) override;
  // True for rsa-oaep-mgf1p, xenc11#rsa-oaep and rsa-1_5.
  bool IsSupportedMethod(const std::string& Method) override;
  bool UsesOaep() const;
};

// The class reference of an encrypted-key class T.
template <class T>
TkxXmlEncryptedKeyClass EncryptedKeyClassOf() {
  return {ClassNameOf(typeid(T)),
          [](TkxXmlEncryptReferenceList& References,
             const TkxXmlSecurityConfig& Config) -> std::unique_ptr<TkxXmlEncryptedKey> {
            return std::make_unique<T>(References, Config);
          }};
}

}  // namespace kx
