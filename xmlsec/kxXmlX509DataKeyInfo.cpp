// The X.509 data key info and its issuer-serial list.
#include <kxsoap/xmlsec/kxXmlX509DataKeyInfo.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <algorithm>
#include <cctype>

namespace kx {

namespace {

// The hex digits of an X509SKI text. XML signature types the element base64Binary; senders
// that wrote the identifier's hex digits instead (this library among them, once) give 40 of
// them, which are taken as they stand. A text that is neither form is kept as it is: it then
// matches no certificate.
std::string SubjectKeyIdentifierOfText(const std::string& Text) {
  const std::string text = Trim(Text);
  if (text.size() == 40 &&
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return UpperCase(text);
  try {
    const TkxByteArray bytes = TkxEncoder::DecodeTextToBytes(text, cmBase64);
    if (!bytes.empty()) return BytesToHex(bytes);
  } catch (const EkxEncoderError&) {
    // Not Base64 either.
  }
  return Text;
}

}  // namespace

// ---- TkxXmlX509DataIssuerSerial

void TkxXmlX509DataIssuerSerial::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxXmlX509DataIssuerSerial*>(&Source)) {
    FIssuerName = other->IssuerName();
    FSerialNumber = other->SerialNumber();
    return;
  }
  TCollectionItem::Assign(Source);
}

TkxXmlX509DataIssuerSerialList::TkxXmlX509DataIssuerSerialList(TPersistent* Owner)
    : TTypedCollection<TkxXmlX509DataIssuerSerial>(Owner) {}

TkxXmlX509DataIssuerSerial* TkxXmlX509DataIssuerSerialList::AddIssuerSerial(
    const std::string& IssuerName, const std::string& SerialNumber) {
  TkxXmlX509DataIssuerSerial* item = Add();
  item->SetIssuerName(IssuerName);
  item->SetSerialNumber(SerialNumber);
  return item;
}

// ---- TkxXmlX509DataKeyInfo

TkxXmlX509DataKeyInfo::TkxXmlX509DataKeyInfo(const TkxXmlSecurityConfig& Config)
    : TkxXmlKeyInfo(Config),
      FIssuerSerials(std::make_unique<TkxXmlX509DataIssuerSerialList>()),
      FSubjectKeyIdentifiers(std::make_unique<TStringList>()),
      FSubjectNames(std::make_unique<TStringList>()),
      FCertificates(std::make_unique<TStringList>()) {}

TkxXmlX509DataKeyInfo::~TkxXmlX509DataKeyInfo() = default;

bool TkxXmlX509DataKeyInfo::ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) {
  IXMLDOMNode reference = FindChildElement(KeyInfo, "SecurityTokenReference");
  if (!reference || !FindChildElement(reference, "X509Data")) return false;
  if (!TkxXmlKeyInfo::ReadFrom(KeyInfo, Security)) return false;
  for (IXMLDOMNode child = reference.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() == NODE_ELEMENT && child.baseName() == "X509Data") ReadX509Data(child);
  }
  return true;
}

void TkxXmlX509DataKeyInfo::ReadX509Data(const IXMLDOMNode& X509Data) {
  for (IXMLDOMNode child = X509Data.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT) continue;
    const std::string name = child.baseName();
    if (name == "X509IssuerSerial") {
      const std::string issuer = GetChildText(child, "X509IssuerName");
      const std::string serial = GetChildText(child, "X509SerialNumber");
      if (!issuer.empty() && !serial.empty()) FIssuerSerials->AddIssuerSerial(issuer, serial);
      continue;
    }
    TStringList* list = name == "X509SKI"           ? FSubjectKeyIdentifiers.get()
                        : name == "X509SubjectName" ? FSubjectNames.get()
                        : name == "X509Certificate" ? FCertificates.get()
                                                    : nullptr;
    if (!list && name != "X509CRL") continue;
    std::string text = GetNodeText(child);
    // Base64 lines end in CR LF when written here; the CR comes back as a marker.
    if (Config().EnableCrlfEncoding()) text = CrMarkersToCr(text);
    if (!list)
      FCRL = text;
    else if (!text.empty())
      list->Add(list == FSubjectKeyIdentifiers.get() ? SubjectKeyIdentifierOfText(text) : text);
  }
}

IXMLDOMElement TkxXmlX509DataKeyInfo::WriteTo(const IXMLDOMNode& Parent,
                                              const IXMLDOMNode& Security) {
  IXMLDOMElement keyInfo = TkxXmlKeyInfo::WriteTo(Parent, Security);
  const std::string ds = Prefix(kxns::XmlDsig);
  IXMLDOMDocument document = keyInfo.ownerDocument();
  IXMLDOMElement data = document.createElement(QualifiedName(ds, "X509Data"));
  IXMLDOMElement(WrittenReference()).appendChild(data);
  for (int i = 0; i < FIssuerSerials->Count(); ++i) {
    const TkxXmlX509DataIssuerSerial* item = FIssuerSerials->Items(i);
    if (item->IssuerName().empty() || item->SerialNumber().empty()) continue;
    IXMLDOMElement issuerSerial = document.createElement(QualifiedName(ds, "X509IssuerSerial"));
    data.appendChild(issuerSerial);
    AddTextElement(issuerSerial, QualifiedName(ds, "X509IssuerName"), item->IssuerName());
    AddTextElement(issuerSerial, QualifiedName(ds, "X509SerialNumber"), item->SerialNumber());
  }
  auto writeList = [&](const TStringList& List, const char* LocalName) {
    for (int i = 0; i < List.Count(); ++i)
      AddTextElement(data, QualifiedName(ds, LocalName), List[i]);
  };
  for (int i = 0; i < FSubjectKeyIdentifiers->Count(); ++i)
    AddTextElement(
        data, QualifiedName(ds, "X509SKI"),
        TkxEncoder::EncodeBytesSingleLine(HexToBytes((*FSubjectKeyIdentifiers)[i]), cmBase64));
  writeList(*FSubjectNames, "X509SubjectName");
  writeList(*FCertificates, "X509Certificate");
  AddTextElement(data, QualifiedName(ds, "X509CRL"), FCRL);
  return keyInfo;
}

void TkxXmlX509DataKeyInfo::Clear() {
  TkxXmlKeyInfo::Clear();
  FIssuerSerials->Clear();
  FSubjectKeyIdentifiers->Clear();
  FSubjectNames->Clear();
  FCertificates->Clear();
  FCRL.clear();
}

std::unique_ptr<TkxCertificate> TkxXmlX509DataKeyInfo::GetCertificate(
    const TkxCertificateStore* Store) {
  TkxCertificateList certificates(true);
  for (int i = 0; i < FCertificates->Count(); ++i) {
    if (!(*FCertificates)[i].empty())
      certificates.Add(TkxCertificate::CreateFromBase64((*FCertificates)[i]));
  }
  if (const TkxCertificate* end = certificates.FindEndCertificate())
    return TkxCertificate::CreateFromContext(end->Context());
  if (!Store) return nullptr;
  const TkxCertificate* found = nullptr;
  for (int i = 0; !found && i < FIssuerSerials->Count(); ++i) {
    const TkxXmlX509DataIssuerSerial* item = FIssuerSerials->Items(i);
    found = Store->FindByIssuerAndSerial(
        item->IssuerName(), TkxCertificate::SerialNumberFromDecimal(item->SerialNumber()));
  }
  for (int i = 0; !found && i < FSubjectKeyIdentifiers->Count(); ++i)
    found = Store->FindBySubjectKeyIdentifier((*FSubjectKeyIdentifiers)[i]);
  for (int i = 0; !found && i < FSubjectNames->Count(); ++i)
    found = Store->FindBySubject((*FSubjectNames)[i]);
  return found ? TkxCertificate::CreateFromContext(found->Context()) : nullptr;
}

void TkxXmlX509DataKeyInfo::SetCertificate(const TkxCertificate& Certificate) {
  if (FIssuerSerials->Count() || FSubjectKeyIdentifiers->Count() || FSubjectNames->Count() ||
      FCertificates->Count())
    return;
  if (FIncludeFlags & IncludeFlag(ifX509IssuerSerial))
    FIssuerSerials->AddIssuerSerial(
        Certificate.GetIssuerName(true),
        TkxCertificate::SerialNumberToDecimal(Certificate.SerialNumber()));
  if (FIncludeFlags & IncludeFlag(ifX509SKI))
    FSubjectKeyIdentifiers->Add(Certificate.SubjectKeyIdentifierOrComputed());
  if (FIncludeFlags & IncludeFlag(ifX509SubjectName))
    FSubjectNames->Add(Certificate.GetSubjectName(true));
  if (FIncludeFlags & IncludeFlag(ifX509Certificate)) {
    if (!FIncludeCertificateChain) {
      FCertificates->Add(Certificate.GetEncodedBase64());
    } else {
      // The chain comes root first; the list takes it end certificate first.
      TkxCertificateStore store;
      // The store only reads the certificate while it builds the chain.
      std::unique_ptr<TkxCertificateList> chain =
          store.GetCertificateChain(const_cast<TkxCertificate&>(Certificate));
      for (int i = chain->Count() - 1; i >= 0; --i)
        FCertificates->Add(chain->Items(i).GetEncodedBase64());
    }
  }
}

}  // namespace kx
