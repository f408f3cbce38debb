// The certificate store component: certificates imported from PKCS #12 data or from PEM and DER
// key and certificate files, searches by the keys WS-Security and XML signature references use,
// and certificate chains with trust statuses.
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateKey.h>
#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlStringList.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kx {

class TStream;

enum TkxCertificateStoreLocation : int { slCurrentUser, slLocalMachine };

enum TkxCertificateChainVerifyFlag : int {
  rfCheckEndOnly,
  rfCheckAll,
  rfExcludeRoot,
  rfCacheEndCert,
  rfCheckCacheOnly,
  rfUseCacheOnlyUrlRetrieval,
  rfDisableRootAutoUpdate,
  rfAccumulativeTimeout,
};
// A set of TkxCertificateChainVerifyFlag: bit i stands for the flag of ordinal i.
using TkxCertificateChainVerifyFlags = uint32_t;
constexpr TkxCertificateChainVerifyFlags ChainFlag(TkxCertificateChainVerifyFlag Flag) {
  return 1u << Flag;
}

// How PKCS #12 private keys are imported; a set of these maps onto the provider's import flags.
enum TkxCertificateImportOption : int {
  ioExportable,
  ioUserProtected,
  ioMachineKeySet,
  ioUserKeySet
};
using TkxCertificateImportOptions = uint32_t;
constexpr TkxCertificateImportOptions ImportOption(TkxCertificateImportOption Option) {
  return 1u << Option;
}

// The overall trust statuses of a built chain.
struct TkxCertificateChainStatus {
  uint32_t TrustErrorStatus = 0;
  uint32_t TrustInfoStatus = 0;
};

class TkxCertificateStore;
using TkxCertificateVerifiedEvent =
    std::function<void(TkxCertificateStore& Sender, TkxCertificate& ACertificate,
                       uint32_t ATrustStatus, uint32_t ATrustInfo)>;

// The provider flags of a store location: CERT_SYSTEM_STORE_CURRENT_USER or _LOCAL_MACHINE.
uint32_t GetStoreLocationFlags(TkxCertificateStoreLocation Location);

// A non-visual component holding certificates (Items, owned). Imports append; CloseStore
// empties. The settings StoreName ... EnhancedKeyUsage are persisted but read by no operation.
class TkxCertificateStore : public TComponent {
 public:
  explicit TkxCertificateStore(TComponent* Owner = nullptr);
  ~TkxCertificateStore() override;

  void DefineProperties(TFiler& Filer) override;

  // Imports a PKCS #12 file (opened for reading, writes by others denied). Raises EFOpenError
  // when it cannot be opened, EkxCryptError through "PFXImportCertStore" for a wrong password
  // or damaged data. The default options are {ioExportable}.
  void ImportFromFile(const std::string& FileName, const std::string& Password);
  void ImportFromFile(const std::string& FileName, const std::string& Password,
                      TkxCertificateImportOptions Options);
  // Imports the PKCS #12 bytes from the stream's position to its end. An empty password also
  // tries "no password". Certificates already in Items (same serial number and issuer) are not
  // added again.
  void ImportFromStream(TStream& Stream, const std::string& Password,
                        TkxCertificateImportOptions Options);
  // Imports a private key and its certificate kept in files of their own, as if from a PKCS #12
  // file: the certificate whose public key is the key's comes first with its private key, the
  // other certificates follow without keys. Key is PEM (its first private-key block) or DER: PKCS
  // #8, encrypted PKCS #8, or a traditional RSA or EC key, also encrypted under a DEK-Info header;
  // Password decrypts an encrypted key; the key is exportable. Certificates and Chain (which may be
  // empty) are PEM (every CERTIFICATE block) or DER. Raises EkxCryptError: NotAPrivateKey,
  // KeyPasswordNeeded, WrongKeyPassword, DamagedPrivateKey, KeyCertificateMismatch,
  // NotACertificate, DamagedPem.
  void ImportKeyAndCertificates(std::string_view Key, const std::string& Password,
                                std::string_view Certificates, std::string_view Chain = {});
  // The same with the contents of files (ChainFile may be empty); EFOpenError when one cannot be
  // opened.
  void ImportKeyAndCertificateFiles(const std::string& KeyFile, const std::string& Password,
                                    const std::string& CertificateFile,
                                    const std::string& ChainFile = std::string());
  // Imports certificates without private keys (PEM, every CERTIFICATE block, or DER; Chain may
  // be empty) into one provider store, so that chains are built from them, in the order given.
  // Raises as ImportKeyAndCertificates.
  void ImportCertificates(std::string_view Certificates, std::string_view Chain = {});
  void ImportCertificateFile(const std::string& FileName);
  // Frees the certificates of Items and closes a held provider store.
  void CloseStore();

  // Searches of Items from index 0; texts compare ignoring case; with RequirePrivateKey,
  // certificates without a private key are passed over. None found: nullptr (never raises).
  // Issuer in either order of its components; serial numbers compared without leading zeros.
  TkxCertificate* FindByIssuerAndSerial(const std::string& Issuer, const std::string& SerialNumber,
                                        bool RequirePrivateKey = false) const;
  // SerialNumber exactly (as hex text); an empty IssuerDisplayName matches any issuer.
  TkxCertificate* FindBySerialNumber(const std::string& SerialNumber,
                                     const std::string& IssuerDisplayName,
                                     bool RequirePrivateKey = false) const;
  // Compares SubjectKeyIdentifierOrComputed, so that a certificate without the extension is
  // found by the identifier a sender computed for it; an empty text finds nothing. A provider
  // that cannot hash raises EkxCryptError.
  TkxCertificate* FindBySubjectKeyIdentifier(const std::string& Hex,
                                             bool RequirePrivateKey = false) const;
  TkxCertificate* FindBySubject(const std::string& Subject, bool RequirePrivateKey = false) const;
  // An empty text finds nothing.
  TkxCertificate* FindByThumbprint(const std::string& Hex, bool RequirePrivateKey = false) const;

  // Builds the chain of Certificate (AdditionalStore adds untrusted certificates) into Chain,
  // root first and Certificate last, raising OnCertificateVerified for each element in that
  // order. Returns the chain's overall statuses. Raises EkxCryptError through
  // "CertGetCertificateChain".
  TkxCertificateChainStatus BuildCertificateChain(HCERTSTORE AdditionalStore,
                                                  TkxCertificate& Certificate,
                                                  TkxCertificateList& Chain);
  // The chain of Certificate built with the store its context belongs to; a new owning list.
  std::unique_ptr<TkxCertificateList> GetCertificateChain(TkxCertificate& Certificate);

  TkxCertificateList& Items() { return *FItems; }
  const TkxCertificateList& Items() const { return *FItems; }

  const std::string& StoreName() const { return FStoreName; }
  void SetStoreName(const std::string& Value) { FStoreName = Value; }
  TkxCertificateStoreLocation StoreLocation() const { return FStoreLocation; }
  void SetStoreLocation(TkxCertificateStoreLocation Value) { FStoreLocation = Value; }
  const std::string& CSP() const { return FCSP; }
  void SetCSP(const std::string& Value);
  int32_t ProviderType() const { return FProviderType; }
  void SetProviderType(int32_t Value) { FProviderType = Value; }
  const std::string& KeyName() const { return FKeyName; }
  void SetKeyName(const std::string& Value) { FKeyName = Value; }
  int32_t KeyLength() const { return FKeyLength; }
  void SetKeyLength(int32_t Value) { FKeyLength = Value; }
  TkxCertificateKeyType KeyType() const { return FKeyType; }
  void SetKeyType(TkxCertificateKeyType Value) { FKeyType = Value; }
  TDateTime ValidFrom() const { return FValidFrom; }
  void SetValidFrom(TDateTime Value) { FValidFrom = Value; }
  TDateTime ValidTo() const { return FValidTo; }
  void SetValidTo(TDateTime Value) { FValidTo = Value; }
  TkxCertificateChainVerifyFlags CertChainFlags() const { return FCertChainFlags; }
  void SetCertChainFlags(TkxCertificateChainVerifyFlags Value) { FCertChainFlags = Value; }
  int32_t KeyUsage() const { return FKeyUsage; }
  void SetKeyUsage(int32_t Value) { FKeyUsage = Value; }
  TStringList& EnhancedKeyUsage() { return *FEnhancedKeyUsage; }
  // Copies the lines.
  void SetEnhancedKeyUsage(const TStringList& Value);

  TkxCertificateVerifiedEvent OnCertificateVerified;

 protected:
  // Raises OnCertificateVerified with this store as Sender when a handler is set.
  virtual void DoCertificateVerified(TkxCertificate& ACertificate, uint32_t ATrustStatus,
                                     uint32_t ATrustInfo);

 private:
  void AddCertificatesFromStore(HCERTSTORE Store, bool SkipDuplicates);
  // The provider flags of CertChainFlags.
  DWORD ChainFlags() const;

  std::unique_ptr<TkxCertificateList> FItems;
  HCERTSTORE FStore = nullptr;
  std::string FStoreName = "MY";
  TkxCertificateStoreLocation FStoreLocation = slCurrentUser;
  std::string FCSP;
  int32_t FProviderType = 1;
  std::string FKeyName;
  int32_t FKeyLength = 1024;
  TkxCertificateKeyType FKeyType = ktKeyExchange;
  TDateTime FValidFrom = 0;
  TDateTime FValidTo = 0;
  TDateTime FDefaultValidFrom = 0;  // the construction-time defaults, not stored
  TDateTime FDefaultValidTo = 0;
  TkxCertificateChainVerifyFlags FCertChainFlags = 0;
  int32_t FKeyUsage = 0;
  std::unique_ptr<TStringList> FEnhancedKeyUsage;
  std::string FOnCertificateVerifiedName;  // the stored handler name of OnCertificateVerified
};

}  // namespace kx
