// X.509 certificates held by the crypto provider as certificate contexts, with the fields the
// rest of the library reads decoded once, and lists of certificates that may own them.
#pragma once

#include <kxsoap/crypto/kxCryptTypes.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx {

// The kind of a certificate's public key, as signatures need to know it.
enum class TkxKeyType { Unknown, Rsa, Ec };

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
  const std::string& SubjectDisplayName() const { return Fields().SubjectDisplayName; }
  // The subject's e-mail attribute, else the first e-mail of the subject alternative name.
  const std::string& EmailAddress() const { return Fields().EmailAddress; }
  const std::string& IssuerDisplayName() const { return Fields().IssuerDisplayName; }
  // Validity in local time; 0 when the provider's time cannot be converted.
  TDateTime ValidTo() const { return Fields().ValidTo; }
  TDateTime ValidFrom() const { return Fields().ValidFrom; }
  // Upper-case hex, most significant byte first, leading zero bytes kept ("00A1B2").
  const std::string& SerialNumber() const { return Fields().SerialNumber; }
  const std::string& FriendlyName() const { return Fields().FriendlyName; }
  // As stored: 0 (v1), 1 (v2), 2 (v3).
  uint8_t Version() const { return Fields().Version; }
  // The container of the private key linked to the context; empty when there is none.
  const std::string& KeyContainerName() const { return Fields().KeyContainerName; }
  const std::string& PublicKeyAlgorithm() const { return Fields().PublicKeyAlgorithm; }
  const std::string& PublicKeyAlgorithmLabel() const { return Fields().PublicKeyAlgorithmLabel; }
  const std::string& SignatureAlgorithm() const { return Fields().SignatureAlgorithm; }
  const std::string& SignatureAlgorithmLabel() const { return Fields().SignatureAlgorithmLabel; }
  // Enhanced key usage OIDs joined by ","; empty when there are none.
  const std::string& EnhancedKeyUsage() const { return Fields().EnhancedKeyUsage; }
  // SHA-1 of the DER encoding, 40 upper-case hex digits.
  const std::string& Thumbprint() const { return Fields().Thumbprint; }
  // Upper-case hex of the subject key identifier extension; empty when absent.
  const std::string& SubjectKeyIdentifier() const { return Fields().SubjectKeyIdentifier; }
  // The identifier that key references carry and the store's lookup compares: the extension's
  // value, else the SHA-1 of the subject public key's bits (RFC 5280 4.2.1.2, method 1), as
  // receivers compute it for a certificate without the extension. Upper-case hex; raises
  // EkxCryptError when the provider cannot hash.
  const std::string& SubjectKeyIdentifierOrComputed() const;
  // The key's size in bits: the modulus of an RSA key, the curve order of an EC key (256, 384,
  // 521); 0 when the provider cannot tell.
  int32_t PublicKeyLength() const { return Fields().PublicKeyLength; }
  // RSA or EC by the subject public key's algorithm; Unknown for any other.
  TkxKeyType KeyType() const;
  bool HasPrivateKey() const { return !Fields().KeyContainerName.empty(); }

 private:
  struct TContextRelease {
    void operator()(PCCERT_CONTEXT Context) const;
  };
  using TContextRef = std::unique_ptr<const CERT_CONTEXT, TContextRelease>;
  struct TFields;

  // Takes over one reference to Context.
  explicit TkxCertificate(PCCERT_CONTEXT Context);
  void DecodeFields(TFields& Out) const;
  std::string DecodeEmailAddress() const;
  std::string DecodeEnhancedKeyUsage() const;
  std::string NameToText(const CERT_NAME_BLOB& Name, bool Reversed) const;

  // The decoded fields, filled on first use: a certificate that is only passed on (a signer
  // handed to the caller, a store entry looked up by thumbprint) is never decoded field by field.
  struct TFields {
    std::string SubjectDisplayName;
    std::string EmailAddress;
    std::string IssuerDisplayName;
    TDateTime ValidTo = 0;
    TDateTime ValidFrom = 0;
    std::string SerialNumber;
    std::string FriendlyName;
    uint8_t Version = 0;
    std::string KeyContainerName;
    std::string PublicKeyAlgorithm;
    std::string PublicKeyAlgorithmLabel;
    std::string SignatureAlgorithm;
    std::string SignatureAlgorithmLabel;
    std::string EnhancedKeyUsage;
    std::string Thumbprint;
    std::string SubjectKeyIdentifier;
    int32_t PublicKeyLength = 0;
    TkxKeyType KeyType = TkxKeyType::Unknown;
  };
  const TFields& Fields() const;

  TContextRef FContext;
  mutable std::once_flag FDecodeOnce;
  mutable TFields FFields;
  // The Base64 text of the encoding, made on first use: a signer's token carries it in every
  // message it signs.
  mutable std::once_flag FBase64Once;
  mutable std::string FBase64;
  // The computed identifier, made on first use (one hash per certificate a lookup compares).
  mutable std::once_flag FKeyIdentifierOnce;
  mutable std::string FKeyIdentifier;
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
  std::vector<TkxCertificate*> FItems;                  // in list order
  std::vector<std::unique_ptr<TkxCertificate>> FOwned;  // the same certificates, when owning
  bool FOwnsObjects;
};

}  // namespace kx
