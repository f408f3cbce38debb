// Basic and Digest authorization values and the registry.
#include <kxsoap/auth/kxHttpAuth.h>

#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/text/kxUriUtils.h>

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <mutex>

namespace kx {

// ---- URL

TkxUrl ParseUrl(const std::string& Url) {
  TkxUrl r;
  std::string rest = Url;
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    r.Fragment = rest.substr(hash + 1);
    rest.erase(hash);
  }
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    r.Scheme = rest.substr(0, scheme);
    rest.erase(0, scheme + 3);
    size_t end = rest.find_first_of("/?");
    std::string authority = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
      r.Port = authority.substr(colon + 1);
      authority.erase(colon);
    }
    r.Host = authority;
  } else if (rest == "*") {
    r.Host = "*";
    return r;
  }
  size_t query = rest.find('?');
  if (query != std::string::npos) {
    r.Query = rest.substr(query + 1);
    rest.erase(query);
  }
  r.Path = rest;
  return r;
}

// ---- base

std::string TkxHttpAuthorization::FindChallenge(const TStringList& Challenges, const std::string& Scheme) {
  std::string scheme = LowerCase(Scheme);
  for (int i = 0; i < Challenges.Count(); ++i) {
    if (LowerCase(Challenges[i]).find(scheme) != std::string::npos) return Challenges[i];
  }
  return std::string();
}

// ---- Basic

void TkxHttpBasicAuthorization::Authorize(const TkxUrl&, const std::string&, const std::string& User,
                                          const std::string& Password, const TStringList& Challenges, int) {
  std::string value;
  if (!FindChallenge(Challenges, "basic").empty()) {
    FNeedsNewConnection = true;
    if (!User.empty() || !Password.empty()) {
      std::string text = User + (User.empty() ? "" : ":") + Password;
      value = "Basic " + TkxEncoder::EncodeTextSingleLine(text, cmBase64);
    }
  }
  FAuthorizationValue = value;
}

// ---- Digest

void TkxHttpDigestAuthorization::ParseChallenge(const std::string& Line, TkxDigestChallenge& C) {
  TkxHeaderFieldList fields;
  auto item = [&](const char* Name) { return fields.GetItemValue(Line, Name); };
  C.CharSet = item("charset");
  C.Realm = item("realm");
  C.Domain = item("domain");
  C.Nonce = item("nonce");
  C.Opaque = item("opaque");
  C.Stale = SameText(item("stale"), "true");
  C.Algorithm = item("algorithm");
  C.Qop = item("qop");
  C.UserName = item("username");
  C.Uri = item("uri");
  C.CNonce = item("cnonce");
  C.NonceCount = StrToIntDef("$" + item("nc"), 0);
  C.Response = item("response");
}

void TkxHttpDigestAuthorization::Authorize(const TkxUrl& Url, const std::string& Method, const std::string& User,
                                           const std::string& Password, const TStringList& Challenges, int) {
  std::string line = FindChallenge(Challenges, "digest");
  if (line.empty()) {
    FAuthorizationValue.clear();
    return;
  }
  std::string value;
  if (!User.empty()) {
    TkxDigestChallenge c;
    ParseChallenge(line, c);
    if (!c.Qop.empty()) {
      if (c.CNonce.empty() || c.Stale) {
        c.CNonce = MakeClientNonce();
        c.NonceCount = 1;
      } else {
        ++c.NonceCount;
      }
    }
    c.Method = Method;
    c.UserName = User;
    c.Uri = RequestUri(Url);
    c.Response = ComputeResponse(c, User, Password);
    if (!c.Response.empty()) value = FormatDigestValue(c);
  }
  FAuthorizationValue = value;
}

std::string TkxHttpDigestAuthorization::ComputeResponse(TkxDigestChallenge& C, const std::string& User,
                                                        const std::string& Password) {
  auto H = [](const std::string& Text) { return GetMd5HexString(Text); };
  std::string a1;
  if (C.Algorithm.empty() || SameText(C.Algorithm, "md5")) {
    a1 = User + ":" + C.Realm + ":" + Password;
  } else if (SameText(C.Algorithm, "md5-sess")) {
    a1 = H(User + ":" + C.Realm + ":" + Password) + ":" + C.Nonce + ":" + C.CNonce;
  }
  std::string a2 = C.Method + ":" + C.Uri;
  // "auth" is chosen from a list only as a piece of its own: "auth,auth-int" gives "auth", while
  // "auth-int, auth" stays as it is because its second piece begins with a space.
  std::string qop = LowerCase(C.Qop);
  for (size_t start = 0; start <= qop.size();) {
    size_t comma = qop.find(',', start);
    std::string piece = qop.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (piece == "auth") {
      C.Qop = "auth";
      break;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (a1.empty() || a2.empty()) return std::string();
  std::string x;
  if (!C.Qop.empty()) {
    x = IntToHex(static_cast<uint32_t>(C.NonceCount), 8) + ":" + C.CNonce + ":" + C.Qop + ":";
  }
  return H(H(a1) + ":" + C.Nonce + ":" + x + H(a2));
}

std::string TkxHttpDigestAuthorization::FormatDigestValue(const TkxDigestChallenge& C) {
  TStringList lines;
  TkxHeaderFieldList fields;
  fields.SetFoldWidth(0);
  fields.SetParamDelimiter(',');
  fields.Parse(0, lines);
  fields.AddEmptyField("authfield");
  fields.AddQuotedFieldItem("authfield", "username", C.UserName);
  fields.AddQuotedFieldItem("authfield", "realm", C.Realm);
  if (!C.Qop.empty()) {
    fields.AddQuotedFieldItem("authfield", "qop", C.Qop);
    // An empty algorithm parameter is not a valid value (servers reject algorithm=""): it is
    // left out, which means MD5.
    if (!C.Algorithm.empty()) fields.AddQuotedFieldItem("authfield", "algorithm", C.Algorithm);
  }
  fields.AddQuotedFieldItem("authfield", "uri", C.Uri);
  fields.AddQuotedFieldItem("authfield", "nonce", C.Nonce);
  if (!C.Qop.empty()) {
    fields.AddFieldItem("authfield", "nc", IntToHex(static_cast<uint32_t>(C.NonceCount), 8));
    fields.AddQuotedFieldItem("authfield", "cnonce", C.CNonce);
  }
  // The opaque value goes back only when the server sent one: servers refuse opaque="".
  if (!C.Opaque.empty()) fields.AddQuotedFieldItem("authfield", "opaque", C.Opaque);
  fields.AddQuotedFieldItem("authfield", "response", C.Response);
  fields.Parse(0, lines);
  std::string value = fields.GetFieldValue("authfield");
  if (!value.empty() && value[0] == ',') value = Trim(value.substr(1));
  return "Digest " + value;
}

std::string TkxHttpDigestAuthorization::MakeClientNonce() {
  TDateTime now = Now();
  int y, mo, d, h, mi, s, ms;
  DecodeDate(now, y, mo, d);
  DecodeTime(now, h, mi, s, ms);
  uint32_t tick = static_cast<uint32_t>(GetTickCount64());
  std::string text = IntToHex(static_cast<uint64_t>(mo), 2) + IntToHex(static_cast<uint64_t>(d), 2) +
                     IntToHex(static_cast<uint64_t>(h), 2) + IntToHex(static_cast<uint64_t>(mi), 2) +
                     IntToHex(static_cast<uint64_t>(s), 2) + IntToHex(static_cast<uint64_t>(ms), 4) +
                     IntToHex(tick, 8) + IntToHex(static_cast<uint32_t>(tick + 1), 8);
  return "ab" + LowerCase(text);
}

std::string TkxHttpDigestAuthorization::RequestUri(const TkxUrl& Url) {
  if (Url.Host == "*") return "*";
  std::string uri;
  if ((!Url.Host.empty() && Url.Path.empty() && !SameText(Url.Scheme, "mailto")) ||
      (!Url.Path.empty() && Url.Path[0] != '/'))
    uri = "/";
  uri += Url.Path;
  if (!Url.Query.empty()) {
    if (Url.Query[0] != '?') uri += "?";
    uri += Url.Query;
  }
  uri = TkxUrlEncoder::UrlEncode(uri, Url.CharSet);
  if (!Url.Fragment.empty()) {
    std::string fragment = Url.Fragment[0] == '#' ? Url.Fragment.substr(1) : Url.Fragment;
    uri += "#" + TkxUrlEncoder::UrlEncode(fragment, Url.CharSet);
  }
  return uri;
}

// ---- registry

namespace {
struct Registry {
  std::mutex Lock;
  std::vector<std::unique_ptr<TkxHttpAuthorization>> Items;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void Startup() {
  RegisterAuthorization(std::make_unique<TkxHttpBasicAuthorization>());
  RegisterAuthorization(std::make_unique<TkxHttpDigestAuthorization>());
}
void Shutdown() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Items.clear();
}
TUnitRegistration Unit("kxHttpAuth", {"kxEncoder", "kxCryptHash"}, &Startup, &Shutdown);
}  // namespace

void RegisterAuthorization(std::unique_ptr<TkxHttpAuthorization> Authorization) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Items.push_back(std::move(Authorization));
}

std::vector<TkxHttpAuthorization*> GetAuthorizations() {
  InitializeUnits();
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  std::vector<TkxHttpAuthorization*> result;
  for (auto& a : r.Items) result.push_back(a.get());
  return result;
}

}  // namespace kx
