// The two sides of the end-to-end message benchmarks and of the peak-memory tool, each going
// from envelope text to result: kxsoap's SOAP message component (LoadEnvelope, SignMessage, the
// composed body; LoadEnvelope and VerifyMessage) and xmlsec over libxml2 (parse, a Security
// header made with xmlsec's template API, xmlSecDSigCtxSign, xmlDocDumpMemory; parse and
// xmlSecDSigCtxVerify). Both sign the same two elements of the same envelope with the same
// key: the Body and the header's timestamp, exclusive canonicalization, SHA-1, RSA-SHA1 and a
// binary security token that the key info refers to.
#pragma once

#include <memory>
#include <string>

namespace kx {
class TkxCertificate;
class TkxCertificateStore;
class TkxSoapMessage;
}  // namespace kx

namespace kx::bench {

// The Ids of the two signed elements of the benchmark envelopes (the Body and the timestamp).
inline constexpr const char* kSignedBodyUri = "#Body-1";
inline constexpr const char* kSignedTimestampUri = "#TS-1";

// The fixture folder of the XML security tests (signer.p12, signer.key, signer.pem), made by
// their openssl script on first use. @throws std::runtime_error when the script fails.
const std::string& FixtureDir();

// kxsoap's side: one message component, reused for every call as the workbench reuses its
// component, and the signer's certificate imported from signer.p12, supplied through
// OnGetSigningCertificate for signing and for verification.
class TKxMessagePeer {
 public:
  TKxMessagePeer();
  ~TKxMessagePeer();
  TKxMessagePeer(const TKxMessagePeer&) = delete;
  TKxMessagePeer& operator=(const TKxMessagePeer&) = delete;

  // LoadEnvelope, one signature over the Body and the timestamp, SignMessage; returns the
  // composed body (the message's body stream read to its end).
  std::string Sign(const std::string& Envelope);
  // LoadEnvelope and VerifyMessage (the timestamp's validity period is not checked: the
  // benchmark envelopes carry a fixed, long expired one). @throws kx::Exception when the
  // message does not verify.
  void Verify(const std::string& Signed);

 private:
  std::unique_ptr<TkxCertificateStore> FStore;
  TkxCertificate* FSigner = nullptr;
  std::unique_ptr<TkxSoapMessage> FMessage;
};

// xmlsec's side: the library initialised once per process (OpenSSL back end), the signing key
// from signer.key, the certificate and the verification key from signer.pem.
class TXmlsecPeer {
 public:
  TXmlsecPeer();
  ~TXmlsecPeer();
  TXmlsecPeer(const TXmlsecPeer&) = delete;
  TXmlsecPeer& operator=(const TXmlsecPeer&) = delete;

  // Parses the envelope, adds the token and the signature template to its Security header,
  // registers the Ids, signs and serializes. @throws std::runtime_error on failure.
  std::string Sign(const std::string& Envelope);
  // Parses, registers the Ids, finds the signature in the Security header and verifies it.
  // @throws std::runtime_error when it does not verify.
  void Verify(const std::string& Signed);

 private:
  struct TKeys;
  std::unique_ptr<TKeys> FKeys;
};

}  // namespace kx::bench
