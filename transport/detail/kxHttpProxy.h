// Which proxy a request goes through, and what a proxy's authorization covers.
#pragma once

#include <kxsoap/transport/kxHttpTransport.h>

#include <string>

namespace kx::transport_detail {

// The proxy of a request to Url as libcurl picks it when no_proxy leaves it in place: the
// ProxyUrl setting, else the environment variable for the URL's scheme (http_proxy; https_proxy,
// then HTTPS_PROXY), else all_proxy or ALL_PROXY. Empty for a direct connection.
std::string ProxyFor(const TkxHttpTransportSettings& Settings, const std::string& Url);

// Whether the connection to Proxy is plain http: any proxy without an https:// scheme, an empty
// one included (a proxy that asks for authorization but is not named is taken as plain).
bool PlainProxyConnection(const std::string& Proxy);

// The method and request target a proxy's Digest response covers: for an https URL the CONNECT
// of its tunnel, with the authority "host:port"; for an http URL the POST with the absolute URL
// that stands in the request line to a proxy.
struct TProxyTarget {
  std::string Method;
  std::string Uri;
};
TProxyTarget ProxyTarget(const std::string& Url);

}  // namespace kx::transport_detail
