// The XML signature: writes one ds:Signature into the WS-Security Security header of a SOAP
// envelope held in a DOM document (references digested, SignedInfo canonicalized and signed,
// key info and token added), and reads and checks such a signature. RSA (PKCS #1 v1.5 and PSS)
// and ECDSA signatures through the crypto provider; a registry of signature classes picks the
// class by signature method.
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/text/kxUtils.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>
#include <kxsoap/xmlsec/kxXmlReference.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kx {

class TkxXmlSecurityConfig;

namespace kxalg {
inline constexpr const char* RsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
}  // namespace kxalg

class TkxXmlSignature;

// A signature class of the registry: its name and its constructor.
struct TkxXmlSignatureClass {
  std::string ClassName;
  std::function<std::unique_ptr<TkxXmlSignature>(TkxXmlSignReferenceList&,
                                                 const TkxXmlSecurityConfig&)>
      Create;
};

// One XML signature over same-document references. The reference list and the configuration
// are borrowed; the key info is owned. Made per signing or verification and used once.
//
// Verification: ReadFrom, VerifyReferenceDigest for every reference, then Verify with
// SignedInfoElement and the certificate (from KeyInfo's GetCertificate or the caller's own).
class TkxXmlSignature {
 public:
  TkxXmlSignature(TkxXmlSignReferenceList& References, const TkxXmlSecurityConfig& Config);
  TkxXmlSignature(const TkxXmlSignature&) = delete;
  TkxXmlSignature& operator=(const TkxXmlSignature&) = delete;
  virtual ~TkxXmlSignature();

  // Reads a ds:Signature of Security into this object (References refilled, KeyInfo loaded);
  // the result says whether this class supports the signature method read.
  // @throws EkxSoapMessageError "SOAP message format error" (-11) without Security, Signature
  // or SignedInfo; -49 for an unsupported canonicalization or transform.
  virtual bool ReadFrom(const IXMLDOMNode& Security, const IXMLDOMNode& Signature);
  // The element a reference URI names. @throws EkxSoapMessageError "Can not find the specified
  // SOAP data" (-10) when there is none.
  virtual IXMLDOMElement FindReferencedElement(const std::string& URI, const IXMLDOMNode& Document);
  // Checks SignatureValue over the canonical SignedInfo with the certificate's public key, in
  // either byte order. @throws EkxSoapMessageError -1 without certificate, -11 without
  // SignedInfo or SignatureValue; EkxCryptError "CryptVerifySignature" when it does not verify.
  virtual void Verify(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) = 0;
  // @throws EkxSoapMessageError "Digest values differ" (-15).
  virtual void VerifyReferenceDigest(const TkxXmlSignReference& Reference,
                                     const IXMLDOMNode& Document);
  virtual void ComputeReferenceDigest(TkxXmlSignReference& Reference, const IXMLDOMNode& Document);
  // Sets SignatureValue from the canonical SignedInfo and the certificate's private key.
  virtual void Sign(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) = 0;
  virtual bool SupportsMethod(const std::string& SignatureMethod) = 0;
  // Empties the values, frees KeyInfo and clears References.
  virtual void Clear();

  // Appends the complete ds:Signature as the last child of the envelope's Security header and
  // lets KeyInfo write the key reference (and its token). Certificate needs its private key
  // and stays the caller's. The document is re-parsed twice on the way.
  // @throws EkxSoapMessageError -11 without Header or Security, -1 without certificate, and
  // the errors of digests, canonicalization and the crypto provider.
  void SignDocument(const TkxCertificate* Certificate, IXMLDOMDocument& Document);

  // The ds:Reference / ds:Transforms forms of a reference.
  void WriteReference(TkxXmlSignReference& Reference, const IXMLDOMNode& SignedInfo,
                      const IXMLDOMNode& Document);
  void WriteTransforms(const TkxXmlSignReference& Reference, const IXMLDOMNode& ReferenceElement);
  void ReadReference(const IXMLDOMNode& ReferenceElement, TkxXmlSignReference& Reference);
  void ReadTransforms(const IXMLDOMNode& ReferenceElement, TkxXmlSignReference& Reference);

  // Canonical octets of SignedInfo by CanonicalizationMethod (markers shown when configured).
  TkxByteArray CanonicalSignedInfo(const IXMLDOMNode& SignedInfo) const;

  // The first registered class that supports Method, with SignatureMethod set.
  // @throws EkxSoapMessageError "The signature method is not supported" (-48).
  static std::unique_ptr<TkxXmlSignature> CreateSignatureForMethod(
      const std::string& Method, TkxXmlSignReferenceList& References,
      const TkxXmlSecurityConfig& Config);
  static void RegisterSignature(TkxXmlSignatureClass Class);
  static std::vector<TkxXmlSignatureClass> RegisteredSignatures();

  const TkxXmlSecurityConfig& Config() const { return FConfig; }
  TkxXmlSignReferenceList& References() const { return FReferences; }
  const std::string& Id() const { return FId; }
  void SetId(const std::string& Value) { FId = Value; }
  const std::string& SignatureMethod() const { return FSignatureMethod; }
  void SetSignatureMethod(const std::string& Value) { FSignatureMethod = Value; }
  const std::string& CanonicalizationMethod() const { return FCanonicalizationMethod; }
  void SetCanonicalizationMethod(const std::string& Value) { FCanonicalizationMethod = Value; }
  const std::string& CanonicalizationParameters() const { return FCanonicalizationParameters; }
  void SetCanonicalizationParameters(const std::string& Value) {
    FCanonicalizationParameters = Value;
  }
  const std::string& SignatureValue() const { return FSignatureValue; }
  void SetSignatureValue(const std::string& Value) { FSignatureValue = Value; }
  TkxXmlKeyInfo* KeyInfo() const { return FKeyInfo.get(); }
  // Takes ownership; the previous key info is freed.
  void SetKeyInfo(std::unique_ptr<TkxXmlKeyInfo> Value) { FKeyInfo = std::move(Value); }
  const IXMLDOMNode& SignedInfoElement() const { return FSignedInfoElement; }
  const IXMLDOMNode& SignatureElement() const { return FSignatureElement; }

 protected:
  // Gives elements created by name their namespaces, as serializing the document and loading
  // the text again would (BindNamespaces binds in place where that gives the same document).
  // @throws EkxSoapMessageError with the parser's reason and code.
  static void ReparseDocument(IXMLDOMDocument& Document);
  std::string DsName(const char* LocalName) const;

 private:
  void WriteSignedInfo(const IXMLDOMNode& Signature, const IXMLDOMNode& Document);

  TkxXmlSignReferenceList& FReferences;
  const TkxXmlSecurityConfig& FConfig;
  std::string FId;
  std::string FSignatureMethod;
  std::string FCanonicalizationMethod;
  std::string FCanonicalizationParameters;
  std::string FSignatureValue;
  std::unique_ptr<TkxXmlKeyInfo> FKeyInfo;
  IXMLDOMNode FSignedInfoElement;
  IXMLDOMNode FSignatureElement;
};

// RSA signatures with the hash the signature method names: PKCS #1 v1.5 (rsa-sha1,
// rsa-sha224/256/384/512) and RSASSA-PSS (sha256/384/512-rsa-MGF1, and rsa-pss with the
// parameters of its RSAPSSParams), each method by its exact URI. PSS values are big-endian
// whatever the signature style.
class TkxXmlSignatureRSA : public TkxXmlSignature {
 public:
  using TkxXmlSignature::TkxXmlSignature;

  void Verify(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) override;
  void Sign(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) override;
  bool SupportsMethod(const std::string& SignatureMethod) override;

 protected:
  // The raw PKCS #1 signature bytes as the provider gives them (least significant byte first).
  virtual TkxByteArray SignOctets(const TkxCertificate& Certificate, const TkxByteArray& Octets);
  // Raises the provider's error naming CryptVerifySignature when a PKCS #1 Signature verifies
  // in neither byte order.
  virtual void VerifyOctets(const TkxCertificate& Certificate, const TkxByteArray& Octets,
                            const TkxByteArray& Signature);
  // The provider's hash algorithm of SignatureMethod. @throws EkxSoapMessageError "The
  // signature method is not supported" (-48) for a method this class does not support.
  ALG_ID SignatureHash();
};

// ECDSA signatures (ecdsa-sha256/384/512) with the certificate's EC key; the value is r || s,
// each big-endian and as long as the curve order, whatever the signature style.
class TkxXmlSignatureECDSA : public TkxXmlSignature {
 public:
  using TkxXmlSignature::TkxXmlSignature;

  void Verify(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) override;
  void Sign(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) override;
  bool SupportsMethod(const std::string& SignatureMethod) override;
};

// The class reference of a signature class T.
template <class T>
TkxXmlSignatureClass SignatureClassOf() {
  return {ClassNameOf(typeid(T)),
          [](TkxXmlSignReferenceList& References,
             const TkxXmlSecurityConfig& Config) -> std::unique_ptr<TkxXmlSignature> {
            return std::make_unique<T>(References, Config);
          }};
}

}  // namespace kx
