// The XML security configuration: the Id attribute name, the crypto provider, padding and
// signature byte order, the carriage-return switch, the hash and cipher name tables (persisted
// with the settings; which URIs work is the algorithm table's matter, kxXmlAlgorithms), and the
// namespace prefixes written.
#pragma once

#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kx {

class TFiler;

// The namespace URIs of the default prefix table.
namespace kxns {
inline constexpr const char* Soap12Envelope = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* Soap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* XmlDsig = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* WsseExtension =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* WsseUtility =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* Addressing = "http://www.w3.org/2005/08/addressing";
inline constexpr const char* XmlEnc = "http://www.w3.org/2001/04/xmlenc#";
inline constexpr const char* Wsse11Extension =
    "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd";
inline constexpr const char* ExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
}  // namespace kxns

enum TkxPaddingMode : int { pmNone, pmZeros, pmPKCS7, pmANSIX923, pmISO10126 };
enum TkxSignatureStyle : int { ssDotNet, ssJava };

// An algorithm known by a name that occurs in its URIs ("sha1") and its CryptoAPI ALG_ID.
class TkxXmlSecurityAlgorithm : public TCollectionItem {
 public:
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  int32_t Identifier() const { return FIdentifier; }
  void SetIdentifier(int32_t Value);

 private:
  std::string FName;
  int32_t FIdentifier = 0;
};

// A content encryption algorithm: an algorithm with its key length in bytes.
class TkxXmlEncryptionAlgorithm : public TkxXmlSecurityAlgorithm {
 public:
  // Copies Name and Identifier, and KeySize when Source is an encryption algorithm too.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  int32_t KeySize() const { return FKeySize; }
  void SetKeySize(int32_t Value);

 private:
  int32_t FKeySize = 0;
};

// An ordered algorithm table; item order is lookup order.
class TkxXmlSecurityAlgorithmList : public TCollection {
 public:
  explicit TkxXmlSecurityAlgorithmList(TPersistent* Owner = nullptr);

  TkxXmlSecurityAlgorithm* Items(int Index) const;
  TkxXmlSecurityAlgorithm* AddAlgorithm(const std::string& Name, int32_t Identifier);
  // The first item, in list order, whose non-empty Name occurs in Text (case-sensitive), so
  // ".../xmldsig#rsa-sha1" finds "sha1"; nullptr when none does.
  TkxXmlSecurityAlgorithm* FindAlgorithm(const std::string& Text) const;
  // The Identifier of FindAlgorithm's item, or 0.
  int32_t GetAlgorithmIdentifier(const std::string& Text) const;

 protected:
  TkxXmlSecurityAlgorithmList(TPersistent* Owner, TCollectionItemFactory ItemFactory);
};

// An ordered table of content encryption algorithms.
class TkxXmlEncryptionAlgorithmList : public TkxXmlSecurityAlgorithmList {
 public:
  explicit TkxXmlEncryptionAlgorithmList(TPersistent* Owner = nullptr);

  TkxXmlEncryptionAlgorithm* Items(int Index) const;
  using TkxXmlSecurityAlgorithmList::AddAlgorithm;
  TkxXmlEncryptionAlgorithm* AddAlgorithm(const std::string& Name, int32_t Identifier,
                                          int32_t KeySize);
  TkxXmlEncryptionAlgorithm* FindAlgorithm(const std::string& Text) const;
};

// A namespace URI with the prefix written for it.
class TkxSoapNameSpace : public TCollectionItem {
 public:
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  const std::string& Prefix() const { return FPrefix; }
  void SetPrefix(const std::string& Value);
  const std::string& NameSpace() const { return FNameSpace; }
  void SetNameSpace(const std::string& Value);

 private:
  std::string FPrefix;
  std::string FNameSpace;
};

// An ordered prefix table looked up by namespace URI.
class TkxSoapNameSpaceList : public TTypedCollection<TkxSoapNameSpace> {
 public:
  explicit TkxSoapNameSpaceList(TPersistent* Owner = nullptr);

  // The list's own persisted property (ExtractNamespacePattern). An owner stores the list under
  // one name twice: as an object property (this) and as a collection property (the items).
  void DefineProperties(TFiler& Filer) override;

  TkxSoapNameSpace* AddNameSpace(const std::string& Prefix, const std::string& NameSpace);
  // The first item whose NameSpace equals the text exactly, or nullptr.
  TkxSoapNameSpace* FindNameSpace(const std::string& NameSpace) const;
  // The Prefix of FindNameSpace's item, or "" (names are then written without prefix).
  std::string GetPrefix(const std::string& NameSpace) const;

  // A regular expression for xmlns: declarations; kept for stored settings, read by no operation.
  const std::string& ExtractNamespacePattern() const { return FExtractNamespacePattern; }
  void SetExtractNamespacePattern(const std::string& Value);

  static const char* const DefaultExtractNamespacePattern;

 private:
  std::string FExtractNamespacePattern;
};

// The persisted security configuration owned by a SOAP message and handed to every XML
// security object. Effective changes of its scalar properties fire OnChange; changes inside its
// lists do not.
class TkxXmlSecurityConfig : public TPersistent {
 public:
  // Builds the defaults (Id, ISO 10126 padding, provider type 1, Java byte order, CR encoding
  // on, the md2/md5/sha1 and aes256/192/128 tables, nine namespaces) without firing OnChange.
  explicit TkxXmlSecurityConfig(TPersistent* Owner = nullptr);
  ~TkxXmlSecurityConfig() override;

  // From another configuration: IdName, PaddingMode, ProviderType, CSP and both algorithm
  // tables, without OnChange; SignatureStyle, Namespaces and EnableCrlfEncoding stay as they are.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;
  TPersistent* GetOwner() const override { return FOwner; }

  const std::string& IdName() const { return FIdName; }
  void SetIdName(const std::string& Value);
  TkxPaddingMode PaddingMode() const { return FPaddingMode; }
  void SetPaddingMode(TkxPaddingMode Value);
  const std::string& CSP() const { return FCSP; }
  void SetCSP(const std::string& Value);
  int32_t ProviderType() const { return FProviderType; }
  void SetProviderType(int32_t Value);
  TkxSignatureStyle SignatureStyle() const { return FSignatureStyle; }
  void SetSignatureStyle(TkxSignatureStyle Value);
  bool EnableCrlfEncoding() const { return FEnableCrlfEncoding; }
  void SetEnableCrlfEncoding(bool Value);

  // The owned tables; the setters copy the given list's items into them (no OnChange).
  TkxXmlSecurityAlgorithmList& HashAlgorithms() const { return *FHashAlgorithms; }
  void SetHashAlgorithms(const TkxXmlSecurityAlgorithmList& Value);
  TkxXmlEncryptionAlgorithmList& CryptAlgorithms() const { return *FCryptAlgorithms; }
  void SetCryptAlgorithms(const TkxXmlEncryptionAlgorithmList& Value);
  TkxSoapNameSpaceList& Namespaces() const { return *FNamespaces; }
  void SetNamespaces(const TkxSoapNameSpaceList& Value);

  // The provider name for CryptAcquireContext: nullptr when CSP is empty after trimming, else
  // the untrimmed CSP, valid until CSP changes.
  const char* GetProviderName() const;

  std::function<void(TkxXmlSecurityConfig& Sender)> OnChange;

 protected:
  // Fires OnChange with this configuration when a handler is set.
  virtual void Changed();
  // Add the default algorithm tables and the default namespace table.
  virtual void InitAlgorithms();
  virtual void InitNamespaces();

 private:
  TPersistent* FOwner;
  std::string FIdName = "Id";
  TkxPaddingMode FPaddingMode = pmISO10126;
  std::string FCSP;
  int32_t FProviderType = 1;
  TkxSignatureStyle FSignatureStyle = ssJava;
  bool FEnableCrlfEncoding = true;
  std::unique_ptr<TkxXmlSecurityAlgorithmList> FHashAlgorithms;
  std::unique_ptr<TkxXmlEncryptionAlgorithmList> FCryptAlgorithms;
  std::unique_ptr<TkxSoapNameSpaceList> FNamespaces;
};

}  // namespace kx
