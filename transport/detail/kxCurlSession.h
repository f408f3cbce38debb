// One HTTP exchange over a libcurl easy handle that lives as long as the transport (its
// connection cache with it), and the owners of the libcurl objects.
#pragma once

#include <kxsoap/transport/kxHttpTransport.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx {

class TStream;

namespace transport_detail {

// A request as it goes out: the header lines besides those libcurl writes (Host,
// Content-Length, Transfer-Encoding), and the body stream (none: an empty body) with its size
// (-1 when unknown: the body is sent chunked). HeaderLines go only to the server (and to a
// proxy that forwards a plain http request), ProxyHeaderLines only to a proxy: with the request
// it forwards, or with the CONNECT of an https request's tunnel.
struct TExchangeRequest {
  std::string Url;
  std::vector<std::string> HeaderLines;
  std::vector<std::string> ProxyHeaderLines;
  TStream* Body = nullptr;
  int64_t BodySize = 0;
};

// The final response of one exchange (interim 100 responses are skipped). A proxy's answer to
// CONNECT is kept apart from the server's response: a refused CONNECT (407) has a status but
// no server fields.
struct TExchangeResponse {
  int Status = 0;
  std::string Reason;
  std::vector<std::pair<std::string, std::string>> Fields;
  std::vector<uint8_t> Body;
  std::string RedirectUrl;  // Location resolved against the request's URL
  int NewConnections = 0;
  int LocalPort = 0;
  int ConnectStatus = 0;  // the proxy's answer to CONNECT, when one was made
  std::string ConnectReason;
  std::vector<std::pair<std::string, std::string>> ConnectFields;
};

// The client certificate and its key as DER bytes for the TLS library; the key bytes are
// wiped when it goes.
struct TClientTls {
  std::vector<uint8_t> CertificateDer;
  std::vector<uint8_t> KeyDer;
  TClientTls() = default;
  TClientTls(const TClientTls&) = delete;
  TClientTls& operator=(const TClientTls&) = delete;
  ~TClientTls();
};

// An easy handle kept between exchanges, so that its connections are reused.
class TCurlSession {
 public:
  TCurlSession();
  TCurlSession(const TCurlSession&) = delete;
  TCurlSession& operator=(const TCurlSession&) = delete;
  ~TCurlSession();

  // Sends the request and reads the response. A connection that fails before anything of the
  // request went out is tried once more on a fresh connection. @throws EkxTransportError, and
  // whatever the body stream raised.
  TExchangeResponse Perform(const TkxHttpTransportSettings& Settings,
                            const TExchangeRequest& Request, const TClientTls* Tls);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace transport_detail
}  // namespace kx
