// Same-document references of an XML signature and the digest that turns a referenced element
// into octets through the reference's transforms and hashes them.
#pragma once

#include <kxsoap/crypto/kxCryptTypes.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/text/kxUtils.h>
#include <kxsoap/xmlsec/kxXmlTransform.h>

#include <memory>
#include <string>

namespace kx {

class TkxXmlSecurityConfig;

namespace kxalg {
inline constexpr const char* DigestSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
}  // namespace kxalg

// One reference of a signature: the URI ("#" and the Id) of the signed element, the digest
// method, the transform chain (one exclusive canonicalization transform for a new reference)
// and, not persisted, the Base64 digest value.
class TkxXmlSignReference : public TCollectionItem {
 public:
  TkxXmlSignReference();
  ~TkxXmlSignReference() override;

  // Copies DigestValue, URI, DigestMethod and the transforms of another reference.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  const std::string& URI() const { return FURI; }
  void SetURI(const std::string& Value);
  const std::string& DigestMethod() const { return FDigestMethod; }
  void SetDigestMethod(const std::string& Value);
  const std::string& DigestValue() const { return FDigestValue; }
  void SetDigestValue(const std::string& Value);
  // The owned transform chain; the setter copies the items of Value.
  TkxXmlTransformInfoList& Transforms() const { return *FTransforms; }
  void SetTransforms(const TkxXmlTransformInfoList& Value);

 private:
  std::string FURI;
  std::string FDigestMethod = kxalg::DigestSha1;
  std::string FDigestValue;
  std::unique_ptr<TkxXmlTransformInfoList> FTransforms;
};

// The references of one signature, in signing order.
class TkxXmlSignReferenceList : public TTypedCollection<TkxXmlSignReference> {
 public:
  explicit TkxXmlSignReferenceList(TPersistent* Owner = nullptr);

  // Appends a reference with the defaults and, when given, its URI.
  TkxXmlSignReference* AddReference(const std::string& URI = std::string());
};

// Computes and checks the digest of one referenced node. Made with the configuration for one
// computation.
class TkxXmlDigest {
 public:
  explicit TkxXmlDigest(const TkxXmlSecurityConfig& Config);
  TkxXmlDigest(const TkxXmlDigest&) = delete;
  TkxXmlDigest& operator=(const TkxXmlDigest&) = delete;
  virtual ~TkxXmlDigest();

  // Recomputes the digest of Node and compares it with Reference's DigestValue (spaces
  // removed, line breaks skipped by the Base64 decoder).
  // @throws EkxSoapMessageError "Digest values differ" (-15) when they differ; its context names
  // the reference's URI (reference "#Body").
  virtual void VerifyDigest(const TkxXmlSignReference& Reference, const IXMLDOMNode& Node);
  // Stores the Base64 digest of Node in Reference's DigestValue.
  virtual void ComputeDigest(TkxXmlSignReference& Reference, const IXMLDOMNode& Node);

  // The octets of Node after Reference's transforms: canonical octets, or the node's UTF-8
  // serialization for an empty chain, with carriage-return markers shown as "&#xD;" when the
  // configuration enables it. For a bare-name ("#Id") or empty URI the node set has no
  // comments, so a canonicalization with comments leaves them out too; an XPointer URI keeps
  // them.
  TkxByteArray TransformedOctets(const TkxXmlSignReference& Reference,
                                 const IXMLDOMNode& Node) const;
  // The same octets written to Sink as the last transform produces them (in pieces of at most
  // 64 KB), markers shown on the way; only the steps before the last keep a whole result.
  void WriteTransformedOctets(const TkxXmlSignReference& Reference, const IXMLDOMNode& Node,
                              TkxCanonicalSink& Sink) const;
  // The hash of the transformed octets with the algorithm of Reference's DigestMethod, fed
  // with the octets as they are written.
  TkxByteArray DigestBytes(const TkxXmlSignReference& Reference, const IXMLDOMNode& Node) const;
  // Hashes octets with a CryptoAPI algorithm in a verify-only context of the configured
  // provider. @throws EkxCryptError naming the failing call; EkxSoapMessageError "Hash size
  // error" (-19) for a hash size of 0.
  static TkxByteArray HashOctets(const TkxByteArray& Octets, ALG_ID Algorithm,
                                 const TkxXmlSecurityConfig& Config);

  const TkxXmlSecurityConfig& Config() const { return FConfig; }

 private:
  const TkxXmlSecurityConfig& FConfig;
};

}  // namespace kx
