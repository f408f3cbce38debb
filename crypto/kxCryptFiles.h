// Key and certificate files as users keep them: PEM blocks, the kind of a file (PKCS #12, PEM or
// DER, certificate or private key) told from its bytes, and the certificates a file holds.
#pragma once

#include <kxsoap/text/kxUtils.h>

#include <string>
#include <string_view>
#include <vector>

namespace kx {

// What a key or certificate file holds, told from its first bytes and structure alone (nothing
// is decrypted). PEM kinds are those of its first private-key block, else of its first
// certificate block, else of its first block.
enum class TkxCryptFileKind {
  Unknown,
  Pkcs12,
  PemCertificate,
  DerCertificate,
  PemPkcs8Key,           // "PRIVATE KEY"
  PemEncryptedPkcs8Key,  // "ENCRYPTED PRIVATE KEY"
  PemRsaKey,             // "RSA PRIVATE KEY"
  PemEncryptedRsaKey,    // "RSA PRIVATE KEY" with a DEK-Info header
  PemEcKey,              // "EC PRIVATE KEY"
  PemEncryptedEcKey,     // "EC PRIVATE KEY" with a DEK-Info header
  DerPkcs8Key,
  DerEncryptedPkcs8Key,
  DerRsaKey,
  DerEcKey,
  PemPublicKey,  // "PUBLIC KEY", "RSA PUBLIC KEY"
  PemOther,      // PEM blocks of any other label
};

// One PEM block: its label, its header lines (Proc-Type, DEK-Info) as given, its Base64 content
// decoded, and its text from the BEGIN line to the END line.
struct TkxPemBlock {
  std::string Label;
  std::string Headers;
  TkxByteArray Der;
  std::string Text;
};

// Whether Data holds a PEM BEGIN line.
bool IsPemData(std::string_view Data);
// The PEM blocks of Data in order; text between blocks is skipped. A block without its END
// line, or whose content is not Base64, raises EkxCryptError (crypt_err::DamagedPem).
std::vector<TkxPemBlock> ReadPemBlocks(std::string_view Data);

TkxCryptFileKind DetectCryptFileKind(std::string_view Data);
// What a file of that kind is, for messages: "a PEM certificate", "a PKCS #12 file", ...
std::string DescribeCryptFile(std::string_view Data);
bool IsPrivateKeyKind(TkxCryptFileKind Kind);
bool IsEncryptedKeyKind(TkxCryptFileKind Kind);
bool IsCertificateKind(TkxCryptFileKind Kind);

// The DER certificates of Data: every CERTIFICATE block of PEM data (other blocks are passed
// over), or else Data itself unless it is DER of another known kind (a key, PKCS #12). Raises
// EkxCryptError: crypt_err::NotACertificate when there is none, DamagedPem for damaged PEM.
std::vector<TkxByteArray> ReadCertificateData(std::string_view Data);

}  // namespace kx
