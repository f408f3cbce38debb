// Verifying a large received message as a stream: one pass of the parser's events over the
// envelope text. The Header, which comes before the Body, is kept as a tree (the text up to the
// Body's start tag, closed and parsed), so that the Security header, key infos, tokens and
// SignedInfo are read by the same code as the DOM verification's; once the Body begins, the
// references that the Header's signatures make are known, and each element of the Body that
// one of them can name is canonicalized into its digest as its events pass. Ids are counted
// and places and paths recorded on the way; the checks then run in the DOM verification's
// order on these results. What the stream does not handle is left to the DOM verification
// (TFallback), always before anything of the message has changed.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/platform/dom/domStream.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/detail/kxSoapVerifyRules.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlStreamCanonicalizer.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlReference.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxsoap/xmlsec/kxXmlTransform.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kx {

namespace {

using namespace soapverify;

// Raised by the streaming reference check where only the DOM verification can answer.
struct TFallback {};

bool IsExcC14n(std::string_view Algorithm) {
  return Algorithm == kxalg::ExcC14n || Algorithm == kxalg::ExcC14nWithComments;
}

// One digest of one element, computed as its events pass.
struct TDigest {
  std::string PrefixList;
  TkxHashAlgorithm Hash = TkxHashAlgorithm::haNone;
  std::unique_ptr<TkxStreamCanonicalizer> Canonicalizer;
  TkxProviderHandle Provider;
  TkxHashHandle HashObject;
  TkxByteArray Value;
  std::exception_ptr Error;
  bool Done = false;
  bool Abandoned = false;
};

// A digest that a reference of the Header asks for: the trimmed Id it names, its prefix list
// and its hash.
struct TDigestRequest {
  std::string PrefixList;
  TkxHashAlgorithm Hash;
};

struct TPathPart {
  std::string Name;
  int Index = 1;
  int Same = 1;
};

// An element from the Body's start tag on that carries a wanted Id.
struct TRecord {
  std::optional<std::string> Utility;  // its utility Id
  std::vector<std::string> Plain;      // its plain Ids
  bool IsBody = false;
  bool PlaceAllowed = false;
  std::vector<TPathPart> Path;
  std::vector<std::unique_ptr<TDigest>> Digests;

  std::string PathText() const {
    std::string path;
    for (const TPathPart& part : Path)
      path += "/" + part.Name + (part.Same > 1 ? "[" + std::to_string(part.Index) + "]" : "");
    return path;
  }
};

enum TRegion { rgBeforeBody, rgBody, rgAfterBody };

struct TOpen {
  std::string LocalName;
  int Index = 1;  // among the earlier siblings of the same local name, this one included
  std::vector<std::pair<std::string, std::string>> Declarations;
  std::unordered_map<std::string, int> ChildCounts;
  std::vector<std::pair<TRecord*, std::size_t>> Watchers;  // path parts this level settles
  TRegion Region = rgBeforeBody;
  bool InSecurity = false;  // a Security element inside the Body, or one of its descendants
};

class TStreamVerifier : public TXmlStreamHandler {
 public:
  TStreamVerifier(const std::string& Text, const TkxXmlSecurityConfig& Config)
      : FText(Text), FConfig(Config) {}

  void StartElement(const TXmlStreamElement& Element) override;
  void EndElement() override;
  void Characters(std::string_view Text) override {
    for (TDigest* d : FActive) Forward(*d, [&] { d->Canonicalizer->Characters(Text); });
  }
  void Comment(std::string_view Text) override {
    for (TDigest* d : FActive) Forward(*d, [&] { d->Canonicalizer->Comment(Text); });
  }
  void ProcessingInstruction(std::string_view Target, std::string_view Data) override {
    for (TDigest* d : FActive)
      Forward(*d, [&] { d->Canonicalizer->ProcessingInstruction(Target, Data); });
  }

  bool StructureOk() const;
  bool Fallback() const { return FFallback; }
  IXMLDOMDocument& Tree() { return FTree; }
  // The Id counts of the whole document for the wanted values, every value of the tree's.
  std::unordered_map<std::string, int> IdCounts() const;
  // The first record with that utility Id, else the first with that plain Id.
  const TRecord* Find(const std::string& Id, bool& Utility) const;
  const TRecord* BodyRecord() const { return FBodyRecord; }
  std::string TreePath(const IXMLDOMNode& Element) const;
  // True when every same-document URI of the key infos and token references below Node names
  // an element of the tree that nothing from the Body's start tag on also carries.
  bool KeyReferencesInTree(const IXMLDOMNode& Node, bool InKeyInfo = false) const;

 private:
  void BuildTree(const TXmlStreamElement& Body);
  void CollectWanted(const IXMLDOMNode& Node, bool InKeyInfo = false);
  void Record(const TXmlStreamElement& Element, bool IsBody);
  void StartDigests(TRecord& Record, const std::string& Value, const TXmlStreamElement& Element);
  template <class TWork>
  void Forward(TDigest& Digest, TWork&& Work) {
    if (Digest.Done) return;
    try {
      Work();
    } catch (...) {
      Digest.Error = std::current_exception();
      Digest.Done = true;
    }
  }
  void Finish(TDigest& Digest);
  void Abandon(const std::string& Value);

  const std::string& FText;
  const TkxXmlSecurityConfig& FConfig;
  std::vector<TOpen> FOpen;
  bool FFallback = false;
  // The SOAP structure, as CheckSoapStructure judges it.
  bool FRootOk = false;
  std::string FEnvelopeNS;
  std::string FEnvelopeQName;
  bool FSoap11 = false;
  bool FHeader = false;
  bool FBody = false;
  bool FFirstChild = true;
  bool FStructureFault = false;
  int FStructureNames = 0;
  std::unordered_map<std::string, int> FEnvelopeChildCounts;
  // What the Header's signatures can name.
  IXMLDOMDocument FTree;
  std::unordered_set<std::string> FWanted;
  std::unordered_map<std::string, std::vector<TDigestRequest>> FRequests;
  std::unordered_map<std::string, int> FStreamCounts;
  std::unordered_map<std::string, int> FMatches;
  std::vector<std::unique_ptr<TRecord>> FRecords;
  TRecord* FBodyRecord = nullptr;
  std::vector<TDigest*> FActive;
};

void TStreamVerifier::StartElement(const TXmlStreamElement& Element) {
  const std::size_t depth = FOpen.size() + 1;
  const std::string_view local = Element.LocalName;
  const std::string_view ns = Element.NamespaceURI;
  if (depth == 1) {
    FRootOk = local == "Envelope" && (ns == kxns::Soap11Envelope || ns == kxns::Soap12Envelope);
    if (FRootOk) {
      FEnvelopeNS = ns;
      FSoap11 = ns == kxns::Soap11Envelope;
    }
    FEnvelopeQName = Element.Prefix.empty()
                         ? std::string(local)
                         : std::string(Element.Prefix) + ":" + std::string(local);
  }
  if (FRootOk && ns == FEnvelopeNS && (local == "Envelope" || local == "Header" || local == "Body"))
    ++FStructureNames;

  TRegion region = FOpen.empty() ? rgBeforeBody : FOpen.back().Region;
  bool isBody = false;
  if (depth == 2 && FRootOk) {
    if (FBody) {
      if (!FSoap11 || ns.empty() || ns == FEnvelopeNS) FStructureFault = true;
      region = rgAfterBody;
    } else if (ns == FEnvelopeNS && local == "Header" && FFirstChild) {
      FHeader = true;
    } else if (ns == FEnvelopeNS && local == "Body") {
      FBody = true;
      isBody = true;
      region = rgBody;
      BuildTree(Element);
    } else {
      FStructureFault = true;
    }
    FFirstChild = false;
  }

  TOpen& open = FOpen.emplace_back();
  open.LocalName = local;
  open.Region = region;
  if (FOpen.size() > 1) open.Index = ++FOpen[FOpen.size() - 2].ChildCounts[open.LocalName];
  for (const TXmlStreamNamespace& d : *Element.Namespaces)
    open.Declarations.emplace_back(d.Prefix, d.URI);
  const bool security = local == "Security" && ns == kxns::WsseExtension;
  if (region == rgBody && !isBody) open.InSecurity = security || FOpen[FOpen.size() - 2].InSecurity;

  if (region != rgBeforeBody && !FFallback) {
    for (TDigest* d : FActive) Forward(*d, [&] { d->Canonicalizer->StartElement(Element); });
    Record(Element, isBody);
  }
}

void TStreamVerifier::EndElement() {
  for (auto it = FActive.begin(); it != FActive.end();) {
    TDigest& d = **it;
    Forward(d, [&] { d.Canonicalizer->EndElement(); });
    if (!d.Done && d.Canonicalizer->Finished()) Finish(d);
    if (d.Done) {
      d.Canonicalizer.reset();
      it = FActive.erase(it);
    } else {
      ++it;
    }
  }
  TOpen& open = FOpen.back();
  for (auto& [record, part] : open.Watchers)
    record->Path[part].Same = open.ChildCounts[record->Path[part].Name];
  if (FOpen.size() == 1) FEnvelopeChildCounts = std::move(open.ChildCounts);
  FOpen.pop_back();
}

// The tree of everything before the Body's content: the text up to the Body's start tag, the
// Body left empty and the Envelope closed.
void TStreamVerifier::BuildTree(const TXmlStreamElement& Body) {
  std::string text = FText.substr(0, Body.TagEnd);
  const std::string body = Body.Prefix.empty()
                               ? std::string(Body.LocalName)
                               : std::string(Body.Prefix) + ":" + std::string(Body.LocalName);
  text += "></" + body + "></" + FEnvelopeQName + ">";
  FTree = IXMLDOMDocument::Create();
  FTree.validateOnParse(false);
  FTree.preserveWhiteSpace(true);
  if (!FTree.loadXML(text)) {
    FFallback = true;
    return;
  }
  CollectWanted(FTree);
}

bool IsKeyInfoElement(const std::string& LocalName) {
  return LocalName == "KeyInfo" || LocalName == "SecurityTokenReference";
}

// Every value a check can look up: the Ids of every reference and of every URI inside a key
// info or token reference (as written and trimmed) and of every timestamp, with the digests the
// references ask for.
void TStreamVerifier::CollectWanted(const IXMLDOMNode& Node, bool InKeyInfo) {
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT) continue;
    const std::string local = child.baseName();
    const bool keyInfo = InKeyInfo || IsKeyInfoElement(local);
    if (keyInfo) {
      const std::string uri = GetAttributeValue(child, "URI");
      if (!uri.empty()) {
        FWanted.insert(UriToId(uri));
        FWanted.insert(Trim(UriToId(uri)));
      }
    }
    if (local == "Reference") {
      const std::string uri = GetAttributeValue(child, "URI");
      const std::string id = Trim(UriToId(uri));
      FWanted.insert(UriToId(uri));
      FWanted.insert(id);
      const IXMLDOMNode transforms = FindChildElement(child, "Transforms");
      std::vector<IXMLDOMNode> chain;
      for (IXMLDOMNode t = transforms ? transforms.firstChild() : IXMLDOMNode(); t;
           t = t.nextSibling())
        if (t.nodeType() == NODE_ELEMENT && t.baseName() == "Transform") chain.push_back(t);
      const IXMLDOMNode method = FindChildElement(child, "DigestMethod");
      const std::string digest =
          method ? GetAttributeValue(method, "Algorithm") : std::string(kxalg::DigestSha1);
      const TkxXmlAlgorithm* algorithm =
          FindSupportedXmlAlgorithm(digest, TkxAlgorithmKind::akDigest);
      if (chain.size() == 1 && IsExcC14n(GetAttributeValue(chain[0], "Algorithm")) && algorithm &&
          uri.rfind("#xpointer(", 0) != 0) {
        const IXMLDOMNode inclusive = FindChildElement(chain[0], "InclusiveNamespaces");
        TDigestRequest request{inclusive ? GetAttributeValue(inclusive, "PrefixList") : "",
                               algorithm->Hash};
        std::vector<TDigestRequest>& list = FRequests[id];
        if (std::none_of(list.begin(), list.end(), [&](const TDigestRequest& R) {
              return R.PrefixList == request.PrefixList && R.Hash == request.Hash;
            }))
          list.push_back(std::move(request));
      }
    } else if (local == "Timestamp") {
      const std::string id = GetUtilityIdValue(child, FConfig);
      FWanted.insert(id);
      FWanted.insert(Trim(id));
    }
    CollectWanted(child, keyInfo);
  }
}

void TStreamVerifier::Record(const TXmlStreamElement& Element, bool IsBody) {
  const std::string_view idName = FConfig.IdName();
  // Counted as CountIdValues counts (the Body itself is in the tree): each value once per
  // element, over every kind of Id attribute.
  if (!IsBody) {
    std::vector<std::string_view> seen;
    for (const TXmlStreamAttribute& a : *Element.Attributes) {
      const std::string_view l = a.LocalName;
      const bool idLike = l == "Id" || l == "ID" || (!idName.empty() && l == idName) ||
                          (l == "id" && a.Prefix == "xml");
      if (!idLike || std::find(seen.begin(), seen.end(), a.Value) != seen.end()) continue;
      seen.push_back(a.Value);
      const std::string value(a.Value);
      if (FWanted.count(value)) ++FStreamCounts[value];
    }
  }
  // Matched as FindElementById matches.
  if (idName.empty()) return;
  std::optional<std::string> utility;
  std::vector<std::string> plain;
  for (const TXmlStreamAttribute& a : *Element.Attributes) {
    if (!a.NamespaceURI.empty()) {
      if (a.LocalName == idName && a.NamespaceURI == kxns::WsseUtility && !utility)
        utility = std::string(a.Value);
      else if (idName.size() == a.Prefix.size() + 1 + a.LocalName.size() &&
               idName.starts_with(a.Prefix) && idName[a.Prefix.size()] == ':' &&
               idName.ends_with(a.LocalName))
        plain.emplace_back(a.Value);
    } else if (a.LocalName == idName) {
      plain.emplace_back(a.Value);
    }
  }
  const auto wanted = [&](const std::string& V) { return FWanted.count(V) > 0; };
  std::erase_if(plain, [&](const std::string& V) { return !wanted(V); });
  if (utility && !wanted(*utility)) utility.reset();
  if (!utility && plain.empty()) return;

  TRecord& record = *FRecords.emplace_back(std::make_unique<TRecord>());
  record.Utility = utility;
  record.Plain = plain;
  record.IsBody = IsBody;
  if (IsBody) FBodyRecord = &record;
  const TOpen& self = FOpen.back();
  const bool security =
      Element.LocalName == "Security" && Element.NamespaceURI == kxns::WsseExtension;
  record.PlaceAllowed =
      IsBody || (self.Region == rgBody && !security && !FOpen[FOpen.size() - 2].InSecurity);
  for (std::size_t level = 0; level < FOpen.size(); ++level) {
    record.Path.push_back({FOpen[level].LocalName, FOpen[level].Index, 1});
    if (level > 0) FOpen[level - 1].Watchers.emplace_back(&record, level);
  }
  std::vector<std::string> values = plain;
  if (utility) values.push_back(*utility);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (const std::string& value : values) {
    // A value on two elements is refused before any digest is compared: no work for it.
    if (++FMatches[value] > 1) {
      Abandon(value);
      continue;
    }
    StartDigests(record, value, Element);
  }
}

void TStreamVerifier::StartDigests(TRecord& Record, const std::string& Value,
                                   const TXmlStreamElement& Element) {
  const auto requests = FRequests.find(Value);
  if (requests == FRequests.end()) return;
  for (const TDigestRequest& request : requests->second) {
    auto& digest = *Record.Digests.emplace_back(std::make_unique<TDigest>());
    digest.PrefixList = request.PrefixList;
    digest.Hash = request.Hash;
    Forward(digest, [&] {
      digest.Provider = crypt::AcquireContext(
          {FConfig.GetProviderName(), static_cast<DWORD>(FConfig.ProviderType())});
      digest.HashObject = crypt::CreateHash(digest.Provider.Get(), HashAlgId(request.Hash));
      TDigest* target = &digest;
      digest.Canonicalizer = std::make_unique<TkxStreamCanonicalizer>(
          false, request.PrefixList, FConfig.EnableCrlfEncoding(), [target](std::string_view B) {
            crypt::HashData(target->HashObject.Get(),
                            {reinterpret_cast<const uint8_t*>(B.data()), B.size()});
          });
      // The ancestors' bindings, outermost first.
      for (std::size_t level = 0; level + 1 < FOpen.size(); ++level)
        for (const auto& [prefix, uri] : FOpen[level].Declarations)
          digest.Canonicalizer->DeclareAncestor(prefix, uri);
      digest.Canonicalizer->StartElement(Element);
    });
    if (!digest.Done) FActive.push_back(&digest);
  }
}

void TStreamVerifier::Finish(TDigest& Digest) {
  Forward(Digest, [&] {
    const DWORD size = crypt::HashSize(Digest.HashObject.Get());
    if (size == 0) Raise(soap_err::HashSizeError);
    Digest.Value = crypt::HashValue(Digest.HashObject.Get(), size);
    if (Digest.Value.empty()) Raise(soap_err::HashSizeError);
  });
  Digest.Done = true;
}

void TStreamVerifier::Abandon(const std::string& Value) {
  for (const auto& record : FRecords) {
    const bool named =
        (record->Utility && *record->Utility == Value) ||
        std::find(record->Plain.begin(), record->Plain.end(), Value) != record->Plain.end();
    if (!named) continue;
    for (const auto& digest : record->Digests) {
      digest->Abandoned = true;
      digest->Done = true;
    }
  }
}

bool TStreamVerifier::StructureOk() const {
  if (!FRootOk || FStructureFault || !FBody) return false;
  return FStructureNames == (FHeader ? 3 : 2);
}

std::unordered_map<std::string, int> TStreamVerifier::IdCounts() const {
  std::unordered_map<std::string, int> counts = CountIdValues(FTree, FConfig.IdName());
  for (const auto& [value, count] : FStreamCounts) counts[value] += count;
  return counts;
}

const TRecord* TStreamVerifier::Find(const std::string& Id, bool& Utility) const {
  for (const auto& record : FRecords) {
    if (record->Utility && *record->Utility == Id) {
      Utility = true;
      return record.get();
    }
  }
  Utility = false;
  for (const auto& record : FRecords) {
    if (std::find(record->Plain.begin(), record->Plain.end(), Id) != record->Plain.end())
      return record.get();
  }
  return nullptr;
}

// The tree's path, with the index the whole envelope gives its Header or Body (SOAP 1.1 lets
// elements of those names in other namespaces follow the Body).
std::string TStreamVerifier::TreePath(const IXMLDOMNode& Element) const {
  std::string path = ElementPath(Element);
  const std::size_t second = path.find('/', 1);
  if (second == std::string::npos) return path;
  std::size_t end = path.find('/', second + 1);
  if (end == std::string::npos) end = path.size();
  const std::string name = path.substr(second + 1, end - second - 1);
  const auto count = FEnvelopeChildCounts.find(name);
  if (count != FEnvelopeChildCounts.end() && count->second > 1) path.insert(end, "[1]");
  return path;
}

// A key info may look its token up by Id in the whole document, which the tree holds only up
// to the Body's start tag: such a lookup is left to the DOM verification unless the tree holds
// its element and the stream met no other element with that Id.
bool TStreamVerifier::KeyReferencesInTree(const IXMLDOMNode& Node, bool InKeyInfo) const {
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT) continue;
    const bool keyInfo = InKeyInfo || IsKeyInfoElement(child.baseName());
    const std::string uri = keyInfo ? GetAttributeValue(child, "URI") : std::string();
    if (uri.starts_with('#')) {
      try {
        FindElementById(FTree, uri, FConfig);
      } catch (const EkxSoapMessageError&) {
        return false;
      }
      bool utility = false;
      if (Find(UriToId(uri), utility) || Find(Trim(UriToId(uri)), utility)) return false;
    }
    if (!KeyReferencesInTree(child, keyInfo)) return false;
  }
  return true;
}

// The digest check of VerifyDigest, on a digest the stream computed.
void VerifyStreamDigest(const TkxXmlSignReference& Reference, const TRecord& Record) {
  const TkxXmlAlgorithm& algorithm =
      RequireXmlAlgorithm(Reference.DigestMethod(), TkxAlgorithmKind::akDigest);
  const TkxXmlTransformInfoList& chain = Reference.Transforms();
  if (chain.Count() != 1 || !IsExcC14n(chain.Items(0)->Algorithm()) ||
      Reference.URI().rfind("#xpointer(", 0) == 0)
    throw TFallback();
  const TDigest* digest = nullptr;
  for (const auto& d : Record.Digests)
    if (d->PrefixList == chain.Items(0)->Parameters() && d->Hash == algorithm.Hash)
      digest = d.get();
  if (!digest || digest->Abandoned || !digest->Done) throw TFallback();
  if (digest->Error) std::rethrow_exception(digest->Error);
  std::string text = Reference.DigestValue();
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  const TkxByteArray expected = TkxEncoder::DecodeTextToBytes(text, cmBase64);
  if (!BytesEqual(digest->Value, expected))
    RaiseWithContext(soap_err::DigestsDiffer, "reference \"" + Reference.URI() + "\"");
}

}  // namespace

bool TkxSoapMessage::VerifyMessageStreaming() {
  CheckXmlPart();
  CheckSoapVersion();
  std::string& text = static_cast<TkxXmlItem&>(*Items().Items(0)).FXmlText;
  TStreamVerifier stream(text, *FSecurityConfig);
  {
    // As for the DOM: carriage-return references are hidden while the text is read.
    std::optional<TkxHiddenCrReferences> hidden;
    if (FSecurityConfig->EnableCrlfEncoding()) hidden.emplace(text);
    if (!ParseXmlStream(text, stream)) return false;
  }
  if (stream.Fallback()) return false;
  if (!stream.StructureOk()) FormatError();
  IXMLDOMDocument& tree = stream.Tree();
  const IXMLDOMNode security = FindSecurityHeader(tree);
  if (!stream.KeyReferencesInTree(security)) return false;
  const TSoapStructure soap{
      tree.documentElement(), security.parentNode(),
      FindChildElementNS(tree.documentElement(), "Body", tree.documentElement().namespaceURI())};
  const std::unordered_map<std::string, int> idCounts = stream.IdCounts();
  const auto check = [&](const TkxXmlSignReference& Reference, std::vector<std::string>& Paths) {
    const std::string id = Trim(UriToId(Reference.URI()));
    // The element FindElementById finds in the whole document: the tree holds its beginning,
    // the stream's records the rest.
    IXMLDOMElement element;
    std::exception_ptr notFound;
    try {
      element = FindElementById(tree, Reference.URI(), *FSecurityConfig);
    } catch (const EkxSoapMessageError&) {
      notFound = std::current_exception();
    }
    bool recordUtility = false;
    const TRecord* record = stream.Find(id, recordUtility);
    const bool treeUtility = element && GetUtilityIdValue(element, *FSecurityConfig) == id;
    if (element && (treeUtility || !recordUtility || !record)) {
      if (IsSameNode(element, soap.Body)) {
        record = stream.BodyRecord();
        if (!record) throw TFallback();
      } else {
        record = nullptr;
      }
    } else if (!record) {
      std::rethrow_exception(notFound);
    }
    CheckIdCount(idCounts, Reference.URI());
    if (!record) {
      CheckSignedElementPlace(element, soap, security);
      TkxXmlDigest(*FSecurityConfig).VerifyDigest(Reference, element);
      Paths.push_back(stream.TreePath(element));
      return;
    }
    if (!record->PlaceAllowed) FormatError();
    VerifyStreamDigest(Reference, *record);
    Paths.push_back(record->IsBody ? stream.TreePath(soap.Body) : record->PathText());
  };
  try {
    VerifySecurityHeader(security, idCounts, check);
  } catch (const TFallback&) {
    return false;
  }
  return true;
}

}  // namespace kx
