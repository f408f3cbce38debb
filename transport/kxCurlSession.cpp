// The libcurl side of the transport: the process-wide initialization, the owners of the
// handles, the body streamed through the read callback and the bounded response buffer.
#include <kxsoap/transport/detail/kxCurlSession.h>

#include <kxsoap/transport/detail/kxHttpHeaderLines.h>

#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <curl/curl.h>

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

namespace kx::transport_detail {

namespace {

// libcurl's global state is set up once per process, before the first handle, from any thread.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TEasyRelease {
  void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
using TEasyHandle = std::unique_ptr<CURL, TEasyRelease>;

struct TListRelease {
  void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};

// A header list owned as one object; Append raises when libcurl cannot take the line.
class THeaderList {
 public:
  void Append(const std::string& Line) {
    curl_slist* next = curl_slist_append(FList.get(), Line.c_str());
    if (!next) throw EOutOfMemory("Out of memory", 0);
    FList.release();
    FList.reset(next);
  }
  curl_slist* Get() const { return FList.get(); }

 private:
  std::unique_ptr<curl_slist, TListRelease> FList;
};

// What the callbacks of one transfer share.
struct TTransfer {
  TStream* Body = nullptr;
  int64_t BodyRead = 0;
  int64_t MaxBody = 0;
  int64_t MaxHeader = 0;
  int64_t HeaderBytes = 0;
  bool BodyTooLarge = false;
  bool HeaderTooLarge = false;
  std::exception_ptr Error;  // raised by the body stream, rethrown after the transfer
  TExchangeResponse* Response = nullptr;
  // The responses seen so far and the first one's status text and fields: with a CONNECT,
  // the first response is the proxy's answer to it.
  int Responses = 0;
  std::string FirstReason;
  std::vector<std::pair<std::string, std::string>> FirstFields;
};

size_t ReadBody(char* Buffer, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  try {
    const int64_t n = t->Body->Read(Buffer, static_cast<int64_t>(Size * Count));
    if (n < 0) return CURL_READFUNC_ABORT;
    t->BodyRead += n;
    return static_cast<size_t>(n);
  } catch (...) {
    t->Error = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

// libcurl rewinds the body only to send it again on a connection it found dead; that is
// allowed while nothing of the body has been read, never after (the request may have arrived).
int SeekBody(void* User, curl_off_t Offset, int Origin) {
  auto* t = static_cast<TTransfer*>(User);
  if (Offset != 0 || Origin != SEEK_SET || t->BodyRead != 0) return CURL_SEEKFUNC_CANTSEEK;
  return CURL_SEEKFUNC_OK;
}

size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const size_t n = Size * Count;
  std::vector<uint8_t>& body = t->Response->Body;
  if (static_cast<int64_t>(body.size() + n) > t->MaxBody) {
    t->BodyTooLarge = true;
    return 0;  // stops the transfer
  }
  body.insert(body.end(), Data, Data + n);
  return n;
}

// Header lines arrive one by one, status lines included: each status line starts a new
// response (an interim 100, a proxy's answer to CONNECT, the final response).
size_t WriteHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const size_t n = Size * Count;
  const std::string line = StripLineBreak(Data, n);
  if (IsStatusLine(line)) {
    // A second response on the transfer follows a proxy's answer to CONNECT: that first one is
    // kept apart (ReadHeaderLine then starts the new one's fields and reason).
    TExchangeResponse& r = *t->Response;
    if (++t->Responses == 2) {
      t->FirstReason = std::move(r.Reason);
      t->FirstFields = std::move(r.Fields);
    }
    t->HeaderBytes = 0;
  }
  t->HeaderBytes += static_cast<int64_t>(n);
  if (t->HeaderBytes > t->MaxHeader) {
    t->HeaderTooLarge = true;
    return 0;
  }
  ReadHeaderLine(line, *t->Response);
  return n;
}

// A setting libcurl refuses (an option this libcurl was built without, no memory).
void Check(const std::string& Url, CURLcode Code) {
  if (Code != CURLE_OK) Raise(transport_err::RequestFailed, Url, curl_easy_strerror(Code));
}

// Raises the transport error that stands for libcurl's result.
[[noreturn]] void RaiseCurlError(CURLcode Code, const std::string& Url, const char* ErrorText) {
  const std::string text = *ErrorText ? std::string(ErrorText) : curl_easy_strerror(Code);
  switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      Raise(transport_err::ConnectFailed, Url, text);
    case CURLE_OPERATION_TIMEDOUT:
      Raise(transport_err::TimedOut, Url, text);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CLIENTCERT:
      Raise(transport_err::TlsFailed, Url, text);
    default:
      Raise(transport_err::RequestFailed, Url, text);
  }
}

bool FailedBeforeSending(CURLcode Code, CURL* Handle, const TTransfer& Transfer) {
  if (Code != CURLE_COULDNT_CONNECT && Code != CURLE_SEND_ERROR && Code != CURLE_GOT_NOTHING &&
      Code != CURLE_RECV_ERROR)
    return false;
  long requestSize = 0;
  curl_easy_getinfo(Handle, CURLINFO_REQUEST_SIZE, &requestSize);
  return requestSize == 0 && Transfer.BodyRead == 0;
}

}  // namespace

TClientTls::~TClientTls() {
  if (!KeyDer.empty()) explicit_bzero(KeyDer.data(), KeyDer.size());
}

struct TCurlSession::TImpl {
  TEasyHandle Handle;
};

TCurlSession::TCurlSession() : FImpl(std::make_unique<TImpl>()) {
  GlobalInit();
  FImpl->Handle.reset(curl_easy_init());
  if (!FImpl->Handle) throw EOutOfMemory("Out of memory", 0);
}

TCurlSession::~TCurlSession() = default;

TExchangeResponse TCurlSession::Perform(const TkxHttpTransportSettings& S,
                                        const TExchangeRequest& R, const TClientTls* Tls) {
  CURL* h = FImpl->Handle.get();
  curl_easy_reset(h);  // the connection cache stays with the handle
  TExchangeResponse response;
  TTransfer t;
  t.Body = R.Body;
  t.MaxBody = S.MaxResponseSize;
  t.MaxHeader = S.MaxHeaderSize;
  t.Response = &response;
  char errorText[CURL_ERROR_SIZE] = "";

  THeaderList headers, proxyHeaders;
  for (const std::string& line : R.HeaderLines) headers.Append(line);
  for (const std::string& line : R.ProxyHeaderLines) proxyHeaders.Append(line);

  Check(R.Url, curl_easy_setopt(h, CURLOPT_URL, R.Url.c_str()));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_POST, 1L));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.Get()));
  // The server's fields never go into a CONNECT, the proxy's never through the tunnel.
  Check(R.Url, curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.Get()));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  if (R.Body) {
    Check(R.Url, curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBody));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_READDATA, &t));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, SeekBody));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_SEEKDATA, &t));
    // -1 makes libcurl send the body chunked.
    Check(R.Url, curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(R.BodySize >= 0 ? R.BodySize : -1)));
  } else {
    Check(R.Url, curl_easy_setopt(h, CURLOPT_POSTFIELDS, ""));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
  }
  Check(R.Url, curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_WRITEDATA, &t));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_HEADERDATA, &t));
  Check(R.Url,
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(S.MaxResponseSize)));
  if (S.ConnectTimeoutMs > 0)
    Check(R.Url,
          curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(S.ConnectTimeoutMs)));
  if (S.TimeoutMs > 0)
    Check(R.Url, curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(S.TimeoutMs)));

  Check(R.Url, curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, S.InsecureSkipVerify ? 0L : 1L));
  Check(R.Url, curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, S.InsecureSkipVerify ? 0L : 2L));
  if (!S.CAFile.empty()) Check(R.Url, curl_easy_setopt(h, CURLOPT_CAINFO, S.CAFile.c_str()));
  if (Tls) {
    curl_blob cert{const_cast<uint8_t*>(Tls->CertificateDer.data()), Tls->CertificateDer.size(),
                   CURL_BLOB_COPY};
    curl_blob key{const_cast<uint8_t*>(Tls->KeyDer.data()), Tls->KeyDer.size(), CURL_BLOB_COPY};
    Check(R.Url, curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "DER"));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key));
    Check(R.Url, curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "DER"));
  }
  // Without these settings libcurl reads http_proxy, https_proxy (or HTTPS_PROXY), all_proxy and
  // no_proxy itself, for each transfer; an empty proxy string turns every proxy off.
  if (S.DirectConnection)
    Check(R.Url, curl_easy_setopt(h, CURLOPT_PROXY, ""));
  else if (!S.ProxyUrl.empty())
    Check(R.Url, curl_easy_setopt(h, CURLOPT_PROXY, S.ProxyUrl.c_str()));
  if (!S.NoProxy.empty()) Check(R.Url, curl_easy_setopt(h, CURLOPT_NOPROXY, S.NoProxy.c_str()));

  CURLcode code = CURLE_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      Check(R.Url, curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
      response = TExchangeResponse();
      t.Responses = 0;
      t.FirstReason.clear();
      t.FirstFields.clear();
      errorText[0] = '\0';
    }
    code = curl_easy_perform(h);
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    response.NewConnections += static_cast<int>(connects);
    if (t.Error) std::rethrow_exception(t.Error);
    // A CONNECT the proxy answered is a response, not a connection to try again.
    long answered = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &answered);
    if (code == CURLE_OK || answered != 0 || !FailedBeforeSending(code, h, t)) break;
  }
  // The key copies go with the handle's next reset; the header lists go with this call.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXYHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (t.BodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
    Raise(transport_err::ResponseTooLarge, R.Url, std::to_string(S.MaxResponseSize));
  if (t.HeaderTooLarge)
    Raise(transport_err::HeaderTooLarge, R.Url, std::to_string(S.MaxHeaderSize));
  long connectCode = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  response.ConnectStatus = static_cast<int>(connectCode);
  if (connectCode != 0) {
    // The proxy's answer came first: alone when it refused the tunnel.
    if (t.Responses <= 1) {
      response.ConnectReason = std::move(response.Reason);
      response.ConnectFields = std::move(response.Fields);
      response.Reason.clear();
      response.Fields.clear();
    } else {
      response.ConnectReason = std::move(t.FirstReason);
      response.ConnectFields = std::move(t.FirstFields);
    }
  }
  if (code != CURLE_OK) {
    // A proxy that refuses the tunnel with 407 is a response to answer, not a failure.
    if (connectCode != 407) RaiseCurlError(code, R.Url, errorText);
    response.Status = 407;
    return response;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.Status = static_cast<int>(status);
  char* redirect = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
    response.RedirectUrl = redirect;
  long port = 0;
  curl_easy_getinfo(h, CURLINFO_LOCAL_PORT, &port);
  response.LocalPort = static_cast<int>(port);
  return response;
}

}  // namespace kx::transport_detail
