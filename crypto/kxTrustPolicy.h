// Trust in signers: which certificates may sign, decided by pinned certificates, trust anchors
// and chains built by the provider's chain engine, the signer's validity, key usage and key size.
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>

#include <memory>
#include <string>

namespace kx {

// The strict profile asks for RSA keys of at least 2048 bits; the default one for 1024.
enum class TkxTrustProfile { Default, Strict };

// Whether one signer is trusted, and why not (Reason is empty when Trusted).
struct TkxTrustResult {
  bool Trusted = false;
  std::string Reason;
};

// Who may sign: pinned signer certificates and trust anchors (CA certificates; the system store
// only when asked), chains built with the provider's chain engine in exclusive-roots mode,
// validity at the verification time, key usage and key size, optional subject patterns.
//
//   kx::TkxTrustPolicy policy;
//   policy.AddTrustAnchorsFromFile("ca.pem");
//   kx::TkxTrustResult r = policy.Evaluate(signer, &offeredCertificates);
//   if (!r.Trusted) std::cerr << r.Reason << "\n";
class TkxTrustPolicy {
 public:
  TkxTrustPolicy();
  TkxTrustPolicy(const TkxTrustPolicy&) = delete;
  TkxTrustPolicy& operator=(const TkxTrustPolicy&) = delete;
  ~TkxTrustPolicy();

  // Trusted as it is, without a chain (still: validity time, key usage, key size, subjects).
  void AddPinnedCertificate(const TkxCertificate& Certificate);
  // A CA certificate (a root, or an intermediate acting as anchor).
  void AddTrustAnchor(const TkxCertificate& Certificate);
  // An untrusted certificate offered for chain building.
  void AddIntermediate(const TkxCertificate& Certificate);
  // Every certificate of a PEM (one or many blocks) or DER file as anchors.
  // @throws EkxCryptError naming the file when it cannot be read (-120) or holds none (-121).
  void AddTrustAnchorsFromFile(const std::string& FileName);
  // The same for the bytes of such a file read elsewhere (standard input); Name stands for the
  // file in the error (-121) when they hold no certificate.
  void AddTrustAnchorsFromBytes(const std::string& Bytes, const std::string& Name);

  // Whether chains may also end at a root of the system trust store (default false).
  bool UseSystemStore() const;
  void SetUseSystemStore(bool Value);
  // The smallest key sizes a signer may have (defaults 1024 and 256).
  int MinRsaKeyBits() const;
  void SetMinRsaKeyBits(int Value);
  int MinEcKeyBits() const;
  void SetMinEcKeyBits(int Value);
  // An ECMAScript regular expression; when any is given, the signer's subject name text
  // (GetSubjectName(false), as `kxsoap cert` prints it) must match one of them as a whole.
  // @throws EkxCryptError (-122) for an invalid pattern.
  void AddSubjectPattern(const std::string& Pattern);
  // Strict: MinRsaKeyBits 2048 (EC stays 256); Default: 1024 and 256.
  void ApplyProfile(TkxTrustProfile Profile);
  // No pins, no anchors, no system store: nothing can be trusted.
  bool Empty() const;

  // Evaluates Signer at UtcTime (a UTC date-time as NowUTC gives; default: now, from the clock
  // seam). Offered are further certificates that came with the message (may be nullptr); they
  // only help to build chains.
  TkxTrustResult Evaluate(const TkxCertificate& Signer,
                          const TkxCertificateList* Offered = nullptr) const;
  TkxTrustResult Evaluate(const TkxCertificate& Signer, const TkxCertificateList* Offered,
                          TDateTime UtcTime) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace kx
