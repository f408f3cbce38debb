// Signing a SOAP envelope in one streaming pass that keeps the envelope's bytes: the digests of
// the referenced elements are computed as the parser's events pass, and the output is the input
// with only the WS-Security header (token, timestamp, signature) and the Body's new Id added.
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// What the streaming signer writes and signs. Without References the Body is signed: by its
// wsu:Id, else by BodyId, else by its plain Id, else it gets wsu:Id "Body-1".
struct TkxStreamSignOptions {
  std::vector<std::string> References;  // Ids, with or without '#'
  std::string BodyId;
  std::string SignatureId;
  std::string SignatureMethod;  // URI
  std::string DigestMethod;     // URI
  int32_t TimestampTTL = 0;     // seconds; 0 writes no timestamp
  bool MustUnderstand = false;
};

// Signs Envelope (UTF-8 text of a SOAP 1.1 or 1.2 envelope) with Signer's key (the certificate
// goes along as a binary security token) and hands the output to Write in pieces. An envelope
// that already has a Security header is refused. Nothing is written before signing succeeded.
void SignEnvelopeStream(const std::string& Envelope, const TkxCertificate& Signer,
                        const TkxStreamSignOptions& Options, const TkxXmlSecurityConfig& Config,
                        const std::function<void(std::string_view)>& Write);

}  // namespace kx
