// The key-type enumeration and its persisted identifiers.
#include <kxsoap/crypto/kxCertificateKey.h>

namespace kx {

const std::vector<std::string>& CertificateKeyTypeNames() {
  static const std::vector<std::string> names{"ktKeyExchange", "ktSignature"};
  return names;
}

}  // namespace kx
