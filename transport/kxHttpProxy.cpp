// The proxy of a request and the target of a proxy's authorization.
#include <kxsoap/transport/detail/kxHttpProxy.h>

#include <kxsoap/auth/kxHttpAuth.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <cstdlib>

namespace kx::transport_detail {

namespace {

std::string Environment(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string ProxyFor(const TkxHttpTransportSettings& Settings, const std::string& Url) {
  if (Settings.DirectConnection) return std::string();
  if (!Settings.ProxyUrl.empty()) return Settings.ProxyUrl;
  // Only the lower-case http_proxy: a CGI program's environment has HTTP_PROXY from a request's
  // "Proxy:" field, and libcurl does not read it either.
  std::string proxy;
  if (SameText(ParseUrl(Url).Scheme, "https")) {
    proxy = Environment("https_proxy");
    if (proxy.empty()) proxy = Environment("HTTPS_PROXY");
  } else {
    proxy = Environment("http_proxy");
  }
  if (proxy.empty()) proxy = Environment("all_proxy");
  if (proxy.empty()) proxy = Environment("ALL_PROXY");
  return proxy;
}

bool PlainProxyConnection(const std::string& Proxy) {
  return !SameText(Proxy.substr(0, 8), "https://");
}

TProxyTarget ProxyTarget(const std::string& Url) {
  const TkxUrl u = ParseUrl(Url);
  if (SameText(u.Scheme, "https"))
    return {"CONNECT", u.Host + ":" + (u.Port.empty() ? "443" : u.Port)};
  std::string authority = LowerCase(u.Scheme) + "://" + u.Host;
  if (!u.Port.empty()) authority += ":" + u.Port;
  return {"POST", authority + TkxHttpDigestAuthorization::RequestUri(u)};
}

}  // namespace kx::transport_detail
