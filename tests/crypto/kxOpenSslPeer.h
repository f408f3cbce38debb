// OpenSSL as the independent peer of the crypto tests. Kept apart from the provider's header,
// whose CryptoAPI names (X509_NAME and others) collide with OpenSSL's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::test {

using TBytes = std::vector<uint8_t>;

// The digest of Data with OpenSSL EVP ("MD5", "SHA1", "SHA256", ...).
TBytes OpenSslDigest(const std::string& Algorithm, const TBytes& Data);
// Verifies an RSA PKCS #1 v1.5 signature (most significant byte first) over Data with the
// public key of a PEM certificate file.
bool OpenSslVerify(const std::string& CertificatePem, const std::string& Algorithm,
                   const TBytes& Data, const TBytes& Signature);

}  // namespace kx::test
