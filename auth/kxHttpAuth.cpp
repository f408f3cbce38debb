// Basic and Digest authorization values and the registry.
#include <kxsoap/auth/kxHttpAuth.h>

#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxUriUtils.h>

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <map>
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

std::string TkxHttpAuthorization::FindChallenge(const TStringList& Challenges,
                                                const std::string& Scheme) {
  std::string scheme = LowerCase(Scheme);
  for (int i = 0; i < Challenges.Count(); ++i) {
    if (LowerCase(Challenges[i]).find(scheme) != std::string::npos) return Challenges[i];
  }
  return std::string();
}

// ---- Basic

void TkxHttpBasicAuthorization::Authorize(const TkxUrl&, const std::string&,
                                          const std::string& User, const std::string& Password,
                                          const TStringList& Challenges, int) {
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

namespace {

bool IsHttpSpace(char C) { return C == ' ' || C == '\t'; }

// Reads the quoted string that starts at Line[At] (a double quote) and moves At past its closing
// quote. A backslash takes the octet after it as it is, so \" and \\ stand for " and \.
std::string ReadQuotedString(const std::string& Line, size_t& At, const std::string& Name) {
  std::string value;
  for (size_t i = At + 1; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == '"') {
      At = i + 1;
      return value;
    }
    if (c == '\\') {
      if (++i == Line.size()) break;  // a backslash cannot escape the end of the line
      value += Line[i];
    } else {
      value += c;
    }
  }
  Raise(auth_err::UnterminatedQuotedString, Name);
}

// The parameters of a challenge line, by lower-cased name; the first of a repeated name counts.
// The line is a list of challenges: a word not followed by '=' is the scheme of the challenge
// whose name=value parameters follow it, separated by commas. A value is a quoted string or
// runs to the next comma (trimmed). The result holds the parameters of the first Digest
// challenge, or those of the whole line when no Digest scheme word stands in it.
std::map<std::string, std::string> ReadChallengeParameters(const std::string& Line) {
  std::map<std::string, std::string> all, digest;
  bool sawDigest = false, inDigest = false;
  const size_t n = Line.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && (IsHttpSpace(Line[i]) || Line[i] == ',')) ++i;
    if (i == n) break;
    const size_t start = i;
    while (i < n && !IsHttpSpace(Line[i]) && Line[i] != ',' && Line[i] != '=' && Line[i] != '"')
      ++i;
    const std::string name = LowerCase(Line.substr(start, i - start));
    size_t next = i;
    while (next < n && IsHttpSpace(Line[next])) ++next;
    if (name.empty() || next == n || Line[next] != '=') {
      if (!name.empty()) {  // a scheme
        inDigest = !sawDigest && SameText(name, "digest");
        sawDigest = sawDigest || inDigest;
      } else if (Line[i] == '"') {
        ReadQuotedString(Line, i, name);  // a stray quoted string is skipped whole
      } else {
        ++i;  // a stray '='
      }
      continue;
    }
    i = next + 1;
    while (i < n && IsHttpSpace(Line[i])) ++i;
    std::string value;
    if (i < n && Line[i] == '"') {
      value = ReadQuotedString(Line, i, name);
      while (i < n && Line[i] != ',') ++i;  // anything after the closing quote is dropped
    } else {
      const size_t from = i;
      while (i < n && Line[i] != ',') ++i;
      value = Trim(Line.substr(from, i - from));
    }
    all.emplace(name, value);
    if (inDigest) digest.emplace(name, value);
  }
  return sawDigest ? digest : all;
}

// Value in double quotes, with '"' and '\' written as backslash pairs.
std::string QuotedString(const std::string& Value) {
  std::string result = "\"";
  for (char c : Value) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + '"';
}

}  // namespace

void TkxHttpDigestAuthorization::ParseChallenge(const std::string& Line, TkxDigestChallenge& C) {
  const std::map<std::string, std::string> parameters = ReadChallengeParameters(Line);
  auto item = [&](const char* Name) {
    auto found = parameters.find(Name);
    return found == parameters.end() ? std::string() : found->second;
  };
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

void TkxHttpDigestAuthorization::Authorize(const TkxUrl& Url, const std::string& Method,
                                           const std::string& User, const std::string& Password,
                                           const TStringList& Challenges, int) {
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

std::string TkxHttpDigestAuthorization::ComputeResponse(TkxDigestChallenge& C,
                                                        const std::string& User,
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
    std::string piece =
        qop.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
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
  // Every quoted value is escaped: a realm or nonce holding '"' or '\' goes back as the server
  // wrote it.
  auto quoted = [&](const char* Name, const std::string& Value) {
    fields.AddFieldItem("authfield", Name, QuotedString(Value));
  };
  quoted("username", C.UserName);
  quoted("realm", C.Realm);
  if (!C.Qop.empty()) {
    quoted("qop", C.Qop);
    // An empty algorithm parameter is not a valid value (servers reject algorithm=""): it is
    // left out, which means MD5.
    if (!C.Algorithm.empty()) quoted("algorithm", C.Algorithm);
  }
  quoted("uri", C.Uri);
  quoted("nonce", C.Nonce);
  if (!C.Qop.empty()) {
    fields.AddFieldItem("authfield", "nc", IntToHex(static_cast<uint32_t>(C.NonceCount), 8));
    quoted("cnonce", C.CNonce);
  }
  // The opaque value goes back only when the server sent one: servers refuse opaque="".
  if (!C.Opaque.empty()) quoted("opaque", C.Opaque);
  quoted("response", C.Response);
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
  std::string text =
      IntToHex(static_cast<uint64_t>(mo), 2) + IntToHex(static_cast<uint64_t>(d), 2) +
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
