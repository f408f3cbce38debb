// Encrypt references and the encrypted key: reading xenc:EncryptedKey, encrypting referenced
// parts of a document into xenc:EncryptedData, decrypting them back into the serialized
// document, and RSA key transport (PKCS #1 v1.5, RSA-OAEP with its digests and label) through
// the key-exchange library.
#include <kxsoap/xmlsec/kxXmlEncryption.h>

#include <kxsoap/crypto/kxCryptExt.h>
#include <kxsoap/crypto/kxCryptRandom.h>
#include <kxsoap/platform/dom/domStream.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/detail/kxXmlRegistries.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace kx {

namespace {

bool IsContentType(const TkxXmlEncryptReference& Reference) {
  return Reference.EncryptionType().find("Content") != std::string::npos;
}

IXMLDOMElement AppendElement(IXMLDOMNode Parent, const std::string& QualifiedName) {
  IXMLDOMElement element = Parent.ownerDocument().createElement(QualifiedName);
  Parent.appendChild(element);
  return element;
}

// How often DecryptDocument draws new placeholder tokens before it gives up; a clash of 128
// random bits with the document's text does not happen in practice.
constexpr int PlaceholderAttempts = 4;

// The text of a decrypted piece. Its bytes are taken whole: a zero byte, or bytes that are not
// UTF-8 when the character set is UTF-8, cannot be XML text and fail the decryption, where a
// conversion would cut the text short at the zero or replace the bytes. Zero padding, which
// the cipher leaves in place, is not part of the plaintext.
std::string PlaintextText(TkxXmlEncryptedData& Data, const TkxXmlSecurityConfig& Config) {
  const TkxCryptData* plaintext = Data.Data();
  if (!plaintext || plaintext->Size() <= 0) return std::string();
  std::string_view bytes(reinterpret_cast<const char*>(plaintext->Memory()),
                         static_cast<size_t>(plaintext->Size()));
  if (Config.PaddingMode() == pmZeros) {
    const size_t most = static_cast<size_t>(std::max(Data.GetBlockSize() - 1, 0));
    size_t padding = 0;
    while (padding < most && padding < bytes.size() && bytes[bytes.size() - 1 - padding] == '\0')
      ++padding;
    bytes.remove_suffix(padding);
  }
  if (bytes.find('\0') != std::string_view::npos) Raise(soap_err::DecryptFailed);
  std::string text = TkxTranslator::GetString(bytes.data(), static_cast<int64_t>(bytes.size()),
                                              plaintext->CharSet());
  if (TkxTranslator::IsUtf8(plaintext->CharSet()) && text != bytes) Raise(soap_err::DecryptFailed);
  return text;
}

}  // namespace

// ---- TkxXmlEncryptReference

void TkxXmlEncryptReference::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxXmlEncryptReference*>(&Source)) {
    SetEncryptionMethod(other->EncryptionMethod());
    SetURI(other->URI());
    SetEncryptedDataURI(other->EncryptedDataURI());
    SetEncryptionType(other->EncryptionType());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TkxXmlEncryptReference::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("EncryptionMethod", FEncryptionMethod, kxalg::Aes256Cbc,
                       [this](const std::string& v) { SetEncryptionMethod(v); });
  Filer.StringProperty("URI", FURI, "", [this](const std::string& v) { SetURI(v); });
  Filer.StringProperty("EncryptedDataURI", FEncryptedDataURI, "",
                       [this](const std::string& v) { SetEncryptedDataURI(v); });
  Filer.StringProperty("EncryptionType", FEncryptionType, kxalg::EncryptionTypeContent,
                       [this](const std::string& v) { SetEncryptionType(v); });
}

void TkxXmlEncryptReference::SetEncryptionMethod(const std::string& Value) {
  if (Value == FEncryptionMethod) return;
  FEncryptionMethod = Value;
  Changed(false);
}

void TkxXmlEncryptReference::SetURI(const std::string& Value) {
  if (Value == FURI) return;
  FURI = Value;
  Changed(false);
}

void TkxXmlEncryptReference::SetEncryptedDataURI(const std::string& Value) {
  if (Value == FEncryptedDataURI) return;
  FEncryptedDataURI = Value;
  Changed(false);
}

void TkxXmlEncryptReference::SetEncryptionType(const std::string& Value) {
  if (Value == FEncryptionType) return;
  FEncryptionType = Value;
  Changed(false);
}

TkxXmlEncryptReferenceList::TkxXmlEncryptReferenceList(TPersistent* Owner)
    : TTypedCollection<TkxXmlEncryptReference>(Owner) {}

TkxXmlEncryptReference* TkxXmlEncryptReferenceList::AddReference(
    const std::string& URI, const std::string& EncryptedDataURI) {
  return InUpdate(*this, [&] {
    TkxXmlEncryptReference* item = Add();
    item->SetURI(URI);
    item->SetEncryptedDataURI(EncryptedDataURI);
    return item;
  });
}

// ---- TkxXmlEncryptedKey

TkxXmlEncryptedKey::TkxXmlEncryptedKey(TkxXmlEncryptReferenceList& References,
                                       const TkxXmlSecurityConfig& Config)
    : FReferences(References), FConfig(Config) {}

TkxXmlEncryptedKey::~TkxXmlEncryptedKey() = default;

std::string TkxXmlEncryptedKey::XencName(const char* LocalName) const {
  return QualifiedName(FConfig.Namespaces().GetPrefix(kxns::XmlEnc), LocalName);
}

void TkxXmlEncryptedKey::Clear() {
  FId.clear();
  FEncryptionMethod.clear();
  FOaepDigestMethod.clear();
  FMgfMethod.clear();
  FOaepParams.clear();
  FCipherValue.clear();
  FSessionKey.reset();
  FKeyInfo.reset();
  FReferences.Clear();
}

bool TkxXmlEncryptedKey::LoadFromXml(const IXMLDOMNode& Parent) {
  Clear();
  if (!Parent) Raise(soap_err::FormatError);
  IXMLDOMNode key = FindChildElement(Parent, "EncryptedKey");
  if (!key || key.nodeType() != NODE_ELEMENT) Raise(soap_err::FormatError);
  FEncryptedKeyNode = key;
  FId = GetAttributeValue(key, FConfig.IdName());
  if (IXMLDOMNode method = FindChildElement(key, "EncryptionMethod")) {
    FEncryptionMethod = GetAttributeValue(method, "Algorithm");
    // Parameters present are read whatever the method: a method that has none refuses them
    // rather than ignoring them.
    if (IXMLDOMNode digest = FindChildElementNS(method, "DigestMethod", kxns::XmlDsig))
      FOaepDigestMethod = GetAttributeValue(digest, "Algorithm");
    if (IXMLDOMNode mgf = FindChildElementNS(method, "MGF", kxalg::XmlEnc11))
      FMgfMethod = GetAttributeValue(mgf, "Algorithm");
    if (IXMLDOMNode params = FindChildElementNS(method, "OAEPparams", kxns::XmlEnc))
      FOaepParams = GetNodeText(params);
  }
  if (IXMLDOMNode cipherData = FindChildElement(key, "CipherData")) {
    FCipherValue = GetChildText(cipherData, "CipherValue");
    if (FConfig.EnableCrlfEncoding()) FCipherValue = CrMarkersToCr(FCipherValue);
  }
  IXMLDOMNode list = FindChildElement(key, "ReferenceList");
  if (!list) Raise(soap_err::FormatError);
  for (IXMLDOMNode child = list.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() == NODE_ELEMENT && child.baseName() == "DataReference")
      FReferences.Add()->SetEncryptedDataURI(GetAttributeValue(child, "URI"));
  }
  FKeyInfo = TkxXmlKeyInfo::LoadKeyInfo(FindChildElement(key, "KeyInfo"), Parent, FConfig);
  return IsSupportedMethod(FEncryptionMethod);
}

IXMLDOMElement TkxXmlEncryptedKey::WriteEncryptionMethod(const IXMLDOMNode& Parent) const {
  IXMLDOMElement method = AppendElement(Parent, XencName("EncryptionMethod"));
  SetAttributeValue(method, "Algorithm", FEncryptionMethod);
  // The schema's order: OAEPparams, then the elements of other namespaces.
  if (!FOaepParams.empty()) AddTextElement(method, XencName("OAEPparams"), FOaepParams);
  if (!FOaepDigestMethod.empty()) {
    const std::string ds = FConfig.Namespaces().GetPrefix(kxns::XmlDsig);
    IXMLDOMElement digest = AppendElement(method, QualifiedName(ds, "DigestMethod"));
    digest.setAttribute(XmlnsAttributeName(ds), kxns::XmlDsig);
    SetAttributeValue(digest, "Algorithm", FOaepDigestMethod);
  }
  if (!FMgfMethod.empty()) {
    std::string xenc11 = FConfig.Namespaces().GetPrefix(kxalg::XmlEnc11);
    if (xenc11.empty()) xenc11 = "xenc11";
    IXMLDOMElement mgf = AppendElement(method, QualifiedName(xenc11, "MGF"));
    mgf.setAttribute(XmlnsAttributeName(xenc11), kxalg::XmlEnc11);
    SetAttributeValue(mgf, "Algorithm", FMgfMethod);
  }
  return method;
}

IXMLDOMElement TkxXmlEncryptedKey::FindElementById(const std::string& URI,
                                                   const IXMLDOMNode& Document) {
  return kx::FindElementById(Document, URI, FConfig);
}

std::string TkxXmlEncryptedKey::GenerateDataUri() {
  return "#ED-" + BytesToHex(GenerateRandomBytes(16, FConfig.CSP(), FConfig.ProviderType()));
}

std::string TkxXmlEncryptedKey::GetDataToEncrypt(const IXMLDOMNode& Element,
                                                 const TkxXmlEncryptReference& Reference) {
  // Each namespace the plaintext takes from the document is declared once, on its top-level
  // elements, not again on every element inside that uses it.
  if (!IsContentType(Reference)) return Element.xmlSelfContained();
  std::string text;
  IXMLDOMNode element = Element;
  while (IXMLDOMNode child = element.firstChild()) {
    text += child.xmlSelfContained();
    element.removeChild(child);
  }
  return text;
}

void TkxXmlEncryptedKey::CheckReferences() {
  if (FReferences.Count() == 0) Raise(soap_err::EncryptionMethodNotSupported);
  const std::string& method = FReferences.Items(0)->EncryptionMethod();
  for (int i = 1; i < FReferences.Count(); ++i) {
    if (FReferences.Items(i)->EncryptionMethod() != method)
      Raise(soap_err::MultipleKeysNotSupported);
  }
  if (method.empty()) Raise(soap_err::EncryptionMethodNotSupported);
}

int32_t TkxXmlEncryptedKey::GetKeySize() {
  CheckReferences();
  return TkxXmlEncryptedData::CreateForMethod(FReferences.Items(0)->EncryptionMethod(), FConfig)
      ->GetKeySize();
}

void TkxXmlEncryptedKey::EncryptDocument(IXMLDOMDocument& Document, const std::string& CharSet) {
  for (int i = 0; i < FReferences.Count(); ++i)
    EncryptReference(Document, *FReferences.Items(i), CharSet);
}

void TkxXmlEncryptedKey::EncryptReference(const IXMLDOMDocument& Document,
                                          const TkxXmlEncryptReference& Reference,
                                          const std::string& CharSet) {
  IXMLDOMElement element = FindElementById(Reference.URI(), Document);
  std::string text = GetDataToEncrypt(element, Reference);
  // Carriage-return references held as markers in the DOM are encrypted as the references
  // themselves, so that the plaintext any receiver recovers is the original XML.
  if (FConfig.EnableCrlfEncoding()) text = ShowCrReferences(std::move(text));

  IXMLDOMElement encrypted = element.ownerDocument().createElement(XencName("EncryptedData"));
  if (IsContentType(Reference)) {
    element.appendChild(encrypted);
  } else {
    // The EncryptedData takes the element's place among its siblings.
    IXMLDOMNode parent = element.parentNode();
    parent.insertBefore(encrypted, element);
    parent.removeChild(element);
  }
  SetAttributeValue(encrypted, FConfig.IdName(), UriToId(Reference.EncryptedDataURI()));
  encrypted.setAttribute(XmlnsAttributeName(FConfig.Namespaces().GetPrefix(kxns::XmlEnc)),
                         kxns::XmlEnc);
  SetAttributeValue(encrypted, "Type", Reference.EncryptionType());
  IXMLDOMElement method = AppendElement(encrypted, XencName("EncryptionMethod"));
  SetAttributeValue(method, "Algorithm", Reference.EncryptionMethod());

  if (FKeyInfo && !FId.empty()) {
    TkxXmlEncryptedKeyInfo keyInfo(FConfig);
    keyInfo.SetEncryptedKeyURI(IdToUri(FId));
    keyInfo.WriteTo(encrypted, IXMLDOMNode());
  }
  std::unique_ptr<TkxXmlEncryptedData> data =
      TkxXmlEncryptedData::CreateForMethod(Reference.EncryptionMethod(), FConfig);
  const std::string cipher = data->EncryptText(text, FSessionKey.get(), CharSet);
  IXMLDOMElement cipherData = AppendElement(encrypted, XencName("CipherData"));
  AddTextElement(cipherData, XencName("CipherValue"), cipher);
}

std::string TkxXmlEncryptedKey::NewPlaceholderToken() const {
  return "kx" + BytesToHex(GenerateRandomBytes(16, FConfig.CSP(), FConfig.ProviderType()));
}

std::string TkxXmlEncryptedKey::DecryptDocument(IXMLDOMDocument& Document,
                                                const std::string& CharSet) {
  std::vector<std::unique_ptr<TkxXmlEncryptedData>> plaintexts;
  std::vector<std::string> pieces;
  std::vector<IXMLDOMElement> placeholders;
  for (int i = 0; i < FReferences.Count(); ++i) {
    TkxXmlEncryptReference& reference = *FReferences.Items(i);
    IXMLDOMElement encrypted = FindElementById(reference.EncryptedDataURI(), Document);
    IXMLDOMElement placeholder = Document.createElement(encrypted.nodeName());

    reference.SetEncryptionType(GetAttributeValue(encrypted, "Type"));
    if (IXMLDOMNode method = FindChildElement(encrypted, "EncryptionMethod"))
      reference.SetEncryptionMethod(GetAttributeValue(method, "Algorithm"));
    const IXMLDOMNode owner = IsContentType(reference) ? encrypted.parentNode() : encrypted;
    const std::string id = owner && owner.nodeType() == NODE_ELEMENT
                               ? GetUtilityIdValue(owner, FConfig)
                               : std::string();
    reference.SetURI(IdToUri(id));
    IXMLDOMNode cipherData = FindChildElement(encrypted, "CipherData");
    if (!cipherData) Raise(soap_err::FormatError);
    // Base64 lines end in CR LF when written here; the CR comes back as a marker.
    std::string cipher = GetChildText(cipherData, "CipherValue");
    if (FConfig.EnableCrlfEncoding()) cipher = CrMarkersToCr(cipher);

    std::unique_ptr<TkxXmlEncryptedData> data =
        TkxXmlEncryptedData::CreateForMethod(reference.EncryptionMethod(), FConfig);
    data->Decrypt(cipher, FSessionKey.get(), CharSet);
    pieces.push_back(PlaintextText(*data, FConfig));
    plaintexts.push_back(std::move(data));
    encrypted.parentNode().replaceChild(placeholder, encrypted);
    placeholders.push_back(placeholder);
  }
  auto occursIn = [](const std::vector<std::string>& Texts, const std::string& Token) {
    return std::any_of(Texts.begin(), Texts.end(),
                       [&](const std::string& t) { return t.find(Token) != std::string::npos; });
  };

  // Each placeholder carries a fresh random token that occurs nowhere else in the serialized
  // document, so every plaintext lands exactly where its EncryptedData was, whatever text the
  // message itself (or another plaintext) holds.
  for (int attempt = 0; attempt < PlaceholderAttempts; ++attempt) {
    std::vector<std::string> tokens, markups;
    for (IXMLDOMElement& placeholder : placeholders) {
      std::string token;
      do {
        token = NewPlaceholderToken();
      } while (occursIn(markups, token) || occursIn(pieces, token));
      placeholder.text(token);
      const std::string name = placeholder.nodeName();
      tokens.push_back(token);
      markups.push_back("<" + name + ">" + token + "</" + name + ">");
    }
    std::string text = Document.xml();
    if (FConfig.EnableCrlfEncoding()) text = ShowCrReferences(std::move(text));
    std::vector<std::pair<size_t, size_t>> positions;  // (offset, entry)
    for (size_t i = 0; i < markups.size(); ++i) {
      const size_t pos = text.find(markups[i]);
      if (pos == std::string::npos || text.find(markups[i], pos + 1) != std::string::npos) break;
      positions.emplace_back(pos, i);
    }
    if (positions.size() != markups.size()) continue;

    TkxXmlEncryptedDataList list;
    for (size_t i = 0; i < markups.size(); ++i) list.Add(markups[i], std::move(plaintexts[i]));
    std::sort(positions.begin(), positions.end());
    // The text with each plaintext in its place (Wrap: inside an element named by its token).
    auto assemble = [&](bool Wrap) {
      std::string out;
      out.reserve(text.size());
      size_t done = 0;
      for (const auto& [pos, index] : positions) {
        out.append(text, done, pos - done);
        if (Wrap) out += "<" + tokens[index] + ">";
        out += pieces[index];
        if (Wrap) out += "</" + tokens[index] + ">";
        done = pos + list.Placeholder(static_cast<int>(index)).size();
      }
      out.append(text, done, std::string::npos);
      return out;
    };
    // The wrapped text parses only when every plaintext is well-formed XML content in its place
    // (a plaintext cannot close the element around it, since it does not hold the token). It is
    // the one parse of the result, read as events: no tree is built only to be freed again.
    if (!IsWellFormedXml(assemble(true))) Raise(soap_err::DecryptFailed);
    return assemble(false);
  }
  Raise(soap_err::DecryptFailed);
}

std::unique_ptr<TkxXmlEncryptedKey> TkxXmlEncryptedKey::CreateForMethod(
    const std::string& Method, TkxXmlEncryptReferenceList& References,
    const TkxXmlSecurityConfig& Config) {
  for (const TkxXmlEncryptedKeyClass& cls : xmlsecdetail::EncryptedKeyClasses()) {
    std::unique_ptr<TkxXmlEncryptedKey> key = cls.Create(References, Config);
    if (key->IsSupportedMethod(Method)) {
      key->SetEncryptionMethod(Method);
      return key;
    }
  }
  Raise(soap_err::EncryptionMethodNotSupported);
}

void TkxXmlEncryptedKey::RegisterEncryptedKeyClass(TkxXmlEncryptedKeyClass Class) {
  xmlsecdetail::EncryptedKeyClasses();  // the built-in classes come first
  xmlsecdetail::EncryptedKeyRegistry().Append(std::move(Class));
}

std::vector<TkxXmlEncryptedKeyClass> TkxXmlEncryptedKey::RegisteredEncryptedKeyClasses() {
  return xmlsecdetail::EncryptedKeyClasses();
}

// ---- TkxXmlEncryptedKeyRSA

namespace {

// A key transport method of the algorithm table: whether OAEP is used and whether an
// xenc11:MGF may name the mask generation digest (xmlenc11's rsa-oaep only).
struct TKeyTransport {
  bool Oaep;
  bool Mgf;
};

std::optional<TKeyTransport> FindKeyTransport(const std::string& Uri) {
  const TkxXmlAlgorithm* row = FindSupportedXmlAlgorithm(Uri, TkxAlgorithmKind::akKeyTransport);
  if (!row) return std::nullopt;
  return TKeyTransport{row->Mode != TkxAlgorithmMode::amRsa15,
                       row->Mode == TkxAlgorithmMode::amOaep11};
}

// The OAEP digests (by their ds:DigestMethod URIs) and MGF1 digests (by their xenc11:MGF URIs),
// with the key-exchange library's names for them.
struct TDigestName {
  const char* Uri;
  const char16_t* Name;
};
constexpr TDigestName kOaepDigests[] = {
    {"http://www.w3.org/2000/09/xmldsig#sha1", u"SHA1"},
    {"http://www.w3.org/2001/04/xmlenc#sha256", u"SHA256"},
    {"http://www.w3.org/2001/04/xmldsig-more#sha384", u"SHA384"},
    {"http://www.w3.org/2001/04/xmlenc#sha512", u"SHA512"},
};
constexpr TDigestName kMgfDigests[] = {
    {kxalg::Mgf1Sha1, u"SHA1"},     {kxalg::Mgf1Sha224, u"SHA224"}, {kxalg::Mgf1Sha256, u"SHA256"},
    {kxalg::Mgf1Sha384, u"SHA384"}, {kxalg::Mgf1Sha512, u"SHA512"},
};

// The library's name for Uri in Table, SHA-1 for an empty one. @throws -43 for any other.
template <size_t N>
const char16_t* DigestNameOf(const TDigestName (&Table)[N], const std::string& Uri) {
  if (Uri.empty()) return u"SHA1";
  for (const TDigestName& d : Table) {
    if (Uri == d.Uri) return d.Name;
  }
  Raise(soap_err::EncryptionMethodNotSupported);
}

// The padding of a key: OAEP with its digests and label, or PKCS #1 v1.5 (Oaep false).
struct TPadding {
  bool Oaep = false;
  TkxByteArray Label;
  KX_OAEP_PADDING_INFO Info{};
};

// Every method and parameter is checked before the key-exchange library is called.
// @throws -43 for a method, digest or MGF not supported, an MGF with rsa-oaep-mgf1p other than
// MGF1-SHA-1, or OAEP parameters with PKCS #1 v1.5.
TPadding PaddingOf(const TkxXmlEncryptedKey& Key) {
  const std::optional<TKeyTransport> transport = FindKeyTransport(Key.EncryptionMethod());
  if (!transport) Raise(soap_err::EncryptionMethodNotSupported);
  TPadding padding;
  if (!transport->Oaep) {
    if (!Key.OaepDigestMethod().empty() || !Key.MgfMethod().empty() || !Key.OaepParams().empty())
      Raise(soap_err::EncryptionMethodNotSupported);
    return padding;
  }
  padding.Oaep = true;
  padding.Info.pszAlgId = DigestNameOf(kOaepDigests, Key.OaepDigestMethod());
  padding.Info.pszMgfAlgId = DigestNameOf(kMgfDigests, Key.MgfMethod());
  // rsa-oaep-mgf1p fixes MGF1 with SHA-1.
  if (!transport->Mgf && padding.Info.pszMgfAlgId != std::u16string_view(u"SHA1"))
    Raise(soap_err::EncryptionMethodNotSupported);
  if (!Key.OaepParams().empty())
    padding.Label = TkxEncoder::DecodeTextToBytes(Key.OaepParams(), cmBase64);
  padding.Info.pbLabel = padding.Label.data();
  padding.Info.cbLabel = static_cast<DWORD>(padding.Label.size());
  return padding;
}

using TKeyExchange = DWORD (*)(LPCWSTR, LPCWSTR, DWORD, const BYTE*, DWORD, BYTE*, DWORD,
                               const KX_OAEP_PADDING_INFO*);

// One key-exchange call with the size protocol of the library: a result other than the buffer
// size is the exact size, and the call is repeated with a buffer of that size. Empty on failure.
TkxByteArray ExchangeKey(TKeyExchange Exchange, const TkxCertificate& Certificate,
                         const std::string& StoreName, TkxCertificateStoreLocation StoreLocation,
                         const TkxByteArray& Input, size_t OutputSize, const TPadding& Padding) {
  const std::u16string thumbprint = TkxTranslator::DecodeUtf8(Certificate.Thumbprint());
  const std::u16string store = TkxTranslator::DecodeUtf8(StoreName);
  const DWORD location = GetStoreLocationFlags(StoreLocation);
  TkxByteArray output(OutputSize);
  auto call = [&] {
    return Exchange(thumbprint.c_str(), store.c_str(), location, Input.data(),
                    static_cast<DWORD>(Input.size()), output.data(),
                    static_cast<DWORD>(output.size()), Padding.Oaep ? &Padding.Info : nullptr);
  };
  DWORD result = call();
  if (result != 0 && result != output.size()) {
    output.resize(result);
    result = call();
  }
  if (result == 0) return TkxByteArray();
  output.resize(std::min<size_t>(result, output.size()));
  return output;
}

}  // namespace

bool TkxXmlEncryptedKeyRSA::IsSupportedMethod(const std::string& Method) {
  return FindKeyTransport(Method).has_value();
}

bool TkxXmlEncryptedKeyRSA::UsesOaep() const {
  const std::optional<TKeyTransport> transport = FindKeyTransport(EncryptionMethod());
  return transport && transport->Oaep;
}

void TkxXmlEncryptedKeyRSA::EncryptKey(const TkxCertificate* Certificate,
                                       const std::string& StoreName,
                                       TkxCertificateStoreLocation StoreLocation) {
  if (!Certificate) Raise(soap_err::CertificateRequired);
  const TPadding padding = PaddingOf(*this);
  if (!SessionKey() || SessionKey()->Size() == 0) Raise(soap_err::InvalidKeySize);
  const int32_t keySize = GetKeySize();
  if (keySize <= 0) Raise(soap_err::InvalidKeySize);
  const TkxByteArray cipher =
      ExchangeKey(&kx::RsaEncryptKeyExchangeEx, *Certificate, StoreName, StoreLocation,
                  SessionKey()->ToBytes(), static_cast<size_t>(4 * keySize), padding);
  if (cipher.empty()) Raise(soap_err::EncryptFailed);
  SetCipherValue(TkxEncoder::EncodeBytesSingleLine(cipher, cmBase64));
}

void TkxXmlEncryptedKeyRSA::DecryptKey(const TkxCertificate* Certificate,
                                       const std::string& StoreName,
                                       TkxCertificateStoreLocation StoreLocation) {
  if (!Certificate) Raise(soap_err::CertificateRequired);
  if (CipherValue().empty()) Raise(soap_err::FormatError);
  const TPadding padding = PaddingOf(*this);
  const TkxByteArray input = TkxEncoder::DecodeTextToBytes(CipherValue(), cmBase64);
  const TkxByteArray key =
      ExchangeKey(&kx::RsaDecryptKeyExchangeEx, *Certificate, StoreName, StoreLocation, input,
                  static_cast<size_t>(std::max<int32_t>(GetKeySize(), 0)), padding);
  if (key.empty()) Raise(soap_err::DecryptFailed);
  auto sessionKey = std::make_unique<TkxCryptData>();
  sessionKey->FromBytes(key);
  SetSessionKey(std::move(sessionKey));
}

}  // namespace kx
