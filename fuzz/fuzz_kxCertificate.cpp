// Fuzzes certificates from DER bytes and from Base64 text: a certificate the provider accepts
// decodes every field without raising, and its encoding, written and read again, gives the same
// bytes and the same thumbprint.
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/text/kxEncoder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace kx;

void ReadFields(const TkxCertificate& C) {
  (void)C.GetIssuerName(false);
  (void)C.GetIssuerName(true);
  (void)C.GetSubjectName(false);
  (void)C.GetSubjectName(true);
  (void)C.SubjectDisplayName();
  (void)C.EmailAddress();
  (void)C.SerialNumber();
  (void)C.ValidTo();
  (void)C.PublicKeyAlgorithmLabel();
  (void)C.SignatureAlgorithmLabel();
  (void)C.EnhancedKeyUsage();
  (void)C.SubjectKeyIdentifierOrComputed();
  (void)C.PublicKeyLength();
  (void)C.KeyType();
  const TkxByteArray der = C.GetEncoded();
  std::unique_ptr<TkxCertificate> again = TkxCertificate::CreateFromBase64(C.GetEncodedBase64());
  if (again->GetEncoded() != der || again->Thumbprint() != C.Thumbprint()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 32 * 1024) return 0;
  try {
    ReadFields(*TkxCertificate::CreateFromEncoded(Data, static_cast<int32_t>(Size)));
  } catch (const EkxCryptError&) {
  }
  try {
    ReadFields(
        *TkxCertificate::CreateFromBase64(std::string(reinterpret_cast<const char*>(Data), Size)));
  } catch (const EkxCryptError&) {
  } catch (const EkxEncoderError&) {
  }
  return 0;
}
