// The short names of algorithms and key reference forms.
#include <kxsoap/xmlsec/kxXmlAlgorithmNames.h>

#include <kxsoap/platform/rtl/rtlPersistent.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>
#include <kxsoap/xmlsec/kxXmlReference.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <typeinfo>

namespace kx {

const std::vector<TkxAlgorithmName>& SignatureMethodNames() {
  static const std::vector<TkxAlgorithmName> names = {
      {"rsa-sha1", kxalg::RsaSha1},
      {"rsa-sha256", kxalg::RsaSha256},
      {"rsa-sha384", kxalg::RsaSha384},
      {"rsa-sha512", kxalg::RsaSha512},
      {"rsa-pss-sha256", "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1"},
      {"rsa-pss-sha384", "http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1"},
      {"rsa-pss-sha512", "http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1"},
      {"ecdsa-sha256", "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"},
      {"ecdsa-sha384", "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384"},
      {"ecdsa-sha512", "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512"},
  };
  return names;
}

const std::vector<TkxAlgorithmName>& DigestMethodNames() {
  static const std::vector<TkxAlgorithmName> names = {
      {"sha1", kxalg::DigestSha1},     {"sha224", kxalg::DigestSha224},
      {"sha256", kxalg::DigestSha256}, {"sha384", kxalg::DigestSha384},
      {"sha512", kxalg::DigestSha512},
  };
  return names;
}

const std::vector<TkxAlgorithmName>& ContentEncryptionNames() {
  static const std::vector<TkxAlgorithmName> names = {
      {"aes128-gcm", kxalg::Aes128Gcm}, {"aes192-gcm", kxalg::Aes192Gcm},
      {"aes256-gcm", kxalg::Aes256Gcm}, {"aes128-cbc", kxalg::Aes128Cbc},
      {"aes192-cbc", kxalg::Aes192Cbc}, {"aes256-cbc", kxalg::Aes256Cbc},
  };
  return names;
}

const std::vector<TkxAlgorithmName>& KeyTransportNames() {
  static const std::vector<TkxAlgorithmName> names = {
      {"rsa-oaep-mgf1p", kxalg::RsaOaepMgf1p},
      {"rsa-oaep", kxalg::RsaOaep},
      {"rsa-1_5", kxalg::Rsa15},
  };
  return names;
}

const std::vector<TkxKeyReferenceForm>& KeyReferenceForms() {
  static const std::string data = ClassNameOf(typeid(TkxXmlX509DataKeyInfo));
  static const std::vector<TkxKeyReferenceForm> forms = {
      {"bst", ClassNameOf(typeid(TkxXmlX509CertificateKeyInfo))},
      {"ski", ClassNameOf(typeid(TkxXmlSKIKeyInfo))},
      {"thumbprint", ClassNameOf(typeid(TkxXmlThumbprintKeyInfo))},
      {"x509", ClassNameOf(typeid(TkxXmlX509KeyInfo))},
      {"issuer-serial", data, IncludeFlag(ifX509IssuerSerial)},
      {"x509-ski", data, IncludeFlag(ifX509SKI)},
      {"x509-subject", data, IncludeFlag(ifX509SubjectName)},
      {"x509-cert", data, IncludeFlag(ifX509Certificate)},
  };
  return forms;
}

}  // namespace kx
