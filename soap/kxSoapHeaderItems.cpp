// WS-Security timestamp and username token, WS-Addressing header elements, and the
// mustUnderstand attribute.
#include <kxsoap/soap/kxSoapHeaderItems.h>

#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/crypto/kxCryptRandom.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kx {

namespace {

std::string UtilityPrefix(const TkxXmlSecurityConfig& Config) {
  return Config.Namespaces().GetPrefix(kxns::WsseUtility);
}

std::string ExtensionPrefix(const TkxXmlSecurityConfig& Config) {
  return Config.Namespaces().GetPrefix(kxns::WsseExtension);
}

// The utility-prefixed Id attribute name (wsu:Id with the default configuration).
std::string QualifiedIdName(const TkxXmlSecurityConfig& Config) {
  return QualifiedName(UtilityPrefix(Config), Config.IdName());
}

// Creates an element by qualified name and appends it as the last child of Parent.
IXMLDOMElement AppendElement(const IXMLDOMNode& Parent, const std::string& Name) {
  IXMLDOMElement element = Parent.ownerDocument().createElement(Name);
  IXMLDOMNode parent = Parent;
  parent.appendChild(element);
  return element;
}

int32_t ToInt32(int64_t Value) {
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
    Raise(rtl_err::InvalidPropertyValue);
  return static_cast<int32_t>(Value);
}

// A UTC instant in the UTC form of FormatSoapDateTime. The lifetime is added in UTC: local
// wall-clock arithmetic would be an hour off across a daylight-saving change.
std::string FormatUtcDateTime(TDateTime Utc) { return FormatSoapDateTime(false, Utc) + "Z"; }

// A date-time in whole milliseconds, so that equal instants compare equal whatever rounding
// their fractions of a day carry.
int64_t ToMilliseconds(TDateTime Value) { return std::llround(Value * MSecsPerDay); }

}  // namespace

// ---- mustUnderstand

namespace {

constexpr const char* XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// One namespace binding in scope at an element; Prefix "" is the default namespace.
struct TNamespaceBinding {
  std::string Prefix;
  std::string Uri;
};

// The bindings in scope at Element, nearest declaration first; a prefix declared again nearer
// hides the farther declaration, so each prefix appears once, with its effective namespace.
std::vector<TNamespaceBinding> BindingsInScope(const IXMLDOMNode& Element) {
  std::vector<TNamespaceBinding> bindings;
  for (IXMLDOMNode node = Element; node && node.nodeType() == NODE_ELEMENT;
       node = node.parentNode()) {
    IXMLDOMNamedNodeMap attributes = node.attributes();
    for (long i = 0; i < attributes.length(); ++i) {
      IXMLDOMNode attribute = attributes.item(i);
      const std::string name = attribute.nodeName();
      std::string prefix;
      if (name.rfind("xmlns:", 0) == 0)
        prefix = name.substr(6);
      else if (name != "xmlns")
        continue;
      const bool hidden =
          std::any_of(bindings.begin(), bindings.end(),
                      [&](const TNamespaceBinding& b) { return b.Prefix == prefix; });
      if (!hidden) bindings.push_back({prefix, attribute.nodeValue()});
    }
  }
  return bindings;
}

// The namespace a prefix stands for at Element ("" when it is not declared there).
std::string NamespaceOfPrefix(const IXMLDOMNode& Element, const std::string& Prefix) {
  for (const TNamespaceBinding& b : BindingsInScope(Element))
    if (b.Prefix == Prefix) return b.Uri;
  return std::string();
}

// The namespace of an element or attribute: its binding when it was parsed, else (created by
// qualified name) what its prefix is declared as. Unprefixed attributes have no namespace.
std::string NamespaceOf(const IXMLDOMNode& Node, const IXMLDOMNode& Element) {
  std::string uri = Node.namespaceURI();
  if (!uri.empty()) return uri;
  const std::string prefix = Node.prefix();
  if (prefix.empty() && Node.nodeType() == NODE_ATTRIBUTE) return std::string();
  return NamespaceOfPrefix(Element, prefix);
}

// True when Element's name or one of its attributes is written with Prefix.
bool ElementUsesPrefix(const IXMLDOMNode& Element, const std::string& Prefix) {
  if (Element.prefix() == Prefix) return true;
  IXMLDOMNamedNodeMap attributes = Element.attributes();
  for (long i = 0; i < attributes.length(); ++i) {
    IXMLDOMNode attribute = attributes.item(i);
    if (attribute.namespaceURI() != XmlnsNamespace && attribute.prefix() == Prefix) return true;
  }
  return false;
}

// A prefix for Uri that can be declared on Element without changing the meaning of any name:
// Wanted when it is free there, else Wanted followed by the first number that is.
std::string FreePrefix(const IXMLDOMNode& Element, const std::string& Wanted) {
  const std::vector<TNamespaceBinding> bindings = BindingsInScope(Element);
  auto isFree = [&](const std::string& Prefix) {
    if (ElementUsesPrefix(Element, Prefix)) return false;
    return std::none_of(bindings.begin(), bindings.end(),
                        [&](const TNamespaceBinding& b) { return b.Prefix == Prefix; });
  };
  if (isFree(Wanted)) return Wanted;
  for (int n = 1;; ++n) {
    const std::string candidate = Wanted + std::to_string(n);
    if (isFree(candidate)) return candidate;
  }
}

}  // namespace

void AddMustUnderstand(const IXMLDOMNode& Element, bool Flag, TkxSoapVersion Version,
                       const TkxXmlSecurityConfig& Config) {
  if (!Flag) return;
  const std::string uri = SoapEnvelopeNamespaces[Version];
  const std::string configured = Config.Namespaces().GetPrefix(uri);
  // The prefix the envelope namespace already has here; the configured one when it has several.
  std::string prefix;
  for (const TNamespaceBinding& b : BindingsInScope(Element)) {
    if (b.Prefix.empty() || b.Uri != uri) continue;
    if (prefix.empty() || b.Prefix == configured) prefix = b.Prefix;
  }
  if (prefix.empty()) {
    // Not bound here (or only as the default namespace, which attributes do not take): declare
    // a prefix on the element itself, so that the attribute is bound wherever it is read.
    const std::string fallback = Version == svSoap1_2 ? "env" : "soapenv";
    prefix = FreePrefix(Element, configured.empty() ? fallback : configured);
    SetAttributeValue(Element, XmlnsAttributeName(prefix), uri);
  }
  SetAttributeValue(Element, QualifiedName(prefix, "mustUnderstand"), "1");
}

bool ReadMustUnderstand(const IXMLDOMNode& Element) {
  IXMLDOMElement envelope = Element.ownerDocument().documentElement();
  if (!envelope) return false;
  const std::string uri = NamespaceOf(envelope, envelope);
  IXMLDOMNamedNodeMap attributes = Element.attributes();
  for (long i = 0; i < attributes.length(); ++i) {
    IXMLDOMNode attribute = attributes.item(i);
    if (attribute.namespaceURI() == XmlnsNamespace || attribute.baseName() != "mustUnderstand")
      continue;
    if (NamespaceOf(attribute, Element) != uri) continue;
    const std::string value = LowerCase(attribute.nodeValue());
    return value == "1" || value == "true";
  }
  return false;
}

// ---- TkxSoapTimestamp

TkxSoapTimestamp::TkxSoapTimestamp(const TkxXmlSecurityConfig& SecurityConfig)
    : FSecurityConfig(SecurityConfig) {
  Clear();
}

void TkxSoapTimestamp::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TkxSoapTimestamp*>(&Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  SetExpires(other->Expires());
  SetCreated(other->Created());
  SetID(other->ID());
  SetMode(other->Mode());
  SetAutoCreateTTL(other->AutoCreateTTL());
}

void TkxSoapTimestamp::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("ID", FID, "", [this](const std::string& v) { SetID(v); });
  Filer.StringProperty("Created", FCreated, "", [this](const std::string& v) { SetCreated(v); });
  Filer.StringProperty("Expires", FExpires, "", [this](const std::string& v) { SetExpires(v); });
  Filer.EnumProperty("Mode", FMode, tmManual, SoapTimestampModeNames(),
                     [this](int v) { SetMode(static_cast<TkxSoapTimestampMode>(v)); });
  Filer.IntProperty("AutoCreateTTL", FAutoCreateTTL, 300,
                    [this](int64_t v) { SetAutoCreateTTL(ToInt32(v)); });
}

void TkxSoapTimestamp::Changed() {
  if (OnChange) OnChange(*this);
}

void TkxSoapTimestamp::Clear() {
  SetExpires("");
  SetCreated("");
  SetID("");
}

void TkxSoapTimestamp::WriteTo(const IXMLDOMNode& Security) {
  if (FindChildElementNS(Security, "Timestamp", kxns::WsseUtility)) return;
  if (FMode == tmAutoCreate) {
    TDateTime now = NowUTC();
    FCreated = FormatUtcDateTime(now);
    FExpires = FormatUtcDateTime(now + FAutoCreateTTL / SecsPerDay);
  }
  if (FCreated.empty() && FExpires.empty()) return;
  const std::string prefix = UtilityPrefix(FSecurityConfig);
  IXMLDOMElement timestamp = AppendElement(Security, QualifiedName(prefix, "Timestamp"));
  if (!FID.empty()) SetAttributeValue(timestamp, QualifiedIdName(FSecurityConfig), FID);
  AddTextElement(timestamp, QualifiedName(prefix, "Created"), FCreated);
  AddTextElement(timestamp, QualifiedName(prefix, "Expires"), FExpires);
}

void TkxSoapTimestamp::ReadFrom(const IXMLDOMNode& Security) {
  Clear();
  IXMLDOMNode timestamp = FindChildElement(Security, "Timestamp");
  if (!timestamp) return;
  SetID(GetUtilityIdValue(timestamp, FSecurityConfig));
  SetCreated(GetChildText(timestamp, "Created"));
  SetExpires(GetChildText(timestamp, "Expires"));
}

void TkxSoapTimestamp::Verify() {
  if (FCreated.empty() || FExpires.empty()) return;
  // A text that is no date-time must fail here: ParseSoapDateTime would read it as "now", which
  // could pass the check.
  const std::optional<TDateTime> createdTime = TryParseSoapDateTime(FCreated);
  const std::optional<TDateTime> expiresTime = TryParseSoapDateTime(FExpires);
  if (!createdTime || !expiresTime) Raise(soap_err::InvalidTimestamp);
  int64_t created = ToMilliseconds(*createdTime);
  int64_t expires = ToMilliseconds(*expiresTime);
  int64_t now = ToMilliseconds(Now());
  if (now < created || now > expires) Raise(soap_err::InvalidTimestamp);
}

void TkxSoapTimestamp::SetID(const std::string& Value) {
  if (Value == FID) return;
  FID = Value;
  Changed();
}

void TkxSoapTimestamp::SetCreated(const std::string& Value) {
  if (Value == FCreated) return;
  FCreated = Value;
  Changed();
}

void TkxSoapTimestamp::SetExpires(const std::string& Value) {
  if (Value == FExpires) return;
  FExpires = Value;
  Changed();
}

void TkxSoapTimestamp::SetMode(TkxSoapTimestampMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  Changed();
}

void TkxSoapTimestamp::SetAutoCreateTTL(int32_t Value) {
  if (Value == FAutoCreateTTL) return;
  FAutoCreateTTL = Value;
  Changed();
}

// ---- TkxSoapUsernameToken

TkxSoapUsernameToken::TkxSoapUsernameToken(const TkxXmlSecurityConfig& SecurityConfig)
    : FSecurityConfig(SecurityConfig) {
  Clear();
}

void TkxSoapUsernameToken::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TkxSoapUsernameToken*>(&Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  SetID(other->ID());
  SetUserName(other->UserName());
  SetPassword(other->Password());
  SetPasswordType(other->PasswordType());
  SetNonce(other->Nonce());
  SetCreated(other->Created());
  SetMode(other->Mode());
}

void TkxSoapUsernameToken::DefineProperties(TFiler& Filer) {
  // Password is left out on purpose: it is supplied at run time and never stored.
  Filer.StringProperty("ID", FID, "", [this](const std::string& v) { SetID(v); });
  Filer.StringProperty("UserName", FUserName, "", [this](const std::string& v) { SetUserName(v); });
  Filer.StringProperty("PasswordType", FPasswordType, "",
                       [this](const std::string& v) { SetPasswordType(v); });
  Filer.StringProperty("Nonce", FNonce, "", [this](const std::string& v) { SetNonce(v); });
  Filer.StringProperty("Created", FCreated, "", [this](const std::string& v) { SetCreated(v); });
  Filer.EnumProperty("Mode", FMode, tmManual, SoapTimestampModeNames(),
                     [this](int v) { SetMode(static_cast<TkxSoapTimestampMode>(v)); });
}

std::string TkxSoapUsernameToken::GenerateNonce() {
  return TkxEncoder::EncodeBytesSingleLine(
      GenerateRandomBytes(16, FSecurityConfig.CSP(), FSecurityConfig.ProviderType()), cmBase64);
}

void TkxSoapUsernameToken::Changed() {
  if (OnChange) OnChange(*this);
}

void TkxSoapUsernameToken::Clear() {
  SetID("");
  SetUserName("");
  SetPassword("");
  SetPasswordType("");
  SetNonce("");
  SetCreated("");
}

std::string TkxSoapUsernameToken::ComputePasswordDigest(const std::string& Nonce,
                                                        const std::string& Created,
                                                        const std::string& Password) {
  TkxSha1 sha1;
  sha1.Init();
  sha1.Update(TkxEncoder::DecodeTextToBytes(Nonce, cmBase64));
  sha1.Update(TkxTranslator::GetBytes(Created, "utf-8"));
  sha1.Update(TkxTranslator::GetBytes(Password, "utf-8"));
  return TkxEncoder::EncodeBytesSingleLine(sha1.Done(), cmBase64);
}

void TkxSoapUsernameToken::WriteTo(const IXMLDOMNode& Security) {
  if (FindChildElementNS(Security, "UsernameToken", kxns::WsseExtension)) return;
  if (FMode == tmAutoCreate) {
    FCreated = FormatUtcDateTime(NowUTC());
    FNonce = GenerateNonce();
  }
  if (FUserName.empty()) return;
  const std::string wsse = ExtensionPrefix(FSecurityConfig);
  IXMLDOMElement token = AppendElement(Security, QualifiedName(wsse, "UsernameToken"));
  if (!FID.empty()) SetAttributeValue(token, QualifiedIdName(FSecurityConfig), FID);
  AddTextElement(token, QualifiedName(wsse, "Username"), FUserName);

  const std::string type = FPasswordType.empty() ? kxwsse::PasswordText : FPasswordType;
  std::string password = FPassword;
  if (!FPassword.empty() && type == kxwsse::PasswordDigest)
    password = ComputePasswordDigest(FNonce, FCreated, FPassword);
  if (IXMLDOMElement element = AddTextElement(token, QualifiedName(wsse, "Password"), password))
    SetAttributeValue(element, "Type", type);
  if (IXMLDOMElement element = AddTextElement(token, QualifiedName(wsse, "Nonce"), FNonce))
    SetAttributeValue(element, "EncodingType", kxwsse::Base64Binary);
  AddTextElement(token, QualifiedName(UtilityPrefix(FSecurityConfig), "Created"), FCreated);
}

void TkxSoapUsernameToken::ReadFrom(const IXMLDOMNode& Security) {
  Clear();
  IXMLDOMNode token = FindChildElement(Security, "UsernameToken");
  if (!token) return;
  SetID(GetUtilityIdValue(token, FSecurityConfig));
  SetUserName(GetChildText(token, "Username"));
  if (IXMLDOMNode password = FindChildElement(token, "Password")) {
    SetPassword(GetNodeText(password));
    SetPasswordType(GetAttributeValue(password, "Type"));
  }
  SetNonce(GetChildText(token, "Nonce"));
  SetCreated(GetChildText(token, "Created"));
}

void TkxSoapUsernameToken::SetID(const std::string& Value) {
  if (Value == FID) return;
  FID = Value;
  Changed();
}

void TkxSoapUsernameToken::SetUserName(const std::string& Value) {
  if (Value == FUserName) return;
  FUserName = Value;
  Changed();
}

void TkxSoapUsernameToken::SetPassword(const std::string& Value) {
  if (Value == FPassword) return;
  FPassword = Value;
  Changed();
}

void TkxSoapUsernameToken::SetPasswordType(const std::string& Value) {
  if (Value == FPasswordType) return;
  FPasswordType = Value;
  Changed();
}

void TkxSoapUsernameToken::SetNonce(const std::string& Value) {
  if (Value == FNonce) return;
  FNonce = Value;
  Changed();
}

void TkxSoapUsernameToken::SetCreated(const std::string& Value) {
  if (Value == FCreated) return;
  FCreated = Value;
  Changed();
}

void TkxSoapUsernameToken::SetMode(TkxSoapTimestampMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  Changed();
}

// ---- TkxSoapAddressItem

void TkxSoapAddressItem::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TkxSoapAddressItem*>(&Source);
  if (!other) {
    TCollectionItem::Assign(Source);
    return;
  }
  SetName(other->Name());
  SetID(other->ID());
  SetValue(other->Value());
  SetMustUnderstand(other->MustUnderstand());
}

void TkxSoapAddressItem::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("Name", FName, "", [this](const std::string& v) { SetName(v); });
  Filer.StringProperty("ID", FID, "", [this](const std::string& v) { SetID(v); });
  Filer.StringProperty("Value", FValue, "", [this](const std::string& v) { SetValue(v); });
  Filer.BoolProperty("MustUnderstand", FMustUnderstand, false,
                     [this](bool v) { SetMustUnderstand(v); });
}

void TkxSoapAddressItem::SetName(const std::string& Value) {
  if (Value == FName) return;
  FName = Value;
  Changed(false);
}

void TkxSoapAddressItem::SetID(const std::string& Value) {
  if (Value == FID) return;
  FID = Value;
  Changed(false);
}

void TkxSoapAddressItem::SetValue(const std::string& Value) {
  if (Value == FValue) return;
  FValue = Value;
  Changed(false);
}

void TkxSoapAddressItem::SetMustUnderstand(bool Value) {
  if (Value == FMustUnderstand) return;
  FMustUnderstand = Value;
  Changed(false);
}

// ---- TkxSoapAddressList

TkxSoapAddressList::TkxSoapAddressList(const TkxXmlSecurityConfig& SecurityConfig,
                                       TPersistent* Owner)
    : TTypedCollection<TkxSoapAddressItem>(Owner), FSecurityConfig(SecurityConfig) {}

void TkxSoapAddressList::WriteTo(const IXMLDOMNode& Header) {
  const std::string prefix = FSecurityConfig.Namespaces().GetPrefix(kxns::Addressing);
  for (int i = 0; i < Count(); ++i) {
    const TkxSoapAddressItem& item = *Items(i);
    if (FindChildElementNS(Header, item.Name(), kxns::Addressing)) return;
    IXMLDOMElement element = AppendElement(Header, QualifiedName(prefix, item.Name()));
    if (!item.ID().empty()) SetAttributeValue(element, QualifiedIdName(FSecurityConfig), item.ID());
    if (FMessage)
      FMessage->AddMustUnderstand(element, item.MustUnderstand());
    else
      AddMustUnderstand(element, item.MustUnderstand(), svSoap1_2, FSecurityConfig);
    AppendText(element, item.Value());
  }
}

void TkxSoapAddressList::ReadFrom(const IXMLDOMNode& Header) {
  InUpdate(*this, [&] {
    Clear();
    IXMLDOMNodeList children = Header.childNodes();
    while (IXMLDOMNode child = children.nextNode()) {
      if (child.nodeType() != NODE_ELEMENT || !SameText(child.namespaceURI(), kxns::Addressing))
        continue;
      TkxSoapAddressItem* item = Add();
      item->SetName(child.baseName());
      item->SetID(GetUtilityIdValue(child, FSecurityConfig));
      item->SetValue(GetNodeText(child));
      item->SetMustUnderstand(ReadMustUnderstand(child));
    }
  });
}

}  // namespace kx
