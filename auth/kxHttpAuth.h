// HTTP Authorization header values from server challenges: the shared interface, Basic and
// Digest (RFC 2617: "md5", "md5-sess", quality of protection "auth"), the process-wide registry,
// and the small URL record the computations read.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStringList.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

// Raised for a challenge that cannot be read: a quoted string without its closing quote.
KX_DECLARE_ERROR(EkxHttpAuthError, Exception)

// The fixed errors of the HTTP authorization values.
#define KX_AUTH_ERRORS(X)                           \
  X(EkxHttpAuthError, UnterminatedQuotedString, -1, \
    "Unterminated quoted string in Digest parameter \"%s\"")

namespace auth_err {
KX_AUTH_ERRORS(KX_ERROR_DEF)
}  // namespace auth_err

// A parsed URL: scheme://host[:port]/path?query#fragment, with the character set its parts are
// percent-encoded in.
struct TkxUrl {
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Path;
  std::string Query;     // without the "?"
  std::string Fragment;  // without the "#"
  std::string CharSet = "utf-8";
};

// Splits a URL into its parts. A text without "://" is a path (with query and fragment); "*"
// is the asterisk form. User information before "@" in the authority is dropped.
TkxUrl ParseUrl(const std::string& Url);

// Computes an Authorization value for its scheme from the challenge lines of a response.
class TkxHttpAuthorization {
 public:
  TkxHttpAuthorization() = default;
  TkxHttpAuthorization(const TkxHttpAuthorization&) = delete;
  TkxHttpAuthorization& operator=(const TkxHttpAuthorization&) = delete;
  virtual ~TkxHttpAuthorization() = default;

  // Sets AuthorizationValue (empty when the scheme is not among the challenges).
  virtual void Authorize(const TkxUrl& Url, const std::string& Method, const std::string& User,
                         const std::string& Password, const TStringList& Challenges,
                         int Connection) = 0;

  const std::string& AuthorizationValue() const { return FAuthorizationValue; }
  // Tells the caller to send the next request on a new connection.
  bool NeedsNewConnection() const { return FNeedsNewConnection; }

  // The first line whose lower-cased text contains the lower-cased scheme name; empty when none.
  static std::string FindChallenge(const TStringList& Challenges, const std::string& Scheme);

 protected:
  std::string FAuthorizationValue;
  bool FNeedsNewConnection = false;
};

// "Basic " and user ":" password in Base64.
class TkxHttpBasicAuthorization : public TkxHttpAuthorization {
 public:
  void Authorize(const TkxUrl& Url, const std::string& Method, const std::string& User,
                 const std::string& Password, const TStringList& Challenges,
                 int Connection) override;
};

// The parameters of one Digest challenge and the response computed from them.
struct TkxDigestChallenge {
  bool Stale = false;
  std::string Realm, Algorithm, Qop, Nonce, Domain, Opaque;
  int32_t NonceCount = 0;
  std::string UserName, CNonce, Response, Uri, Method, CharSet;
};

// "Digest " with the RFC 2617 response. Challenge parameters are read as an HTTP auth-param
// list: a value is a token or a quoted string, whose backslash pairs stand for the octet after
// the backslash; the header value written back quotes and escapes them the same way.
class TkxHttpDigestAuthorization : public TkxHttpAuthorization {
 public:
  // @throws EkxHttpAuthError when the Digest challenge cannot be read (see ParseChallenge).
  void Authorize(const TkxUrl& Url, const std::string& Method, const std::string& User,
                 const std::string& Password, const TStringList& Challenges,
                 int Connection) override;

  // The lower-case hexadecimal response; empty for an unknown algorithm.
  static std::string ComputeResponse(TkxDigestChallenge& Challenge, const std::string& User,
                                     const std::string& Password);
  // The header value for a challenge whose Response is computed; '"' and '\' in quoted values
  // are written as backslash pairs.
  static std::string FormatDigestValue(const TkxDigestChallenge& Challenge);
  // A fresh client nonce from the clock and the tick count.
  static std::string MakeClientNonce();
  // The request URI of the URL as the Digest "uri" parameter writes it (percent-encoded).
  static std::string RequestUri(const TkxUrl& Url);

 protected:
  // Reads the parameters of the line's Digest challenge (of the whole line when no Digest
  // scheme word stands in it). @throws EkxHttpAuthError -1 for a quoted string that is not
  // closed, naming its parameter.
  static void ParseChallenge(const std::string& Line, TkxDigestChallenge& Challenge);
};

// Appends an authorization object to the process-wide registry, which owns it.
void RegisterAuthorization(std::unique_ptr<TkxHttpAuthorization> Authorization);
// The registered objects: Basic, Digest and NTLM/Negotiate after start-up.
std::vector<TkxHttpAuthorization*> GetAuthorizations();

}  // namespace kx
