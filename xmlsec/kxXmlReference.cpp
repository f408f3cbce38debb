// Signature references and reference digests.
#include <kxsoap/xmlsec/kxXmlReference.h>

#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxsoap/xml/kxXmlCanonicalizerBase.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/detail/kxXmlHashSink.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <algorithm>

namespace kx {

// ---- TkxXmlSignReference

TkxXmlSignReference::TkxXmlSignReference()
    : FTransforms(std::make_unique<TkxXmlTransformInfoList>(this)) {
  FTransforms->AddTransform(kxalg::ExcC14n, "");
  // Any change of the chain or of one of its transforms is a change of this reference.
  FTransforms->OnChange = [this](TCollection&, TCollectionItem*) { Changed(false); };
}

TkxXmlSignReference::~TkxXmlSignReference() = default;

void TkxXmlSignReference::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxXmlSignReference*>(&Source)) {
    SetDigestValue(other->DigestValue());
    SetURI(other->URI());
    SetDigestMethod(other->DigestMethod());
    SetTransforms(other->Transforms());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TkxXmlSignReference::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("URI", FURI, "", [this](const std::string& v) { SetURI(v); });
  Filer.StringProperty("DigestMethod", FDigestMethod, kxalg::DigestSha1,
                       [this](const std::string& v) { SetDigestMethod(v); });
  Filer.CollectionProperty("Transforms", *FTransforms);
}

void TkxXmlSignReference::SetURI(const std::string& Value) {
  if (Value == FURI) return;
  FURI = Value;
  Changed(false);
}

void TkxXmlSignReference::SetDigestMethod(const std::string& Value) {
  if (Value == FDigestMethod) return;
  FDigestMethod = Value;
  Changed(false);
}

void TkxXmlSignReference::SetDigestValue(const std::string& Value) {
  if (Value == FDigestValue) return;
  FDigestValue = Value;
  Changed(false);
}

void TkxXmlSignReference::SetTransforms(const TkxXmlTransformInfoList& Value) {
  if (&Value == FTransforms.get()) return;
  FTransforms->Assign(Value);
}

// ---- TkxXmlSignReferenceList

TkxXmlSignReferenceList::TkxXmlSignReferenceList(TPersistent* Owner)
    : TTypedCollection<TkxXmlSignReference>(Owner) {}

TkxXmlSignReference* TkxXmlSignReferenceList::AddReference(const std::string& URI) {
  return InUpdate(*this, [&] {
    TkxXmlSignReference* item = Add();
    item->SetURI(URI);
    return item;
  });
}

// ---- TkxXmlDigest

namespace {

// A same-document reference by bare name ("#Id") or to the whole document ("") selects the
// referenced nodes without comments; only the XPointer forms ("#xpointer(id('Id'))",
// "#xpointer(/)") keep them.
bool ReferenceKeepsComments(const std::string& URI) { return URI.rfind("#xpointer(", 0) == 0; }

}  // namespace

TkxXmlDigest::TkxXmlDigest(const TkxXmlSecurityConfig& Config) : FConfig(Config) {}

TkxXmlDigest::~TkxXmlDigest() = default;

TkxByteArray TkxXmlDigest::TransformedOctets(const TkxXmlSignReference& Reference,
                                             const IXMLDOMNode& Node) const {
  TkxXmlTransformData data;
  data.SetNode(Node);
  data.SetCommentsIncluded(ReferenceKeepsComments(Reference.URI()));
  const TkxXmlTransformInfoList& chain = Reference.Transforms();
  for (int i = 0; i < chain.Count(); ++i) {
    const TkxXmlTransformInfo* info = chain.Items(i);
    TkxXmlTransform::ApplyTransform(info->Algorithm(), info->Parameters(), FConfig, data);
  }
  if (data.HasNode()) {
    // No transform turned the node into octets: its serialization as the DOM gives it.
    const std::string xml = data.Node().xml();
    data.SetOctets(TkxByteArray(xml.begin(), xml.end()));
  }
  if (FConfig.EnableCrlfEncoding()) return ShowCrReferenceBytes(std::move(data.Octets()));
  return std::move(data.Octets());
}

void TkxXmlDigest::WriteTransformedOctets(const TkxXmlSignReference& Reference,
                                          const IXMLDOMNode& Node, TkxCanonicalSink& Sink) const {
  TkxXmlTransformData data;
  data.SetNode(Node);
  data.SetCommentsIncluded(ReferenceKeepsComments(Reference.URI()));
  const TkxXmlTransformInfoList& chain = Reference.Transforms();
  const int last = chain.Count() - 1;
  for (int i = 0; i < last; ++i) {
    const TkxXmlTransformInfo* info = chain.Items(i);
    TkxXmlTransform::ApplyTransform(info->Algorithm(), info->Parameters(), FConfig, data);
  }
  TkxCrReferenceSink shown(Sink);
  TkxCanonicalSink& out =
      FConfig.EnableCrlfEncoding() ? static_cast<TkxCanonicalSink&>(shown) : Sink;
  if (last >= 0) {
    const TkxXmlTransformInfo* info = chain.Items(last);
    TkxXmlTransform::ApplyTransformTo(info->Algorithm(), info->Parameters(), FConfig, data, out);
  } else {
    // No transform: the node's serialization as the DOM gives it, which is made whole.
    const std::string xml = data.Node().xml();
    WriteChunked(out, xml.data(), xml.size(), TkxCanonicalizerBase::DefaultChunkSize);
  }
  if (&out == &shown) shown.Finish();
}

TkxByteArray TkxXmlDigest::DigestBytes(const TkxXmlSignReference& Reference,
                                       const IXMLDOMNode& Node) const {
  // The digest is known by its exact URI, before anything is transformed or hashed.
  const TkxXmlAlgorithm& digest =
      RequireXmlAlgorithm(Reference.DigestMethod(), TkxAlgorithmKind::akDigest);
  xmlsecdetail::THashSink hash(HashAlgId(digest.Hash), FConfig);
  WriteTransformedOctets(Reference, Node, hash);
  TkxByteArray value = hash.Finish();
  if (value.empty()) Raise(soap_err::HashSizeError);
  return value;
}

void TkxXmlDigest::ComputeDigest(TkxXmlSignReference& Reference, const IXMLDOMNode& Node) {
  // One line: a SHA-512 value (88 characters) would otherwise be broken after 76.
  Reference.SetDigestValue(
      TkxEncoder::EncodeBytesSingleLine(DigestBytes(Reference, Node), cmBase64));
}

void TkxXmlDigest::VerifyDigest(const TkxXmlSignReference& Reference, const IXMLDOMNode& Node) {
  const TkxByteArray computed = DigestBytes(Reference, Node);
  std::string text = Reference.DigestValue();
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  const TkxByteArray expected = TkxEncoder::DecodeTextToBytes(text, cmBase64);
  if (!BytesEqual(computed, expected))
    RaiseWithContext(soap_err::DigestsDiffer, "reference \"" + Reference.URI() + "\"");
}

TkxByteArray TkxXmlDigest::HashOctets(const TkxByteArray& Octets, ALG_ID Algorithm,
                                      const TkxXmlSecurityConfig& Config) {
  TkxByteArray value = crypt::Hash(
      Algorithm, Octets, {Config.GetProviderName(), static_cast<DWORD>(Config.ProviderType())});
  if (value.empty()) Raise(soap_err::HashSizeError);
  return value;
}

}  // namespace kx
