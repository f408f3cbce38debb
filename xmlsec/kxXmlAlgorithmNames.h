// The short names users give algorithms and key reference forms (on the command line, in the
// workbench), with what each stands for, kept once so that every front end means the same.
#pragma once

#include <kxsoap/xmlsec/kxXmlX509DataKeyInfo.h>

#include <string>
#include <vector>

namespace kx {

// An algorithm by its short name ("rsa-sha256") and the URI it stands for.
struct TkxAlgorithmName {
  std::string Name;
  std::string Uri;
};

// Signature methods: RSA PKCS #1 v1.5, RSASSA-PSS (MGF1) and ECDSA with SHA-1 and SHA-2.
const std::vector<TkxAlgorithmName>& SignatureMethodNames();
// Digest methods: SHA-1 and SHA-2.
const std::vector<TkxAlgorithmName>& DigestMethodNames();
// Content encryption: AES-GCM and AES-CBC with 128, 192 and 256-bit keys.
const std::vector<TkxAlgorithmName>& ContentEncryptionNames();
// Key transport: RSA-OAEP (MGF1 with SHA-1, and the XML Encryption 1.1 form) and RSA PKCS #1 v1.5.
const std::vector<TkxAlgorithmName>& KeyTransportNames();

// A key reference form by its name ("bst", "issuer-serial"): the key info class it stands for
// and, for the X.509 data class, what its ds:X509Data carries.
struct TkxKeyReferenceForm {
  std::string Name;
  std::string KeyClass;
  TkxXmlX509DataIncludeFlags X509Data = 0;
};

// bst, ski, thumbprint, x509, issuer-serial, x509-ski, x509-subject, x509-cert; bst (the
// certificate as a binary security token) first.
const std::vector<TkxKeyReferenceForm>& KeyReferenceForms();

}  // namespace kx
