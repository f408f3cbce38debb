// X.509 certificates held by the crypto provider as certificate contexts, with the fields the
// rest of the library reads decoded once, and lists of certificates that may own them.
#pragma once

#include "kxCapiApi.h"
#include "kxUtils.h"
#include "rtlDateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

// One certificate: a reference to a provider certificate context, held from construction to
// destruction, and its decoded fields (immutable). Undecodable parts give empty fields.
class TkxCertificate {
 public:
  // Takes its own reference to Context (the caller keeps its own). Raises EkxCryptError
  // "Invalid argument" (-7) for no context.
  static std::unique_ptr<TkxCertificate> CreateFromContext(PCCERT_CONTEXT Context);
  // From DER bytes. Raises EkxCryptError with the provider's error for bytes it does not accept.
  static std::unique_ptr<TkxCertificate> CreateFromEncoded(const void* Data, int32_t Size);
  static std::unique_ptr<TkxCertificate> CreateFromEncoded(const TkxByteArray& Der);
  // From Base64 text of the DER bytes (line breaks allowed). Raises EkxCryptError
  // "Invalid argument" (-7) when the text decodes to no bytes, EkxEncoderError for characters
  // outside the Base64 alphabet.
  static std::unique_ptr<TkxCertificate> CreateFromBase64(const std::string& Text);

  TkxCertificate(const TkxCertificate&) = delete;
  TkxCertificate& operator=(const TkxCertificate&) = delete;
  ~TkxCertificate();

  // The DER encoding in Base64, CR LF after every 76 characters (none at the end).
  std::string GetEncodedBase64() const;
  // The DER encoding.
  TkxByteArray GetEncoded() const;
  // The distinguished names as X.500 text ("C=DE, O=Org, CN=Name" in encoded order, or in
  // reverse order); empty when the provider gives no text.
  std::string GetIssuerName(bool Reversed) const;
  std::string GetSubjectName(bool Reversed) const;

  // Serial numbers between the hex of SerialNumber and the decimal of XML signature.
  static std::string SerialNumberToDecimal(const std::string& Hex);
  static std::string SerialNumberFromDecimal(const std::string& Decimal);

  PCCERT_CONTEXT Context() const { return FContext.get(); }
  const std::string& SubjectDisplayName() const { return FSubjectDisplayName; }
  // The subject's e-mail attribute, else the first e-mail of the subject alternative name.
  const std::string& EmailAddress() const { return FEmailAddress; }
  const std::string& IssuerDisplayName() const { return FIssuerDisplayName; }
  // Validity in local time; 0 when the provider's time cannot be converted.
  TDateTime ValidTo() const { return FValidTo; }
  TDateTime ValidFrom() const { return FValidFrom; }
  // Upper-case hex, most significant byte first, leading zero bytes kept ("00A1B2").
  const std::string& SerialNumber() const { return FSerialNumber; }
  const std::string& FriendlyName() const { return FFriendlyName; }
  // As stored: 0 (v1), 1 (v2), 2 (v3).
  uint8_t Version() const { return FVersion; }
  // The container of the private key linked to the context; empty when there is none.
  const std::string& KeyContainerName() const { return FKeyContainerName; }
  const std::string& PublicKeyAlgorithm() const { return FPublicKeyAlgorithm; }
  const std::string& PublicKeyAlgorithmLabel() const { return FPublicKeyAlgorithmLabel; }
  const std::string& SignatureAlgorithm() const { return FSignatureAlgorithm; }
  const std::string& SignatureAlgorithmLabel() const { return FSignatureAlgorithmLabel; }
  // Enhanced key usage OIDs joined by ","; empty when there are none.
  const std::string& EnhancedKeyUsage() const { return FEnhancedKeyUsage; }
  // SHA-1 of the DER encoding, 40 upper-case hex digits.
  const std::string& Thumbprint() const { return FThumbprint; }
  // Upper-case hex of the subject key identifier extension; empty when absent.
  const std::string& SubjectKeyIdentifier() const { return FSubjectKeyIdentifier; }
  int32_t PublicKeyLength() const { return FPublicKeyLength; }
  bool HasPrivateKey() const { return !FKeyContainerName.empty(); }

 private:
  struct TContextRelease {
    void operator()(PCCERT_CONTEXT Context) const;
  };
  using TContextRef = std::unique_ptr<const CERT_CONTEXT, TContextRelease>;

  // Takes over one reference to Context and decodes the fields.
  explicit TkxCertificate(PCCERT_CONTEXT Context);
  void DecodeFields();
  std::string DecodeEmailAddress() const;
  std::string DecodeEnhancedKeyUsage() const;
  std::string NameToText(const CERT_NAME_BLOB& Name, bool Reversed) const;

  TContextRef FContext;
  std::string FSubjectDisplayName;
  std::string FEmailAddress;
  std::string FIssuerDisplayName;
  TDateTime FValidTo = 0;
  TDateTime FValidFrom = 0;
  std::string FSerialNumber;
  std::string FFriendlyName;
  uint8_t FVersion = 0;
  std::string FKeyContainerName;
  std::string FPublicKeyAlgorithm;
  std::string FPublicKeyAlgorithmLabel;
  std::string FSignatureAlgorithm;
  std::string FSignatureAlgorithmLabel;
  std::string FEnhancedKeyUsage;
  std::string FThumbprint;
  std::string FSubjectKeyIdentifier;
  int32_t FPublicKeyLength = 0;
};

// An ordered list of certificates. An owning list (OwnsObjects) frees its certificates in Clear
// and on destruction; a borrowing list only refers to certificates kept alive by others.
class TkxCertificateList {
 public:
  explicit TkxCertificateList(bool OwnsObjects = true);
  TkxCertificateList(const TkxCertificateList&) = delete;
  TkxCertificateList& operator=(const TkxCertificateList&) = delete;
  ~TkxCertificateList();

  bool OwnsObjects() const { return FOwnsObjects; }
  // Appends a certificate the list takes; raises EInvalidOperation on a borrowing list.
  void Add(std::unique_ptr<TkxCertificate> Certificate);
  // Appends a borrowed certificate; raises EInvalidOperation on an owning list.
  void Add(TkxCertificate& Certificate);
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TkxCertificate& Items(int Index) const;
  // The last certificate whose subject name is the issuer name of no other certificate in the
  // list (the end-entity certificate of a chain); nullptr for an empty list.
  TkxCertificate* FindEndCertificate() const;

 private:
  std::vector<TkxCertificate*> FItems;                 // in list order
  std::vector<std::unique_ptr<TkxCertificate>> FOwned;  // the same certificates, when owning
  bool FOwnsObjects;
};

}  // namespace kx
