// The X.509 data key info: a ds:X509Data element inside the SecurityTokenReference with issuer
// and serial number, subject key identifiers, subject names, certificates (optionally the whole
// chain) and a CRL.
#pragma once

#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kx {

// Which X.509 data SetCertificate takes from a certificate.
enum TkxXmlX509DataIncludeFlag : int {
  ifX509IssuerSerial,
  ifX509SKI,
  ifX509SubjectName,
  ifX509Certificate
};
// A set of TkxXmlX509DataIncludeFlag: bit i stands for the flag of ordinal i.
using TkxXmlX509DataIncludeFlags = uint32_t;
constexpr TkxXmlX509DataIncludeFlags IncludeFlag(TkxXmlX509DataIncludeFlag Flag) {
  return 1u << Flag;
}

// An issuer distinguished name with a decimal serial number.
class TkxXmlX509DataIssuerSerial : public TCollectionItem {
 public:
  void Assign(const TPersistent& Source) override;

  const std::string& IssuerName() const { return FIssuerName; }
  void SetIssuerName(const std::string& Value) { FIssuerName = Value; }
  const std::string& SerialNumber() const { return FSerialNumber; }
  void SetSerialNumber(const std::string& Value) { FSerialNumber = Value; }

 private:
  std::string FIssuerName;
  std::string FSerialNumber;
};

class TkxXmlX509DataIssuerSerialList : public TTypedCollection<TkxXmlX509DataIssuerSerial> {
 public:
  explicit TkxXmlX509DataIssuerSerialList(TPersistent* Owner = nullptr);
  TkxXmlX509DataIssuerSerial* AddIssuerSerial(const std::string& IssuerName,
                                              const std::string& SerialNumber);
};

// The X.509 data form of a key info.
class TkxXmlX509DataKeyInfo : public TkxXmlKeyInfo {
 public:
  explicit TkxXmlX509DataKeyInfo(const TkxXmlSecurityConfig& Config);
  ~TkxXmlX509DataKeyInfo() override;

  // Accepts a SecurityTokenReference with at least one X509Data child and reads them all.
  bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) override;
  IXMLDOMElement WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security) override;
  void Clear() override;
  // The end certificate of Certificates; failing that the first store certificate found by
  // issuer and serial, subject key identifier or subject name (Store may be null).
  std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore* Store) override;
  // Fills the lists from Certificate by IncludeFlags, only while all four lists are empty.
  void SetCertificate(const TkxCertificate& Certificate) override;

  TkxXmlX509DataIssuerSerialList& IssuerSerials() const { return *FIssuerSerials; }
  // Upper-case hex texts; ds:X509SKI carries them in Base64 (40 hex digits are read too).
  // WriteTo raises EConvertError for an entry that is not hex.
  TStringList& SubjectKeyIdentifiers() const { return *FSubjectKeyIdentifiers; }
  TStringList& SubjectNames() const { return *FSubjectNames; }
  // Base64 DER certificates.
  TStringList& Certificates() const { return *FCertificates; }
  const std::string& CRL() const { return FCRL; }
  void SetCRL(const std::string& Value) { FCRL = Value; }
  TkxXmlX509DataIncludeFlags IncludeFlags() const { return FIncludeFlags; }
  void SetIncludeFlags(TkxXmlX509DataIncludeFlags Value) { FIncludeFlags = Value; }
  bool IncludeCertificateChain() const { return FIncludeCertificateChain; }
  void SetIncludeCertificateChain(bool Value) { FIncludeCertificateChain = Value; }

 protected:
  // Adds the entries of one ds:X509Data element to the lists.
  void ReadX509Data(const IXMLDOMNode& X509Data);

 private:
  std::unique_ptr<TkxXmlX509DataIssuerSerialList> FIssuerSerials;
  std::unique_ptr<TStringList> FSubjectKeyIdentifiers;
  std::unique_ptr<TStringList> FSubjectNames;
  std::unique_ptr<TStringList> FCertificates;
  std::string FCRL;
  TkxXmlX509DataIncludeFlags FIncludeFlags = IncludeFlag(ifX509IssuerSerial);
  bool FIncludeCertificateChain = false;
};

}  // namespace kx
