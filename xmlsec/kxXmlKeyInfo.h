// Key info and security tokens: the ds:KeyInfo element with its WS-Security
// SecurityTokenReference in the forms a receiver uses to find the signer's or recipient's
// certificate (thumbprint, subject key identifier, X.509 token, X.509 data, encrypted key), the
// binary security tokens of a Security header, and the registry of key-info classes.
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kx {

class TkxXmlSecurityConfig;
class TkxNameSpaceSymbTable;

// The WS-Security token URIs written and accepted by the key infos.
namespace kxwss {
inline constexpr const char* X509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
inline constexpr const char* Base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr const char* X509SubjectKeyIdentifier =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-x509-token-profile-1.0#X509SubjectKeyIdentifier";
// The thumbprint value types: the WS-Security 1.1 one is written; the two of the 1.1 drafts
// are still read.
inline constexpr const char* ThumbprintSHA1 =
    "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";
inline constexpr const char* X509ThumbprintSHA1 =
    "http://docs.oasis-open.org/wss/2005/xx/"
    "oasis-2005xx-wss-soap-message-security-1.1#X509ThumbprintSHA1";
inline constexpr const char* ThumbprintSHA1Draft =
    "http://docs.oasis-open.org/wss/2005/xx/"
    "oasis-2005xx-wss-soap-message-security-1.1#ThumbprintSHA1";
inline constexpr const char* EncryptedKeyTokenType =
    "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#EncryptedKey";
}  // namespace kxwss

// One wsse:BinarySecurityToken read from a Security element.
struct TkxBinarySecurityToken {
  std::string ValueType;
  std::string Id;
  std::string EncodingType;
  std::string Value;
};

class TkxXmlKeyInfo;

// A key-info class of the registry: its name and its constructor.
struct TkxXmlKeyInfoClass {
  std::string ClassName;
  std::function<std::unique_ptr<TkxXmlKeyInfo>(const TkxXmlSecurityConfig&)> Create;
};

// A key info: writes ds:KeyInfo with a wsse:SecurityTokenReference into a signature or an
// encrypted element, reads such an element back, and finds the certificate it refers to.
// Subclasses add the content of the SecurityTokenReference.
class TkxXmlKeyInfo {
 public:
  explicit TkxXmlKeyInfo(const TkxXmlSecurityConfig& Config);
  TkxXmlKeyInfo(const TkxXmlKeyInfo&) = delete;
  TkxXmlKeyInfo& operator=(const TkxXmlKeyInfo&) = delete;
  virtual ~TkxXmlKeyInfo();

  // True when KeyInfo has this class's form; the values are then loaded. Never raises for a
  // foreign form. The base reads Id and the SecurityTokenReference's utility Id.
  virtual bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security);
  // Appends ds:KeyInfo with its SecurityTokenReference to Parent and returns it.
  // @throws EkxSoapMessageError "SOAP message format error" (-11) without Parent.
  virtual IXMLDOMElement WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security);
  // Empties the values.
  virtual void Clear();
  // The certificate this key info refers to, found in the message's tokens or in Store (which
  // may be null); a new certificate owned by the caller, or nullptr.
  virtual std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore* Store) = 0;
  // Takes the values to write from Certificate.
  virtual void SetCertificate(const TkxCertificate& Certificate) = 0;

  // Reads the wsse:BinarySecurityToken children of Security into Tokens (none for an empty
  // handle), cleaning each value of carriage-return markers, spaces and underscores.
  void CollectTokens(const IXMLDOMNode& Security);

  // The name this object's class is registered under.
  std::string ClassName() const;

  const TkxXmlSecurityConfig& Config() const { return FConfig; }
  const std::string& Id() const { return FId; }
  void SetId(const std::string& Value) { FId = Value; }
  const std::string& SecurityTokenReferenceId() const { return FSecurityTokenReferenceId; }
  void SetSecurityTokenReferenceId(const std::string& Value) { FSecurityTokenReferenceId = Value; }
  const std::vector<TkxBinarySecurityToken>& Tokens() const { return FTokens; }
  // The namespaces in scope of the last written KeyInfo element; nullptr before a write.
  const TkxNameSpaceSymbTable* ScopeNamespaces() const { return FScopeNamespaces.get(); }

  // The first registered class whose ReadFrom accepts KeyInfo, loaded; nullptr when none does
  // or KeyInfo is an empty handle.
  static std::unique_ptr<TkxXmlKeyInfo> LoadKeyInfo(const IXMLDOMNode& KeyInfo,
                                                    const IXMLDOMNode& Security,
                                                    const TkxXmlSecurityConfig& Config);
  // Appends a class to the process-wide key-info registry (after the built-in classes).
  static void RegisterKeyInfo(TkxXmlKeyInfoClass Class);
  // The registered classes in registration order.
  static std::vector<TkxXmlKeyInfoClass> RegisteredKeyInfos();

 protected:
  // Declares Prefix on Element unless the scope namespaces hold an unwritten declaration of it.
  void DeclareIfMissing(const IXMLDOMNode& Element, const std::string& Prefix,
                        const std::string& NamespaceURI) const;
  // The SecurityTokenReference of the last WriteTo.
  const IXMLDOMElement& WrittenReference() const { return FWrittenReference; }
  // Prefixes and qualified names of the configuration.
  std::string Prefix(const char* NamespaceURI) const;
  std::string UtilityIdName() const;

 private:
  const TkxXmlSecurityConfig& FConfig;
  std::string FId;
  std::string FSecurityTokenReferenceId;
  std::vector<TkxBinarySecurityToken> FTokens;
  std::unique_ptr<TkxNameSpaceSymbTable> FScopeNamespaces;
  IXMLDOMElement FWrittenReference;
};

// A reference to the certificate by its SHA-1 thumbprint (wsse:KeyIdentifier).
class TkxXmlThumbprintKeyInfo : public TkxXmlKeyInfo {
 public:
  using TkxXmlKeyInfo::TkxXmlKeyInfo;

  bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) override;
  IXMLDOMElement WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security) override;
  void Clear() override;
  // The store's certificate with this thumbprint, else a token certificate with it (letter
  // case ignored).
  std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore* Store) override;
  void SetCertificate(const TkxCertificate& Certificate) override;

  // Upper-case hex.
  const std::string& Thumbprint() const { return FThumbprint; }
  void SetThumbprint(const std::string& Value) { FThumbprint = Value; }

 private:
  std::string FThumbprint;
};

// A reference to the certificate by its subject key identifier (wsse:KeyIdentifier): the
// extension's value, or the one computed from the public key for a certificate without it.
class TkxXmlSKIKeyInfo : public TkxXmlKeyInfo {
 public:
  using TkxXmlKeyInfo::TkxXmlKeyInfo;

  bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) override;
  IXMLDOMElement WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security) override;
  void Clear() override;
  // The store's certificate with this identifier, or nullptr.
  std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore* Store) override;
  void SetCertificate(const TkxCertificate& Certificate) override;

  // Upper-case hex.
  const std::string& SubjectKeyIdentifier() const { return FSubjectKeyIdentifier; }
  void SetSubjectKeyIdentifier(const std::string& Value) { FSubjectKeyIdentifier = Value; }

 private:
  std::string FSubjectKeyIdentifier;
};

// The certificate as a wsse:BinarySecurityToken, inserted as the first child of Security, and
// a wsse:Reference to it.
class TkxXmlX509CertificateKeyInfo : public TkxXmlKeyInfo {
 public:
  using TkxXmlKeyInfo::TkxXmlKeyInfo;

  // Accepts a reference to an X.509 token of Security and loads the token's certificate.
  bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) override;
  // @throws EkxSoapMessageError "SOAP message format error" (-11) without Security.
  IXMLDOMElement WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security) override;
  void Clear() override;
  // The certificate of CertificateData; the store is not consulted.
  std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore* Store) override;
  void SetCertificate(const TkxCertificate& Certificate) override;

  // Base64 of the DER certificate, CR LF after every 76 characters.
  const std::string& CertificateData() const { return FCertificateData; }
  void SetCertificateData(const std::string& Value) { FCertificateData = Value; }
  // "#" and the token's Id.
  const std::string& TokenURI() const { return FTokenURI; }
  void SetTokenURI(const std::string& Value) { FTokenURI = Value; }

 protected:
  // Inserts the token before the first child of Security (or appends it to an empty one).
  void WriteToken(const IXMLDOMNode& Security);

 private:
  std::string FCertificateData;
  std::string FTokenURI;
};

// The X.509 token form under a class name of its own.
class TkxXmlX509KeyInfo : public TkxXmlX509CertificateKeyInfo {
 public:
  using TkxXmlX509CertificateKeyInfo::TkxXmlX509CertificateKeyInfo;
};

// A reference to an xenc:EncryptedKey of the same message (encrypted data that names the key
// it is encrypted with). It has no certificate.
class TkxXmlEncryptedKeyInfo : public TkxXmlKeyInfo {
 public:
  using TkxXmlKeyInfo::TkxXmlKeyInfo;

  bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) override;
  IXMLDOMElement WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security) override;
  void Clear() override;
  // @throws EkxSoapMessageError "The assigning/getting the certificate is not allowed for
  // this encrypted key type" (-50).
  std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore* Store) override;
  void SetCertificate(const TkxCertificate& Certificate) override;

  const std::string& EncryptedKeyURI() const { return FEncryptedKeyURI; }
  void SetEncryptedKeyURI(const std::string& Value) { FEncryptedKeyURI = Value; }

 private:
  std::string FEncryptedKeyURI;
};

// The class reference of a key-info class T.
template <class T>
TkxXmlKeyInfoClass KeyInfoClassOf() {
  return {ClassNameOf(typeid(T)),
          [](const TkxXmlSecurityConfig& Config) -> std::unique_ptr<TkxXmlKeyInfo> {
            return std::make_unique<T>(Config);
          }};
}

}  // namespace kx
