// The kind of key pair a certificate's private key belongs to.
#pragma once

#include <string>
#include <vector>

namespace kx {

// Key-exchange (encryption) or signature key pair.
enum TkxCertificateKeyType : int { ktKeyExchange, ktSignature };

// The persisted identifiers of TkxCertificateKeyType, by ordinal.
const std::vector<std::string>& CertificateKeyTypeNames();

}  // namespace kx
