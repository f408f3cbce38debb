// The independent peers' command lines in one place: xmlsec1 (sign, verify, encrypt, decrypt),
// the openssl command and Python's json module.
#pragma once

#include <kxtest/kxProcess.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxtest {

// What xmlsec1 is given besides its mode and its input file; empty fields are left out.
struct TXmlsec1Options {
  std::vector<std::string>
      IdNodes{};                // --id-attr:Id NODE: elements ([namespace:]name) whose Id is an ID
  std::string PubKeyCertPem{};  // --pubkey-cert-pem: a certificate whose public key is used
  std::string PrivKeyPem{};     // --privkey-pem: KEY or KEY,CERT
  std::string Pkcs12{};         // --pkcs12 with --pwd Password
  std::string Password{};
  std::string TrustedPem{};          // --trusted-pem
  std::string AesKey{};              // --aeskey: a file with the raw key
  std::string SessionKey{};          // --session-key, e.g. aes-128
  std::string XmlData{};             // --xml-data: the document a template encrypts
  std::string NodeId{};              // --node-id
  std::string NodeXpath{};           // --node-xpath
  std::string OutputFile{};          // --output (standard output otherwise)
  std::vector<std::string> Extra{};  // further words, as given
};

// xmlsec1 run on File (a document, or a template for --sign and --encrypt); Output holds its
// standard output and error together.
TCommandResult Xmlsec1Verify(const std::string& File, const TXmlsec1Options& Options);
TCommandResult Xmlsec1Sign(const std::string& Template, const TXmlsec1Options& Options);
TCommandResult Xmlsec1Encrypt(const std::string& Template, const TXmlsec1Options& Options);
TCommandResult Xmlsec1Decrypt(const std::string& File, const TXmlsec1Options& Options);

// Python's json module as the reader of a JSON document: Json must load (else
// std::runtime_error with Python's message), and Expression is evaluated with the document as
// `d`. A string value comes back as it is, any other value as json.dumps writes it, non-ASCII
// kept ("3", "true", "[\"a\", \"b\"]"), without final line breaks.
std::string PythonJson(const std::string& Json, const std::string& Expression);

// The openssl command with Args; standard output and error apart.
TCommandResult OpenSsl(const std::vector<std::string>& Args, const TRunOptions& Options = {});
// `openssl x509 -in CertFile -noout Options` (Options split at blanks), which must succeed: what
// openssl prints for the certificate's fields, without the final line break.
std::string OpenSslX509(const std::string& CertFile, const std::string& Options);
// Writes the public key of a PEM certificate as a PEM public key file.
void OpenSslPublicKey(const std::string& CertFile, const std::string& OutFile);
// `openssl base64 -A`: Bytes in base64 on one line.
std::string OpenSslBase64(const std::string& Bytes);
// The DER bytes of a PEM certificate file, as `openssl x509 -outform DER` writes them.
std::string OpenSslToDer(const std::string& CertFile);
// The key identifier of a PEM certificate's public key as RFC 5280 4.2.1.2 method 1 makes it:
// the SHA-1 of the subjectPublicKey BIT STRING's content (no tag, length or unused-bits count),
// cut out with `openssl asn1parse -strparse` and hashed with `openssl dgst`; upper-case hex.
std::string OpenSslKeyIdentifier(const std::string& CertFile);

// The key an RSA operation of `openssl pkeyutl` uses.
enum class TRsaKey { Private, PublicPem, Certificate };
// `openssl pkeyutl -encrypt|-decrypt` of InFile with Key, padding mode Padding ("" for
// openssl's default, PKCS #1 v1.5), into OutFile or (when empty) standard output.
TCommandResult OpenSslRsa(const std::string& Operation, const std::string& Key, TRsaKey Kind,
                          const std::string& Padding, const std::string& InFile,
                          const std::string& OutFile = {});

// Bytes in lower-case hex without separators, as openssl's -K and -iv options take them.
std::string Hex(const uint8_t* Data, size_t Size);
std::string Hex(const std::vector<uint8_t>& Bytes);
std::string Hex(std::string_view Bytes);

}  // namespace kxtest
