// NTLM and Negotiate authorization values through the security-package client: one security
// context per connection, and the authentication identity.
#pragma once

#include <kxsoap/auth/kxHttpAuth.h>
#include <kxsoap/auth/kxSspi.h>

#include <memory>
#include <string>

namespace kx {

// The security library's identity record (declared with the library's interface).
struct SEC_WINNT_AUTH_IDENTITY_A;

// User, domain and password, with the security library's identity record over copies it owns.
// "DOMAIN\user" and "DOMAIN/user" name the domain; a plain name has none.
class TkxAuthIdentity {
 public:
  TkxAuthIdentity(const std::string& UserText, const std::string& Password);
  TkxAuthIdentity(const TkxAuthIdentity&) = delete;
  TkxAuthIdentity& operator=(const TkxAuthIdentity&) = delete;
  ~TkxAuthIdentity();

  const std::string& User() const { return FUser; }
  const std::string& Domain() const { return FDomain; }
  const std::string& Password() const { return FPassword; }
  // The record, filled with zero-terminated copies (each only when not empty), flags ANSI.
  SEC_WINNT_AUTH_IDENTITY_A& Record();

 private:
  std::string FUser, FDomain, FPassword;
  std::string FUserCopy, FDomainCopy, FPasswordCopy;
  std::unique_ptr<SEC_WINNT_AUTH_IDENTITY_A> FRecord;
};

// "Negotiate" or "NTLM" tokens, leg by leg, one security context per connection number.
class TkxHttpNtlmAuthorization : public TkxHttpAuthorization {
 public:
  TkxHttpNtlmAuthorization();
  ~TkxHttpNtlmAuthorization() override;

  // Raises EkxSSPIError for security-package failures and EkxEncoderError for a server token
  // that is not Base64; the connection's context then stays for a later ClearContexts.
  void Authorize(const TkxUrl& Url, const std::string& Method, const std::string& User,
                 const std::string& Password, const TStringList& Challenges,
                 int Connection) override;
  // Frees every connection's security context.
  void ClearContexts();
  // Connection numbers (as decimal text) with a context in progress.
  const TStringList& Contexts() const { return *FContexts; }

 private:
  std::string NegotiateLeg(TkxNtAuthClientSspi& Context, const TkxUrl& Url, const std::string& User,
                           const std::string& Password, const std::string& Line,
                           const std::string& Scheme, bool& Finished);
  std::unique_ptr<TStringList> FContexts;  // objects: owned TkxNtAuthClientSspi
};

}  // namespace kx
