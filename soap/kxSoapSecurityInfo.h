// Persisted descriptions of the XML security objects a SOAP message uses: the key parameters
// applied to key-info objects, the signature descriptions of a message and the description of
// its transported encryption key. Each description makes the live object of the XML security
// unit when an operation needs one, and can be filled back from such an object.
#pragma once

#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace kx {

class TkxSoapMessage;
class TkxSoapSecurityInfo;

// The values applied to every key-info object a security info creates. Changes of ID,
// SecurityTokenReferenceID, BinarySecurityTokenID and X509DataIncludeFlags notify the owning
// info; X509DataIncludeCertificateChain is a plain setting.
class TkxSoapSecurityKeyParameters : public TPersistent {
 public:
  explicit TkxSoapSecurityKeyParameters(TkxSoapSecurityInfo* Owner = nullptr);

  // From other key parameters: all five values; otherwise the standard copy (which fails).
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;
  TPersistent* GetOwner() const override;

  // Empties the three ids; the X.509 data settings stay.
  void Clear();
  // Reads the ids back from a key info (the token id from an X.509 token key info's TokenURI).
  void AssignFromKeyInfo(const TkxXmlKeyInfo& KeyInfo);
  // Writes the ids into a key info. An X.509 token key info gets TokenURI "#" and
  // BinarySecurityTokenID, which is generated (and kept) when empty; an X.509 data key info gets
  // the include settings.
  void ApplyToKeyInfo(const TkxXmlSecurityConfig& Config, TkxXmlKeyInfo& KeyInfo);
  // "X509-" and 32 upper-case hex digits of 16 random bytes.
  static std::string GenerateTokenId(const TkxXmlSecurityConfig& Config);

  const std::string& ID() const { return FID; }
  void SetID(const std::string& Value);
  const std::string& SecurityTokenReferenceID() const { return FSecurityTokenReferenceID; }
  void SetSecurityTokenReferenceID(const std::string& Value);
  const std::string& BinarySecurityTokenID() const { return FBinarySecurityTokenID; }
  void SetBinarySecurityTokenID(const std::string& Value);
  TkxXmlX509DataIncludeFlags X509DataIncludeFlags() const { return FX509DataIncludeFlags; }
  void SetX509DataIncludeFlags(TkxXmlX509DataIncludeFlags Value);
  bool X509DataIncludeCertificateChain() const { return FX509DataIncludeCertificateChain; }
  void SetX509DataIncludeCertificateChain(bool Value) { FX509DataIncludeCertificateChain = Value; }

 private:
  void Changed();

  TkxSoapSecurityInfo* FOwner;
  std::string FID;
  std::string FSecurityTokenReferenceID;
  std::string FBinarySecurityTokenID;
  TkxXmlX509DataIncludeFlags FX509DataIncludeFlags = IncludeFlag(ifX509IssuerSerial);
  bool FX509DataIncludeCertificateChain = false;
};

// The common base of the security descriptions: the produced element's ID, the class name of
// the key-info object to create ("" for none) and the key parameters applied to it.
class TkxSoapSecurityInfo : public TCollectionItem {
 public:
  TkxSoapSecurityInfo();
  ~TkxSoapSecurityInfo() override;

  // From another security info: KeyClassName, ID and KeyParameters (subclasses add theirs).
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  // The change notification of the collection item.
  virtual void Changed();
  // KeyClassName "", ID "", key parameter ids cleared; subclasses set their own defaults.
  virtual void SetDefaults();
  // KeyClassName and key parameters from a key info; none leaves only KeyClassName "".
  virtual void AssignKeyInfo(const TkxXmlKeyInfo* KeyInfo);
  // A new key-info object of KeyClassName with the key parameters applied; nullptr for an empty
  // KeyClassName. @throws EkxSoapMessageError "The key class type is not registered" (-52).
  virtual std::unique_ptr<TkxXmlKeyInfo> CreateKeyInfo(const TkxXmlSecurityConfig& Config);
  // The registered key-info class named exactly KeyClassName.
  // @throws EkxSoapMessageError "The key class type is not registered" (-52).
  TkxXmlKeyInfoClass FindKeyInfoClass() const;

  const std::string& ID() const { return FID; }
  void SetID(const std::string& Value);
  const std::string& KeyClassName() const { return FKeyClassName; }
  void SetKeyClassName(const std::string& Value);
  TkxSoapSecurityKeyParameters& KeyParameters() const { return *FKeyParameters; }
  // Copies the values of Value.
  void SetKeyParameters(const TkxSoapSecurityKeyParameters& Value);

 protected:
  // The KeyClassName a writer leaves out (the class's default).
  virtual std::string DefaultKeyClassName() const { return std::string(); }

 private:
  std::string FID;
  std::string FKeyClassName;
  std::unique_ptr<TkxSoapSecurityKeyParameters> FKeyParameters;
};

// The description of one XML signature: methods, the references to sign and the key info.
class TkxSoapSignatureInfo : public TkxSoapSecurityInfo {
 public:
  TkxSoapSignatureInfo();
  ~TkxSoapSignatureInfo() override;

  // From a signature info also the methods and a copy of the references.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;
  // Exclusive canonicalization, RSA-SHA1, no references, the X.509 token key class.
  void SetDefaults() override;

  // Fills this description from a signature object (SetDefaults first).
  virtual void AssignSignature(const TkxXmlSignature& Signature);
  // A new signature object for SignatureMethod over References, with ID, canonicalization and a
  // new key info. @throws EkxSoapMessageError -48 for an unsupported method, -52 for an
  // unregistered key class.
  virtual std::unique_ptr<TkxXmlSignature> CreateSignature(const TkxXmlSecurityConfig& Config);

  const std::string& CanonicalizationMethod() const { return FCanonicalizationMethod; }
  void SetCanonicalizationMethod(const std::string& Value);
  const std::string& CanonicalizationParameters() const { return FCanonicalizationParameters; }
  void SetCanonicalizationParameters(const std::string& Value);
  const std::string& SignatureMethod() const { return FSignatureMethod; }
  void SetSignatureMethod(const std::string& Value);
  TkxXmlSignReferenceList& References() const { return *FReferences; }
  // Copies the items of Value.
  void SetReferences(const TkxXmlSignReferenceList& Value);

 protected:
  std::string DefaultKeyClassName() const override;

 private:
  std::string FCanonicalizationMethod;
  std::string FCanonicalizationParameters;
  std::string FSignatureMethod;
  std::unique_ptr<TkxXmlSignReferenceList> FReferences;
};

// The description of the transported content-encryption key: key transport method, the parts
// to encrypt and the key info. Stand-alone as a message's EncryptedKey, it belongs to that
// message (Owner), which gives its persisted properties their path.
class TkxSoapEncryptedKeyInfo : public TkxSoapSecurityInfo {
 public:
  TkxSoapEncryptedKeyInfo();
  // Stand-alone for a message; TMessage is the message class (complete where this is called).
  template <class TMessage>
  requires(std::is_convertible_v<TMessage*, TkxSoapMessage*>&& std::is_convertible_v<
           TMessage*, TPersistent*>) explicit TkxSoapEncryptedKeyInfo(TMessage* Owner)
      : TkxSoapEncryptedKeyInfo() {
    FOwner = Owner;
    FOwnerObject = Owner;
  }
  ~TkxSoapEncryptedKeyInfo() override;

  // From an encrypted-key info also the method, its OAEP parameters and a copy of the
  // references.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;
  // The collection when in one, else the owning message.
  TPersistent* GetOwner() const override;
  // The item's notification, then OnChange.
  void Changed() override;
  // RSA-OAEP key transport with SHA-1, no references, the subject key identifier key class.
  void SetDefaults() override;

  // Fills this description from an encrypted-key object (SetDefaults first).
  virtual void AssignEncryptedKey(const TkxXmlEncryptedKey& EncryptedKey);
  // A new encrypted-key object for EncryptionMethod over References, with ID, method, OAEP
  // parameters and a new key info. @throws EkxSoapMessageError -43 for an unsupported method, -52
  // for an unregistered key class.
  virtual std::unique_ptr<TkxXmlEncryptedKey> CreateEncryptedKey(
      TkxXmlEncryptReferenceList& References, const TkxXmlSecurityConfig& Config);

  // The key transport method (rsa-oaep-mgf1p by default).
  const std::string& EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(const std::string& Value);
  // Its OAEP parameters: the ds:DigestMethod URI (empty: SHA-1), the xenc11:MGF URI (empty:
  // MGF1 with SHA-1, the only one rsa-oaep-mgf1p allows) and the Base64 label (empty: none).
  const std::string& OaepDigestMethod() const { return FOaepDigestMethod; }
  void SetOaepDigestMethod(const std::string& Value);
  const std::string& MgfMethod() const { return FMgfMethod; }
  void SetMgfMethod(const std::string& Value);
  const std::string& OaepParams() const { return FOaepParams; }
  void SetOaepParams(const std::string& Value);
  TkxXmlEncryptReferenceList& References() const { return *FReferences; }
  // Copies the items of Value.
  void SetReferences(const TkxXmlEncryptReferenceList& Value);
  TkxSoapMessage* Owner() const { return FOwner; }

  std::function<void(TkxSoapEncryptedKeyInfo& Sender)> OnChange;

 protected:
  std::string DefaultKeyClassName() const override;

 private:
  std::string FEncryptionMethod;
  std::string FOaepDigestMethod;
  std::string FMgfMethod;
  std::string FOaepParams;
  std::unique_ptr<TkxXmlEncryptReferenceList> FReferences;
  TkxSoapMessage* FOwner = nullptr;
  TPersistent* FOwnerObject = nullptr;  // the same message, as the persisted tree's owner
};

// The signature descriptions of a message, in signing order; OnChange is the message's change
// notification.
class TkxSoapSignatureList : public TTypedCollection<TkxSoapSignatureInfo> {
 public:
  explicit TkxSoapSignatureList(TPersistent* Owner = nullptr);
};

}  // namespace kx
