// The XML security unit: references, transforms and digests, the XML signature, key infos and
// security tokens, XML encryption, and the one-time registration of their classes.
#pragma once

#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>
#include <kxsoap/xmlsec/kxXmlReference.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxsoap/xmlsec/kxXmlTransform.h>
#include <kxsoap/xmlsec/kxXmlX509DataKeyInfo.h>

namespace kx {

// Registers the built-in classes once per process, under a process-wide lock (later and
// concurrent calls return once the first has finished): the key infos TkxXmlSKIKeyInfo,
// TkxXmlX509CertificateKeyInfo, TkxXmlX509KeyInfo, TkxXmlThumbprintKeyInfo,
// TkxXmlEncryptedKeyInfo and TkxXmlX509DataKeyInfo, the encrypted key TkxXmlEncryptedKeyRSA,
// the encrypted data TkxXmlEncryptedDataAES, the signatures TkxXmlSignatureRSA and
// TkxXmlSignatureECDSA and the transform TkxXmlTransformC14nExcl, in this order. Every registry
// lookup calls it first, so the built-in classes always precede classes registered by an
// application.
void RegisterSecurityClasses();

}  // namespace kx
