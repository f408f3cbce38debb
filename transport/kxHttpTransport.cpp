// The transport's exchange: composing the request, answering authorization challenges with the
// library's own values, redirects, and reading the response into a message.
#include <kxsoap/transport/kxHttpTransport.h>

#include <kxsoap/auth/kxHttpAuth.h>
#include <kxsoap/auth/kxSspiAuth.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/transport/detail/kxCurlSession.h>
#include <kxsoap/transport/detail/kxHttpProxy.h>

#include <strings.h>
#include <cstring>

namespace kx {

using transport_detail::TClientTls;
using transport_detail::TCurlSession;
using transport_detail::TExchangeRequest;
using transport_detail::TExchangeResponse;
using TFields = std::vector<std::pair<std::string, std::string>>;

namespace {

// The scheme words as they stand in challenges, by TkxAuthScheme.
constexpr const char* SchemeNames[] = {"Negotiate", "NTLM", "Digest", "Basic"};
// Requests one Send may make at most (authorization legs and redirects together).
constexpr int MaxRequests = 12;

bool StartsWithWord(const std::string& Line, const std::string& Word) {
  return Line.size() >= Word.size() && strncasecmp(Line.c_str(), Word.c_str(), Word.size()) == 0 &&
         (Line.size() == Word.size() || Line[Word.size()] == ' ' || Line[Word.size()] == ',');
}

bool FieldIs(const std::string& Line, const char* Name) {
  const size_t n = strlen(Name);
  return Line.size() > n && Line[n] == ':' && strncasecmp(Line.c_str(), Name, n) == 0;
}

std::string Origin(const std::string& Url) {
  TkxUrl u = ParseUrl(Url);
  return LowerCase(u.Scheme) + "://" + LowerCase(u.Host) + ":" + u.Port;
}

// A Digest challenge answered once, answered again in advance with the next nonce count.
class TDigestSession : public TkxHttpDigestAuthorization {
 public:
  void Start(const std::string& Line) {
    FChallenge = TkxDigestChallenge();
    ParseChallenge(Line, FChallenge);
    FChallenge.CNonce = MakeClientNonce();
    FChallenge.NonceCount = 0;
    FActive = true;
  }
  bool Active() const { return FActive; }
  void Stop() { FActive = false; }
  std::string Next(const std::string& Method, const std::string& Uri, const std::string& User,
                   const std::string& Password) {
    if (!FChallenge.Qop.empty()) ++FChallenge.NonceCount;
    FChallenge.Method = Method;
    FChallenge.UserName = User;
    FChallenge.Uri = Uri;
    FChallenge.Response = ComputeResponse(FChallenge, User, Password);
    return FChallenge.Response.empty() ? std::string() : FormatDigestValue(FChallenge);
  }

 private:
  TkxDigestChallenge FChallenge;
  bool FActive = false;
};

// The authorization state toward one party (the server or the proxy).
struct TAuthParty {
  bool IsProxy;
  const char* ChallengeField;  // WWW-Authenticate or Proxy-Authenticate
  std::string Value;           // for the next request; empty for none
  std::string Scheme;          // the scheme of Value
  std::string Origin;          // where Value may go: the server's origin, or the proxy
  TDigestSession Digest;
  TkxHttpNtlmAuthorization Ntlm;
  bool NtlmInProgress = false;
  bool Refused = false;  // the last answer was refused: the 401/407 is the result
};

}  // namespace

struct TkxHttpTransport::TState {
  TCurlSession Session;
  TAuthParty Server{false, "WWW-Authenticate", {}, {}, {}, {}, {}, false, false};
  TAuthParty Proxy{true, "Proxy-Authenticate", {}, {}, {}, {}, {}, false, false};
  int Exchanges = 0;  // counts the Send calls, naming NTLM and Negotiate contexts
};

std::string TkxHttpResult::Field(const std::string& Name) const {
  for (const auto& [name, value] : Fields) {
    if (SameText(name, Name)) return value;
  }
  return std::string();
}

TkxHttpTransport::TkxHttpTransport(TkxHttpTransportSettings Settings)
    : FSettings(std::move(Settings)), FState(std::make_unique<TState>()) {}

TkxHttpTransport::~TkxHttpTransport() = default;

namespace {

void CheckUrl(const std::string& Url) {
  TkxUrl u = ParseUrl(Url);
  if ((!SameText(u.Scheme, "http") && !SameText(u.Scheme, "https")) || u.Host.empty())
    Raise(transport_err::BadUrl, Url);
}

std::unique_ptr<TClientTls> ClientTls(const TkxCertificate* Certificate) {
  if (!Certificate) return nullptr;
  if (!Certificate->HasPrivateKey())
    Raise(transport_err::ClientKeyMissing, Certificate->SubjectDisplayName());
  auto tls = std::make_unique<TClientTls>();
  tls->CertificateDer = Certificate->GetEncoded();
  try {
    tls->KeyDer = crypt::ExportPrivateKeyPkcs8(*Certificate);
  } catch (const EkxCryptError& e) {
    Raise(transport_err::ClientKeyNotExportable, Certificate->SubjectDisplayName(),
          std::string(e.what()));
  }
  return tls;
}

// The header lines of the composed request that go out: libcurl writes Host, Content-Length,
// Transfer-Encoding and Connection itself, and the transport writes the authorization fields.
std::vector<std::string> OutgoingLines(TkxSoapMessage& Request, const TStringList& Composed) {
  std::vector<std::string> lines;
  bool accept = false;
  for (int i = 0; i < Composed.Count(); ++i) {
    std::string line = Composed[i];
    if (line.empty()) break;
    if (FieldIs(line, "Host") || FieldIs(line, "Content-Length") ||
        FieldIs(line, "Transfer-Encoding") || FieldIs(line, "Connection") ||
        FieldIs(line, "Expect") || FieldIs(line, "Authorization") ||
        FieldIs(line, "Proxy-Authorization"))
      continue;
    if (FieldIs(line, "Accept")) accept = true;
    // SOAP 1.2 carries the action as a parameter of the content type.
    const std::string& action = Request.Header().SoapAction();
    if (FieldIs(line, "Content-Type") && Request.SoapVersion() == svSoap1_2 && !action.empty() &&
        LowerCase(line).find("action=") == std::string::npos)
      line += "; action=\"" + action + "\"";
    lines.push_back(line);
  }
  if (!accept) lines.push_back("Accept:");  // no "*/*" of libcurl's own
  return lines;
}

// The challenge lines of a response's fields for one party.
void Challenges(const TFields& Fields, const char* Field, TStringList& Lines) {
  for (const auto& [name, value] : Fields) {
    if (SameText(name, Field)) Lines.Add(value);
  }
}

// Where a party's values may go: the server's origin, or the proxy the request goes through.
std::string PartyOrigin(const TAuthParty& Party, const TkxHttpTransportSettings& Settings,
                        const std::string& Url) {
  return Party.IsProxy ? "proxy " + transport_detail::ProxyFor(Settings, Url) : Origin(Url);
}

// The next Digest value of a party: the server's covers the POST of the path, the proxy's the
// request line it sees (the CONNECT of an https URL's tunnel, the absolute URL of an http one).
std::string NextDigest(TAuthParty& Party, const TkxHttpCredentials& Credentials,
                       const std::string& Url) {
  if (Party.IsProxy) {
    const transport_detail::TProxyTarget target = transport_detail::ProxyTarget(Url);
    return Party.Digest.Next(target.Method, target.Uri, Credentials.User, Credentials.Password);
  }
  return Party.Digest.Next("POST", TkxHttpDigestAuthorization::RequestUri(ParseUrl(Url)),
                           Credentials.User, Credentials.Password);
}

// The lines of Challenges that offer Scheme.
void LinesOf(const TStringList& Challenges, const std::string& Scheme, TStringList& Lines) {
  for (int i = 0; i < Challenges.Count(); ++i) {
    if (StartsWithWord(Trim(Challenges[i]), Scheme)) Lines.Add(Trim(Challenges[i]));
  }
}

// Answers a 401 or 407 (Fields: the response's, or the proxy's answer to a CONNECT, when
// Tunnel): false when the response is the result (no credentials, refused). Sets EmptyBody when
// the next leg will be answered by another challenge. Exchange names the security context of
// an NTLM or Negotiate exchange: its legs share one connection, which need not be the one the
// first, unauthorized request went on (a server may close that one).
bool Answer(TAuthParty& Party, const TkxHttpCredentials& Credentials, const TFields& Fields,
            bool Tunnel, const std::string& Url, const TkxHttpTransportSettings& Settings,
            int Exchange, bool& EmptyBody) {
  EmptyBody = false;
  TStringList challenges;
  Challenges(Fields, Party.ChallengeField, challenges);
  if (Credentials.Schemes == 0 || challenges.Count() == 0) return false;
  const TkxUrl url = ParseUrl(Url);
  // An NTLM or Negotiate exchange in progress goes on with its scheme.
  if (Party.NtlmInProgress) {
    TStringList lines;
    LinesOf(challenges, Party.Scheme, lines);
    const bool token = lines.Count() > 0 && Trim(lines[0]).find(' ') != std::string::npos;
    if (!token) {
      // The final leg was refused.
      Party.Ntlm.ClearContexts();
      Party.NtlmInProgress = false;
      Party.Value.clear();
      return false;
    }
    // libcurl closes the connection of a refused CONNECT: the next leg could only go on a new
    // one, where the proxy knows nothing of this exchange.
    if (Tunnel) {
      Party.Ntlm.ClearContexts();
      Party.NtlmInProgress = false;
      Party.Value.clear();
      Raise(transport_err::ProxyLegsOverConnect, Party.Scheme,
            transport_detail::ProxyTarget(Url).Uri);
    }
    Party.Ntlm.Authorize(url, "POST", Credentials.User, Credentials.Password, lines, Exchange);
    Party.Value = Party.Ntlm.AuthorizationValue();
    return !Party.Value.empty();
  }
  // A value sent and refused (not a stale Digest nonce) ends the exchange.
  if (!Party.Value.empty()) {
    TStringList digest;
    LinesOf(challenges, "Digest", digest);
    const bool stale = Party.Scheme == "Digest" && digest.Count() > 0 &&
                       LowerCase(digest[0]).find("stale=true") != std::string::npos;
    if (!stale) {
      Party.Value.clear();
      Party.Digest.Stop();
      return false;
    }
  }
  std::string offered;
  for (int s = asNegotiate; s <= asBasic; ++s) {
    const std::string scheme = SchemeNames[s];
    TStringList lines;
    LinesOf(challenges, scheme, lines);
    if (lines.Count() == 0) continue;
    if (!(Credentials.Schemes & AuthScheme(static_cast<TkxAuthScheme>(s)))) {
      offered += (offered.empty() ? "" : ", ") + scheme;
      continue;
    }
    Party.Scheme = scheme;
    Party.Origin = PartyOrigin(Party, Settings, Url);
    switch (s) {
      case asBasic: {
        if (Party.IsProxy) {
          const std::string proxy = transport_detail::ProxyFor(Settings, Url);
          if (transport_detail::PlainProxyConnection(proxy) && !Settings.AllowBasicToProxyOverHttp)
            Raise(transport_err::BasicToProxyOverHttp, proxy.empty() ? "(not named)" : proxy);
        } else if (SameText(url.Scheme, "http") && !Settings.AllowBasicOverHttp) {
          Raise(transport_err::BasicOverHttp, Url);
        }
        TkxHttpBasicAuthorization basic;
        basic.Authorize(url, "POST", Credentials.User, Credentials.Password, lines, Exchange);
        Party.Value = basic.AuthorizationValue();
        break;
      }
      case asDigest:
        Party.Digest.Start(lines[0]);
        Party.Value = NextDigest(Party, Credentials, Url);
        break;
      default:
        // The first token goes without the body: the server answers it with its own.
        Party.Ntlm.ClearContexts();
        Party.Ntlm.Authorize(url, "POST", Credentials.User, Credentials.Password, lines, Exchange);
        Party.Value = Party.Ntlm.AuthorizationValue();
        Party.NtlmInProgress = !Party.Value.empty();
        EmptyBody = true;
        break;
    }
    return !Party.Value.empty();
  }
  if (offered.empty()) return false;
  std::string allowed;
  for (int s = asNegotiate; s <= asBasic; ++s) {
    if (Credentials.Schemes & AuthScheme(static_cast<TkxAuthScheme>(s)))
      allowed += (allowed.empty() ? "" : ", ") + std::string(SchemeNames[s]);
  }
  Raise(transport_err::NoAllowedScheme, offered, allowed);
}

// The value a party's next request carries before any challenge: Basic again, the next
// Digest nonce count, nothing for connection-bound schemes.
void Preempt(TAuthParty& Party, const TkxHttpCredentials& Credentials,
             const TkxHttpTransportSettings& Settings, const std::string& Url) {
  if (Party.Origin != PartyOrigin(Party, Settings, Url) || Party.NtlmInProgress) {
    Party.Value.clear();
    return;
  }
  if (Party.Scheme == "Digest" && Party.Digest.Active())
    Party.Value = NextDigest(Party, Credentials, Url);
  else if (Party.Scheme != "Basic")
    Party.Value.clear();
}

void EndConnectionBound(TAuthParty& Party) {
  if (!Party.NtlmInProgress) return;
  Party.Ntlm.ClearContexts();
  Party.NtlmInProgress = false;
  Party.Value.clear();
}

}  // namespace

TkxHttpResult TkxHttpTransport::Send(TkxSoapMessage& Request, TkxSoapMessage& Response) {
  const TkxHttpTransportSettings& s = FSettings;
  CheckUrl(s.Url);
  TState& st = *FState;
  ++st.Exchanges;
  std::unique_ptr<TClientTls> tls = ClientTls(s.ClientCertificate);
  TkxHttpResult result;
  result.InsecureSkipVerify = s.InsecureSkipVerify;
  std::string url = s.Url;
  Preempt(st.Server, s.Server, s, url);
  Preempt(st.Proxy, s.Proxy, s, url);
  const bool mayBeChallenged = s.Server.Schemes != 0 || s.Proxy.Schemes != 0;
  bool emptyBody = false;
  int redirects = 0;
  TExchangeResponse got;
  const TAuthParty* asking = &st.Server;  // the party that asked last
  for (;;) {
    if (++result.Requests > MaxRequests) Raise(transport_err::TooManyLegs, asking->Scheme);
    TStringList composed;
    std::unique_ptr<TStream> body = Request.ComposeRequest(composed);
    TExchangeRequest request;
    request.Url = url;
    request.HeaderLines = OutgoingLines(Request, composed);
    if (!st.Server.Value.empty())
      request.HeaderLines.push_back("Authorization: " + st.Server.Value);
    // Only to the proxy: with the request it forwards, or with the CONNECT of the tunnel.
    if (!st.Proxy.Value.empty())
      request.ProxyHeaderLines.push_back("Proxy-Authorization: " + st.Proxy.Value);
    if (emptyBody) {
      body.reset();
      request.HeaderLines.push_back("Expect:");
    } else {
      request.Body = body.get();
      int64_t size = -1;
      try {
        size = body->Size();
      } catch (const EStreamError&) {
        size = -1;  // a stream that cannot tell its size is sent chunked
      }
      request.BodySize = size;
      // When a challenge may come, the body waits for the server's go-ahead.
      request.HeaderLines.push_back(mayBeChallenged ? "Expect: 100-continue" : "Expect:");
    }
    const std::string sentScheme = st.Server.Value.empty() ? std::string() : st.Server.Scheme;
    const std::string sentProxyScheme = st.Proxy.Value.empty() ? std::string() : st.Proxy.Scheme;
    got = st.Session.Perform(s, request, tls.get());
    body.reset();
    result.Connections += got.NewConnections;
    result.AuthScheme = sentScheme;
    // A request on a tunnel made before carried nothing to the proxy.
    result.ProxyAuthScheme = SameText(ParseUrl(url).Scheme, "https") && got.ConnectStatus == 0
                                 ? std::string()
                                 : sentProxyScheme;
    // A party that let the request pass is done with its connection-bound exchange (the
    // connection stays authorized): the proxy once anything but a 407 came, the server once
    // neither challenge came.
    if (got.Status != 407) EndConnectionBound(st.Proxy);
    if (got.Status != 407 && got.Status != 401) EndConnectionBound(st.Server);
    if (got.Status == 401 || got.Status == 407) {
      const bool proxy = got.Status == 407;
      const bool tunnel = proxy && got.ConnectStatus == 407;
      TAuthParty& party = proxy ? st.Proxy : st.Server;
      asking = &party;
      if (Answer(party, proxy ? s.Proxy : s.Server, tunnel ? got.ConnectFields : got.Fields, tunnel,
                 url, s, st.Exchanges, emptyBody))
        continue;
      break;
    }
    emptyBody = false;
    if ((got.Status == 307 || got.Status == 308) && s.FollowRedirects && !got.RedirectUrl.empty() &&
        redirects < s.MaxRedirects) {
      ++redirects;
      url = got.RedirectUrl;
      CheckUrl(url);
      Preempt(st.Server, s.Server, s, url);
      Preempt(st.Proxy, s.Proxy, s, url);
      continue;
    }
    break;
  }
  result.Status = got.Status;
  result.ConnectStatus = got.ConnectStatus;
  result.ConnectFields = got.ConnectFields;
  const bool refusedTunnel = got.ConnectStatus != 0 && got.ConnectStatus / 100 != 2;
  result.Reason = refusedTunnel ? got.ConnectReason : got.Reason;
  result.Fields = refusedTunnel ? got.ConnectFields : got.Fields;
  result.Url = url;
  result.LocalPort = got.LocalPort;

  TStringList lines;
  for (const auto& [name, value] : got.Fields) lines.Add(name + ": " + value);
  TMemoryStream stream(std::move(got.Body));
  Response.ParseRequest(lines, stream);
  if (const TkxXmlItem* part = Response.FirstXmlPart()) result.Fault.Read(part->XmlText());
  return result;
}

}  // namespace kx
