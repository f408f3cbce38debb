// NTLM and Negotiate authorization values.
#include <kxsoap/auth/kxSspiAuth.h>

#include <kxsoap/text/kxEncoder.h>

#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/platform/sspi/kxSspiApi.h>

#include <mutex>

namespace kx {

namespace {
// Guards the per-connection context lists of every NTLM object.
std::mutex& ContextsLock() {
  static std::mutex lock;
  return lock;
}

void WipeString(std::string& S) {
  volatile char* p = S.data();
  for (size_t i = 0; i < S.size(); ++i) p[i] = 0;
  S.clear();
}
}  // namespace

// ---- TkxAuthIdentity

TkxAuthIdentity::TkxAuthIdentity(const std::string& UserText, const std::string& Password)
    : FPassword(Password), FRecord(std::make_unique<SEC_WINNT_AUTH_IDENTITY_A>()) {
  size_t sep = UserText.find('\\');
  if (sep == std::string::npos) sep = UserText.find('/');
  if (sep == std::string::npos) {
    FUser = UserText;
  } else {
    FDomain = UserText.substr(0, sep);
    FUser = UserText.substr(sep + 1);
  }
}

TkxAuthIdentity::~TkxAuthIdentity() {
  WipeString(FPassword);
  WipeString(FPasswordCopy);
}

SEC_WINNT_AUTH_IDENTITY_A& TkxAuthIdentity::Record() {
  SEC_WINNT_AUTH_IDENTITY_A& record = *FRecord;
  record = SEC_WINNT_AUTH_IDENTITY_A{};
  auto fill = [](const std::string& Source, std::string& Copy, unsigned char*& Text,
                 ULONG& Length) {
    if (Source.empty()) return;
    Copy = Source;  // std::string keeps a terminating zero after its bytes
    Text = reinterpret_cast<unsigned char*>(Copy.data());
    Length = static_cast<ULONG>(Copy.size());
  };
  fill(FUser, FUserCopy, record.User, record.UserLength);
  fill(FDomain, FDomainCopy, record.Domain, record.DomainLength);
  fill(FPassword, FPasswordCopy, record.Password, record.PasswordLength);
  record.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
  return record;
}

// ---- TkxHttpNtlmAuthorization

TkxHttpNtlmAuthorization::TkxHttpNtlmAuthorization() : FContexts(std::make_unique<TStringList>()) {}

TkxHttpNtlmAuthorization::~TkxHttpNtlmAuthorization() { ClearContexts(); }

void TkxHttpNtlmAuthorization::ClearContexts() {
  std::lock_guard<std::mutex> guard(ContextsLock());
  for (int i = 0; i < FContexts->Count(); ++i)
    delete FContexts->GetObjectAs<TkxNtAuthClientSspi>(i);
  FContexts->Clear();
}

void TkxHttpNtlmAuthorization::Authorize(const TkxUrl& Url, const std::string&,
                                         const std::string& User, const std::string& Password,
                                         const TStringList& Challenges, int Connection) {
  std::string scheme = "Negotiate";
  std::string line = FindChallenge(Challenges, scheme);
  if (line.empty()) {
    scheme = "NTLM";
    line = FindChallenge(Challenges, scheme);
  }
  if (line.empty()) {
    FAuthorizationValue.clear();
    return;
  }
  std::string key = IntToStr(Connection);
  TkxNtAuthClientSspi* context;
  {
    std::lock_guard<std::mutex> guard(ContextsLock());
    int index = FContexts->IndexOf(key);
    if (index < 0) {
      auto fresh = std::make_unique<TkxNtAuthClientSspi>();
      index = FContexts->AddObject(key, reinterpret_cast<intptr_t>(fresh.get()));
      fresh.release();
    }
    context = FContexts->GetObjectAs<TkxNtAuthClientSspi>(index);
  }
  bool finished = false;
  std::string value = NegotiateLeg(*context, Url, User, Password, line, scheme, finished);
  if (finished) {
    std::lock_guard<std::mutex> guard(ContextsLock());
    int index = FContexts->IndexOf(key);
    if (index >= 0) {
      delete FContexts->GetObjectAs<TkxNtAuthClientSspi>(index);
      FContexts->Delete(index);
    }
  }
  FAuthorizationValue = value;
}

std::string TkxHttpNtlmAuthorization::NegotiateLeg(TkxNtAuthClientSspi& Context, const TkxUrl& Url,
                                                   const std::string& User,
                                                   const std::string& Password,
                                                   const std::string& Line,
                                                   const std::string& Scheme, bool& Finished) {
  Finished = true;
  std::string line = Trim(Line);
  if (!StartsText(Scheme, line)) return std::string();
  std::string token = Trim(line.substr(Scheme.size()));
  FNeedsNewConnection = token.empty();
  TMemoryStream stream;
  if (!token.empty()) {
    TkxEncoder::DecodeTextToStream(token, stream, cmBase64);
    stream.SetPosition(0);
  }
  std::unique_ptr<TkxAuthIdentity> identity;
  if (!User.empty()) identity = std::make_unique<TkxAuthIdentity>(User, Password);
  Finished = Context.SspiStep(Scheme, stream, identity.get(), "HTTP/" + Url.Host);
  TkxByteArray bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return Scheme + " " + TkxEncoder::EncodeBytesSingleLine(bytes, cmBase64);
}

namespace {
void Startup() { RegisterAuthorization(std::make_unique<TkxHttpNtlmAuthorization>()); }
TUnitRegistration Unit("kxSspiAuth", {"kxHttpAuth"}, &Startup, nullptr);
}  // namespace

}  // namespace kx
