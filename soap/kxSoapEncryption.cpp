// Message-level XML encryption: the parts that the EncryptedKey description names are encrypted
// with a new session key that travels RSA-encrypted in an xenc:EncryptedKey of the Security
// header (the WS-Security layout, with a ReferenceList of the EncryptedData elements); a
// receiver decrypts them again. The protection mode runs signing and encryption in the order
// SignBeforeEncrypt gives, and the receiver's side in the reverse order.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>

namespace kx {

namespace {

// The plaintext of the encrypted parts: XML in UTF-8, the DOM's own form.
constexpr const char* PlaintextCharSet = "utf-8";

[[noreturn]] void FormatError() { Raise(soap_err::FormatError); }

IXMLDOMElement AppendElement(const IXMLDOMNode& Parent, const std::string& QualifiedName) {
  IXMLDOMElement element = Parent.ownerDocument().createElement(QualifiedName);
  IXMLDOMNode(Parent).appendChild(element);
  return element;
}

// The element children of Security that are xenc:EncryptedKey elements.
std::vector<IXMLDOMNode> EncryptedKeyElements(const IXMLDOMNode& Security) {
  std::vector<IXMLDOMNode> keys;
  for (IXMLDOMNode child = Security.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() == NODE_ELEMENT && child.baseName() == "EncryptedKey" &&
        child.namespaceURI() == kxns::XmlEnc)
      keys.push_back(child);
  }
  return keys;
}

}  // namespace

void TkxSoapMessage::RequestEncryptionCertificate(TkxXmlKeyInfo* AKeyInfo,
                                                  TkxCertificate*& ACertificate,
                                                  std::string& AStoreName,
                                                  TkxCertificateStoreLocation& AStoreLocation) {
  bool handled = false;
  ACertificate = nullptr;
  AStoreName = FAddressBookStore->StoreName();
  AStoreLocation = FAddressBookStore->StoreLocation();
  TkxCertificateList extraCerts(false);  // borrows what a handler puts there
  DoGetEncryptionCertificate(AKeyInfo, ACertificate, extraCerts, AStoreName, AStoreLocation,
                             handled);
}

const TkxCertificate* TkxSoapMessage::FindEncryptionCertificate(
    TkxXmlEncryptedKey& Key, bool Decrypting, std::unique_ptr<TkxCertificate>& Owned,
    std::string& StoreName, TkxCertificateStoreLocation& StoreLocation) {
  TkxCertificate* supplied = nullptr;
  RequestEncryptionCertificate(Key.KeyInfo(), supplied, StoreName, StoreLocation);
  if (supplied) return supplied;
  if (Decrypting) {
    // The received key info names the recipient's certificate.
    if (Key.KeyInfo()) Owned = Key.KeyInfo()->GetCertificate(FAddressBookStore.get());
  } else if (FAddressBookStore->Items().Count() == 1) {
    // A sender's key info names nobody yet; only an address book with a single certificate
    // says unambiguously who the recipient is.
    Owned = TkxCertificate::CreateFromContext(FAddressBookStore->Items().Items(0).Context());
  }
  if (!Owned) Raise(soap_err::CertificateRequired);
  return Owned.get();
}

void TkxSoapMessage::EncryptMessage() {
  if (FEncryptedKey->References().Count() == 0) Raise(soap_err::ReferencesNotDefined);
  IXMLDOMDocument document = LoadXmlDocument();
  const IXMLDOMNode security = PrepareSecurityHeader(document);

  // The description stays as it is; the key object works on a copy of its references.
  TkxXmlEncryptReferenceList references;
  references.Assign(FEncryptedKey->References());
  std::unique_ptr<TkxXmlEncryptedKey> key =
      FEncryptedKey->CreateEncryptedKey(references, *FSecurityConfig);
  for (int i = 0; i < references.Count(); ++i) {
    TkxXmlEncryptReference& reference = *references.Items(i);
    if (reference.EncryptedDataURI().empty()) reference.SetEncryptedDataURI(key->GenerateDataUri());
  }
  key->CheckReferences();
  key->SetSessionKey(TkxXmlEncryptedData::CreateForMethod(references.Items(0)->EncryptionMethod(),
                                                          *FSecurityConfig)
                         ->GenerateKey());

  std::unique_ptr<TkxCertificate> owned;
  std::string storeName;
  TkxCertificateStoreLocation storeLocation = slCurrentUser;
  const TkxCertificate* recipient =
      FindEncryptionCertificate(*key, false, owned, storeName, storeLocation);
  if (key->KeyInfo()) key->KeyInfo()->SetCertificate(*recipient);
  key->EncryptKey(recipient, storeName, storeLocation);
  key->EncryptDocument(document, PlaintextCharSet);
  WriteEncryptedKey(*key, security);
  StoreXmlDocument(document);
}

void TkxSoapMessage::WriteEncryptedKey(TkxXmlEncryptedKey& Key, const IXMLDOMNode& Security) {
  const std::string xenc = FSecurityConfig->Namespaces().GetPrefix(kxns::XmlEnc);
  IXMLDOMElement element =
      Security.ownerDocument().createElement(QualifiedName(xenc, "EncryptedKey"));
  // Header blocks are prepended, so that a receiver meets them in the order of processing; the
  // token of an X.509 key info goes before it in turn.
  IXMLDOMNode(Security).insertBefore(element, Security.firstChild());
  SetAttributeValue(element, FSecurityConfig->IdName(), Key.Id());
  element.setAttribute(XmlnsAttributeName(xenc), kxns::XmlEnc);
  Key.WriteEncryptionMethod(element);
  if (Key.KeyInfo()) Key.KeyInfo()->WriteTo(element, Security);
  IXMLDOMElement cipherData = AppendElement(element, QualifiedName(xenc, "CipherData"));
  AddTextElement(cipherData, QualifiedName(xenc, "CipherValue"), Key.CipherValue());
  IXMLDOMElement list = AppendElement(element, QualifiedName(xenc, "ReferenceList"));
  for (int i = 0; i < Key.References().Count(); ++i) {
    IXMLDOMElement reference = AppendElement(list, QualifiedName(xenc, "DataReference"));
    SetAttributeValue(reference, "URI", Key.References().Items(i)->EncryptedDataURI());
  }
}

void TkxSoapMessage::DecryptMessage() {
  IXMLDOMDocument document = LoadXmlDocument();
  const IXMLDOMNode security = FindSecurityHeader(document);
  const std::vector<IXMLDOMNode> keys = EncryptedKeyElements(security);
  if (keys.empty()) FormatError();
  if (keys.size() > 1) Raise(soap_err::MultipleKeysNotSupported);
  const IXMLDOMNode method = FindChildElement(keys.front(), "EncryptionMethod");
  const std::string algorithm = method ? GetAttributeValue(method, "Algorithm") : std::string();
  if (!TkxSoapAlgorithmPolicy::Allows(FAlgorithmPolicy.KeyTransportMethods, algorithm))
    Raise(soap_err::AlgorithmNotAllowed, algorithm);

  TkxXmlEncryptReferenceList references;
  std::unique_ptr<TkxXmlEncryptedKey> key =
      TkxXmlEncryptedKey::CreateForMethod(algorithm, references, *FSecurityConfig);
  if (!key->LoadFromXml(security)) Raise(soap_err::EncryptionMethodNotSupported);
  if (references.Count() == 0) Raise(soap_err::ReferencesNotDefined);
  // The content method of each part comes from its EncryptedData, so that the session key is
  // recovered with the size that method needs.
  for (int i = 0; i < references.Count(); ++i) {
    TkxXmlEncryptReference& reference = *references.Items(i);
    const std::string& uri = reference.EncryptedDataURI();
    if (uri.size() < 2 || uri[0] != '#') FormatError();
    const IXMLDOMElement encrypted = key->FindElementById(uri, document);
    if (encrypted.baseName() != "EncryptedData") FormatError();
    if (const IXMLDOMNode contentMethod = FindChildElement(encrypted, "EncryptionMethod"))
      reference.SetEncryptionMethod(GetAttributeValue(contentMethod, "Algorithm"));
    if (!TkxSoapAlgorithmPolicy::Allows(FAlgorithmPolicy.ContentEncryptionMethods,
                                        reference.EncryptionMethod()))
      Raise(soap_err::AlgorithmNotAllowed, reference.EncryptionMethod());
  }

  std::unique_ptr<TkxCertificate> owned;
  std::string storeName;
  TkxCertificateStoreLocation storeLocation = slCurrentUser;
  const TkxCertificate* recipient =
      FindEncryptionCertificate(*key, true, owned, storeName, storeLocation);
  if (FAlgorithmPolicy.MinRsaKeyBits > 0 && recipient->KeyType() == TkxKeyType::Rsa &&
      recipient->PublicKeyLength() < FAlgorithmPolicy.MinRsaKeyBits)
    Raise(soap_err::KeyTooSmall, std::to_string(recipient->PublicKeyLength()) +
                                     " bits, fewer than " +
                                     std::to_string(FAlgorithmPolicy.MinRsaKeyBits));
  key->DecryptKey(recipient, storeName, storeLocation);
  // The key has done its work; the result is the message as it was before encryption.
  RemoveNode(key->EncryptedKeyNode());
  // A wrong key with a padding that cannot tell, or damaged data, gives text that is not XML:
  // DecryptDocument parses its result with every plaintext in its place and refuses it then
  // (-41), so such a result never replaces the message.
  std::string text = key->DecryptDocument(document, PlaintextCharSet);
  FEncryptedKey->AssignEncryptedKey(*key);
  static_cast<TkxXmlItem&>(*Items().Items(0)).SetXmlText(std::move(text));
}

void TkxSoapMessage::ProtectMessage() {
  const bool sign = (FProtectionMode & ProtectionFlag(pmSign)) != 0;
  const bool encrypt = (FProtectionMode & ProtectionFlag(pmEncrypt)) != 0;
  std::vector<void (TkxSoapMessage::*)()> steps;
  if (sign && (!encrypt || FSignBeforeEncrypt)) steps.push_back(&TkxSoapMessage::SignMessage);
  if (encrypt) steps.push_back(&TkxSoapMessage::EncryptMessage);
  if (sign && encrypt && !FSignBeforeEncrypt) steps.push_back(&TkxSoapMessage::SignMessage);
  RunProtectionSteps(steps);
}

void TkxSoapMessage::UnprotectMessage() {
  const bool sign = (FProtectionMode & ProtectionFlag(pmSign)) != 0;
  const bool encrypt = (FProtectionMode & ProtectionFlag(pmEncrypt)) != 0;
  std::vector<void (TkxSoapMessage::*)()> steps;
  if (sign && encrypt && !FSignBeforeEncrypt) steps.push_back(&TkxSoapMessage::VerifyMessage);
  if (encrypt) steps.push_back(&TkxSoapMessage::DecryptMessage);
  if (sign && (!encrypt || FSignBeforeEncrypt)) steps.push_back(&TkxSoapMessage::VerifyMessage);
  RunProtectionSteps(steps);
}

void TkxSoapMessage::RunProtectionSteps(const std::vector<void (TkxSoapMessage::*)()>& Steps) {
  if (Steps.empty()) return;
  CheckXmlPart();
  auto& part = static_cast<TkxXmlItem&>(*Items().Items(0));
  const std::string original = part.XmlText();
  try {
    for (auto step : Steps) (this->*step)();
  } catch (...) {
    // A half-protected (or half-unprotected) message is never left behind.
    part.SetXmlText(original);
    throw;
  }
}

}  // namespace kx
