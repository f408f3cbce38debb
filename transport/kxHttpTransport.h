// Sending SOAP messages over HTTP and HTTPS: the transport's settings, the result of one
// exchange and the transport itself, over libcurl, with the library's own authorization values.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/transport/kxSoapFault.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx {

class TkxCertificate;
class TkxSoapMessage;

// Raised for an exchange that did not reach a response the caller can read: a bad URL, a
// connection, TLS or time-out failure (with libcurl's text and the URL), a response over its
// size limits, or authorization that cannot go on.
KX_DECLARE_ERROR(EkxTransportError, Exception)

// The fixed errors of the transport.
#define KX_TRANSPORT_ERRORS(X)                                                                    \
  X(EkxTransportError, BadUrl, -1, "Not an http:// or https:// URL: \"%s\"")                      \
  X(EkxTransportError, RequestFailed, -2, "The HTTP request to %s failed: %s")                    \
  X(EkxTransportError, ConnectFailed, -3, "Cannot connect to %s: %s")                             \
  X(EkxTransportError, TimedOut, -4, "The HTTP request to %s timed out: %s")                      \
  X(EkxTransportError, TlsFailed, -5, "The TLS connection to %s failed: %s")                      \
  X(EkxTransportError, ResponseTooLarge, -6,                                                      \
    "The response from %s is larger than the size limit of %s bytes; the transfer was stopped")   \
  X(EkxTransportError, HeaderTooLarge, -7,                                                        \
    "The response header from %s is larger than the limit of %s bytes; the transfer was stopped") \
  X(EkxTransportError, BasicOverHttp, -8,                                                         \
    "Basic authorization would send the password in clear text to %s; it is allowed over "        \
    "plain http only when AllowBasicOverHttp is set")                                             \
  X(EkxTransportError, NoAllowedScheme, -9,                                                       \
    "The server asks for authorization (%s) in none of the allowed schemes: %s")                  \
  X(EkxTransportError, ClientKeyMissing, -10, "The client certificate \"%s\" has no private key") \
  X(EkxTransportError, ClientKeyNotExportable, -11,                                               \
    "The private key of the client certificate \"%s\" cannot be exported: %s")                    \
  X(EkxTransportError, TooManyLegs, -12,                                                          \
    "Authorization with %s did not finish within the allowed number of requests")                 \
  X(EkxTransportError, BasicToProxyOverHttp, -13,                                                 \
    "Basic authorization would send the proxy password in clear text to the proxy %s; it is "     \
    "allowed over a plain http connection to the proxy only when AllowBasicToProxyOverHttp is "   \
    "set")                                                                                        \
  X(EkxTransportError, ProxyLegsOverConnect, -14,                                                 \
    "The proxy asks for %s authorization in more than one leg on the CONNECT to %s; each leg "    \
    "would go on a new connection, which that scheme does not allow")

namespace transport_err {
KX_TRANSPORT_ERRORS(KX_ERROR_DEF)
}  // namespace transport_err

// The authorization schemes a caller allows; a set of them is a bit mask.
enum TkxAuthScheme : int { asNegotiate, asNtlm, asDigest, asBasic };
using TkxAuthSchemes = uint32_t;
constexpr TkxAuthSchemes AuthScheme(TkxAuthScheme Scheme) { return 1u << Scheme; }
// Every scheme, tried in the order Negotiate, NTLM, Digest, Basic among those a server offers.
inline constexpr TkxAuthSchemes AnyAuthScheme = 0xFu;

// Who the transport authorizes as, and in which schemes (none: a 401 or 407 is the result).
// A user "DOMAIN\user" names its domain for NTLM and Negotiate.
struct TkxHttpCredentials {
  std::string User{};
  std::string Password{};
  TkxAuthSchemes Schemes = 0;
};

// Everything a transport needs to know; a command line fills it from its options.
struct TkxHttpTransportSettings {
  std::string Url{};            // http:// or https://
  TkxHttpCredentials Server{};  // answers WWW-Authenticate
  TkxHttpCredentials Proxy{};   // answers Proxy-Authenticate
  // Basic authorization is refused over plain http unless this is set.
  bool AllowBasicOverHttp = false;

  // TLS: server certificates are verified against the system's trust store, or against the
  // certificates of CAFile (PEM) when it is set, and must name the URL's host. TLS 1.2 at least.
  std::string CAFile{};
  // Turns verification of the server's certificate and host name off; the result reports it.
  bool InsecureSkipVerify = false;
  // The client certificate with its private key (exported as PKCS #8 for the TLS library); the
  // caller keeps it alive while the transport sends.
  const TkxCertificate* ClientCertificate = nullptr;

  // The proxy ("http://host:port"; https:// for a TLS connection to the proxy) and the hosts
  // reached without it (comma-separated names, domains and addresses; "*" for all). Empty: the
  // environment variables http_proxy, https_proxy or HTTPS_PROXY (by the URL's scheme),
  // all_proxy and no_proxy. An https URL goes through a CONNECT tunnel, its TLS verified with
  // the server; the proxy answers Proxy-Authenticate with the Proxy credentials.
  std::string ProxyUrl{};
  std::string NoProxy{};
  // Connects to the server directly: ProxyUrl and the environment variables are ignored.
  bool DirectConnection = false;
  // Basic authorization to a proxy reached over plain http (the password goes in clear text to
  // it, for https URLs too) is refused unless this is set.
  bool AllowBasicToProxyOverHttp = false;

  int64_t ConnectTimeoutMs = 30000;  // 0: libcurl's default
  int64_t TimeoutMs = 0;             // the whole request and response; 0: none
  // Whether 307 and 308 redirects are followed (the body is composed anew for each request);
  // other redirects, and all without this setting, are the result.
  bool FollowRedirects = false;
  int MaxRedirects = 5;
  int64_t MaxResponseSize = 100 * 1024 * 1024;  // the response body
  int64_t MaxHeaderSize = 64 * 1024;            // the response header lines
};

// What one Send got back: the final response's status line and header fields (the body is in
// the response message), the Fault it carries, and how the exchange went.
struct TkxHttpResult {
  int Status = 0;
  std::string Reason;
  std::vector<std::pair<std::string, std::string>> Fields;  // in received order
  TkxSoapFault Fault;
  std::string Url{};            // where the final request went (after redirects)
  std::string AuthScheme;       // the scheme the final request was authorized in; empty for none
  std::string ProxyAuthScheme;  // the same toward the proxy
  // For an https URL through a proxy: its answer to the CONNECT of the final request's tunnel
  // (0 when the request went on a tunnel already made). When it refused the tunnel, that
  // answer is also the result: Status, Reason and Fields are the proxy's.
  int ConnectStatus = 0;
  std::vector<std::pair<std::string, std::string>> ConnectFields;
  bool InsecureSkipVerify = false;  // the server's certificate was not verified
  int Requests = 0;                 // HTTP requests sent (authorization legs and redirects)
  int Connections = 0;              // connections opened for them
  int LocalPort = 0;                // the local port of the final request's connection

  // The value of the first field named Name (ignoring case); empty when there is none.
  std::string Field(const std::string& Name) const;
};

// Sends SOAP messages to one endpoint and reads the responses. Connections are kept between
// requests of the transport (NTLM and Negotiate legs share one; a later Send reuses it), and a
// Digest challenge answered once is answered again in advance on the next Send, with the next
// nonce count. Request bodies are streamed from the message's body stream, never held whole;
// a request is composed anew whenever it is sent again (authorization legs, redirects), so no
// body stream is rewound. Authorization legs that will be answered by another challenge go
// without a body (Content-Length: 0); a leg that may be the final one carries the body with
// "Expect: 100-continue", so a refusal comes before the body is sent. The response body is
// collected in a buffer bounded by MaxResponseSize and then parsed as a received message.
// Nothing is sent again once a request went out, except to answer a challenge; a connection
// that fails before anything was sent is tried once more. Not for use by two threads at once.
//
//   kx::TkxHttpTransportSettings settings;
//   settings.Url = "https://example.com/service";
//   kx::TkxHttpTransport transport(settings);
//   kx::TkxSoapMessage response;
//   kx::TkxHttpResult result = transport.Send(request, response);
//   if (result.Fault.Present) ...
class TkxHttpTransport {
 public:
  explicit TkxHttpTransport(TkxHttpTransportSettings Settings = {});
  TkxHttpTransport(const TkxHttpTransport&) = delete;
  TkxHttpTransport& operator=(const TkxHttpTransport&) = delete;
  ~TkxHttpTransport();

  TkxHttpTransportSettings& Settings() { return FSettings; }
  const TkxHttpTransportSettings& Settings() const { return FSettings; }

  // Posts Request to Settings.Url and replaces Response's content by the received message
  // (through the parsing of received requests; a body that is not a SOAP envelope stays as
  // its text). Any HTTP status is a result, a SOAP Fault included.
  // @throws EkxTransportError; EkxHttpAuthError, EkxSSPIError for challenges that cannot be
  // answered; EkxCryptError when the client certificate's key cannot be used.
  TkxHttpResult Send(TkxSoapMessage& Request, TkxSoapMessage& Response);

 private:
  struct TState;
  TkxHttpTransportSettings FSettings;
  std::unique_ptr<TState> FState;
};

}  // namespace kx
