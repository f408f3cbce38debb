// The security-package interface over GSSAPI: "Negotiate" is SPNEGO, "NTLM" the NTLMSSP
// mechanism, "Kerberos" Kerberos 5. An identity becomes credentials acquired with its password;
// a target "SERVICE/host" becomes the host-based service name "SERVICE@host". GSSAPI statuses are
// reported as the interface's statuses.
#include <kxsoap/platform/sspi/detail/kxNtlmChallenge.h>
#include <kxsoap/platform/sspi/kxSspiApi.h>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kx::sspi {

namespace {

constexpr uintptr_t CredMagic = 0x6b784352;  // marks live handles of this library
constexpr uintptr_t CtxtMagic = 0x6b784358;

gss_OID_desc SpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc NtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
gss_OID_desc Krb5Oid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};

// Every handle this library hands out, so that a stale or foreign handle is refused, not followed.
std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}
std::set<const void*>& LiveHandles() {
  static std::set<const void*> handles;
  return handles;
}
void Track(const void* P) {
  std::lock_guard<std::mutex> guard(HandleLock());
  LiveHandles().insert(P);
}
bool Untrack(const void* P) {
  std::lock_guard<std::mutex> guard(HandleLock());
  return LiveHandles().erase(P) == 1;
}
bool IsLive(const void* P) {
  std::lock_guard<std::mutex> guard(HandleLock());
  return LiveHandles().count(P) == 1;
}

// RAII holders for GSSAPI objects.
struct Name {
  gss_name_t Value = GSS_C_NO_NAME;
  Name() = default;
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  ~Name() {
    OM_uint32 minor;
    if (Value != GSS_C_NO_NAME) gss_release_name(&minor, &Value);
  }
};

struct Buffer {
  gss_buffer_desc Value = GSS_C_EMPTY_BUFFER;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    OM_uint32 minor;
    if (Value.value) gss_release_buffer(&minor, &Value);
  }
};

struct Credential {
  gss_cred_id_t Cred = GSS_C_NO_CREDENTIAL;
  gss_OID Mech = GSS_C_NO_OID;
  ~Credential() {
    OM_uint32 minor;
    if (Cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &Cred);
  }
};

struct Context {
  gss_ctx_id_t Ctx = GSS_C_NO_CONTEXT;
  ~Context() {
    OM_uint32 minor;
    if (Ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &Ctx, GSS_C_NO_BUFFER);
  }
};

bool SameTextAscii(const char* A, const char* B) {
  for (; *A && *B; ++A, ++B) {
    char a = *A >= 'A' && *A <= 'Z' ? static_cast<char>(*A + 32) : *A;
    char b = *B >= 'A' && *B <= 'Z' ? static_cast<char>(*B + 32) : *B;
    if (a != b) return false;
  }
  return *A == *B;
}

gss_OID MechForPackage(const char* Package) {
  if (!Package) return GSS_C_NO_OID;
  if (SameTextAscii(Package, "Negotiate")) return &SpnegoOid;
  if (SameTextAscii(Package, "NTLM")) return &NtlmOid;
  if (SameTextAscii(Package, "Kerberos")) return &Krb5Oid;
  return GSS_C_NO_OID;
}

SECURITY_STATUS MapStatus(OM_uint32 Major) {
  switch (GSS_ROUTINE_ERROR(Major)) {
    case 0:
      return SEC_E_OK;
    case GSS_S_BAD_MECH:
      return SEC_E_SECPKG_NOT_FOUND;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE:
      return SEC_E_TARGET_UNKNOWN;
    case GSS_S_NO_CRED:
    case GSS_S_DEFECTIVE_CREDENTIAL:
    case GSS_S_CREDENTIALS_EXPIRED:
      return SEC_E_NO_CREDENTIALS;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG:
      return SEC_E_INVALID_TOKEN;
    case GSS_S_NO_CONTEXT:
      return SEC_E_INVALID_HANDLE;
    case GSS_S_CONTEXT_EXPIRED:
      return SEC_E_CONTEXT_EXPIRED;
    case GSS_S_UNAUTHORIZED:
      return SEC_E_LOGON_DENIED;
    default:
      return SEC_E_INTERNAL_ERROR;
  }
}

std::string Field(const unsigned char* Text, ULONG Length) {
  return Text ? std::string(reinterpret_cast<const char*>(Text), Length) : std::string();
}

// SPNEGO offers Kerberos only where the caller has a Kerberos ticket; otherwise it would propose
// a mechanism that cannot succeed and fail instead of falling back, so it is limited to NTLMSSP.
void LimitNegotiation(Credential& C) {
  OM_uint32 minor;
  gss_OID_set_desc krb5 = {1, &Krb5Oid};
  gss_cred_id_t ticket = GSS_C_NO_CREDENTIAL;
  OM_uint32 lifetime = 0;
  OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &krb5, GSS_C_INITIATE,
                                     &ticket, nullptr, &lifetime);
  bool haveTicket = !GSS_ERROR(major) && lifetime > 0;
  if (ticket != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &ticket);
  if (haveTicket) return;
  gss_OID_set_desc ntlm = {1, &NtlmOid};
  gss_set_neg_mechs(&minor, C.Cred, &ntlm);
}

SECURITY_STATUS AcquireCredentialsHandleA(char*, char* pszPackage, ULONG fCredentialUse, void*,
                                          void* pAuthData, void*, void*, CredHandle* phCredential,
                                          TimeStamp* ptsExpiry) {
  if (!phCredential) return SEC_E_INVALID_HANDLE;
  gss_OID mech = MechForPackage(pszPackage);
  if (mech == GSS_C_NO_OID) return SEC_E_SECPKG_NOT_FOUND;
  if (fCredentialUse != SECPKG_CRED_OUTBOUND) return SEC_E_UNSUPPORTED_FUNCTION;

  gss_OID_set_desc mechs = {1, mech};
  auto credential = std::make_unique<Credential>();
  credential->Mech = mech;
  OM_uint32 major, minor = 0;
  const auto* identity = static_cast<const SEC_WINNT_AUTH_IDENTITY_A*>(pAuthData);
  if (identity && identity->User && identity->UserLength > 0) {
    std::string user = Field(identity->User, identity->UserLength);
    std::string domain = Field(identity->Domain, identity->DomainLength);
    std::string password = Field(identity->Password, identity->PasswordLength);
    // NTLM names carry the domain in front; Kerberos principals carry the realm behind.
    std::string principal = domain.empty()     ? user
                            : mech == &NtlmOid ? domain + "\\" + user
                                               : user + "@" + domain;
    gss_buffer_desc nameBuffer = {principal.size(), principal.data()};
    Name name;
    major = gss_import_name(&minor, &nameBuffer, GSS_C_NT_USER_NAME, &name.Value);
    if (GSS_ERROR(major)) return SEC_E_NO_CREDENTIALS;
    gss_buffer_desc passwordBuffer = {password.size(), password.data()};
    major =
        gss_acquire_cred_with_password(&minor, name.Value, &passwordBuffer, GSS_C_INDEFINITE,
                                       &mechs, GSS_C_INITIATE, &credential->Cred, nullptr, nullptr);
    // The copies of the password are wiped before they are freed.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
  } else {
    major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                             &credential->Cred, nullptr, nullptr);
  }
  if (GSS_ERROR(major)) {
    SECURITY_STATUS s = MapStatus(major);
    return s == SEC_E_INTERNAL_ERROR ? SEC_E_NO_CREDENTIALS : s;
  }
  if (mech == &SpnegoOid) LimitNegotiation(*credential);
  if (ptsExpiry) *ptsExpiry = TimeStamp{0xFFFFFFFF, 0x7FFFFFFF};
  Credential* raw = credential.release();
  Track(raw);
  phCredential->dwLower = reinterpret_cast<uintptr_t>(raw);
  phCredential->dwUpper = CredMagic;
  return SEC_E_OK;
}

Credential* LookUpCredential(const CredHandle* H) {
  if (!H || H->dwUpper != CredMagic) return nullptr;
  auto* c = reinterpret_cast<Credential*>(H->dwLower);
  return IsLive(c) ? c : nullptr;
}

Context* LookUpContext(const CtxtHandle* H) {
  if (!H || H->dwUpper != CtxtMagic) return nullptr;
  auto* c = reinterpret_cast<Context*>(H->dwLower);
  return IsLive(c) ? c : nullptr;
}

SECURITY_STATUS FreeCredentialsHandle(CredHandle* phCredential) {
  Credential* c = LookUpCredential(phCredential);
  if (!c || !Untrack(c)) return SEC_E_INVALID_HANDLE;
  delete c;
  phCredential->dwLower = phCredential->dwUpper = 0;
  return SEC_E_OK;
}

SecBuffer* FindToken(SecBufferDesc* Desc) {
  if (!Desc || !Desc->pBuffers) return nullptr;
  for (ULONG i = 0; i < Desc->cBuffers; ++i) {
    if ((Desc->pBuffers[i].BufferType & 0xFFF) == SECBUFFER_TOKEN) return &Desc->pBuffers[i];
  }
  return nullptr;
}

OM_uint32 GssFlags(ULONG Req) {
  OM_uint32 f = 0;
  if (Req & ISC_REQ_DELEGATE) f |= GSS_C_DELEG_FLAG;
  if (Req & ISC_REQ_MUTUAL_AUTH) f |= GSS_C_MUTUAL_FLAG;
  if (Req & ISC_REQ_REPLAY_DETECT) f |= GSS_C_REPLAY_FLAG;
  if (Req & ISC_REQ_SEQUENCE_DETECT) f |= GSS_C_SEQUENCE_FLAG;
  if (Req & ISC_REQ_CONFIDENTIALITY) f |= GSS_C_CONF_FLAG;
  if (Req & ISC_REQ_INTEGRITY) f |= GSS_C_INTEG_FLAG;
  return f;
}

SECURITY_STATUS InitializeSecurityContextA(CredHandle* phCredential, CtxtHandle* phContext,
                                           char* pszTargetName, ULONG fContextReq, ULONG, ULONG,
                                           SecBufferDesc* pInput, ULONG, CtxtHandle* phNewContext,
                                           SecBufferDesc* pOutput, ULONG* pfContextAttr,
                                           TimeStamp* ptsExpiry) {
  Credential* credential = LookUpCredential(phCredential);
  if (!credential || !phNewContext) return SEC_E_INVALID_HANDLE;
  Context* context = nullptr;
  std::unique_ptr<Context> fresh;
  if (phContext && (phContext->dwLower || phContext->dwUpper)) {
    context = LookUpContext(phContext);
    if (!context) return SEC_E_INVALID_HANDLE;
  } else {
    fresh = std::make_unique<Context>();
    context = fresh.get();
  }

  Name target;
  if (pszTargetName && *pszTargetName) {
    std::string service = pszTargetName;
    size_t slash = service.find('/');
    if (slash != std::string::npos) service[slash] = '@';
    gss_buffer_desc nameBuffer = {service.size(), service.data()};
    OM_uint32 minor;
    if (GSS_ERROR(gss_import_name(&minor, &nameBuffer, GSS_C_NT_HOSTBASED_SERVICE, &target.Value)))
      return SEC_E_TARGET_UNKNOWN;
  }

  gss_buffer_desc input = GSS_C_EMPTY_BUFFER;
  if (SecBuffer* in = FindToken(pInput)) {
    input.length = in->cbBuffer;
    input.value = in->pvBuffer;
  }
  if (input.length && HasEmptyUnicodeNtlmTarget(input.value, input.length))
    return SEC_E_INVALID_TOKEN;
  Buffer output;
  OM_uint32 minor = 0, retFlags = 0, timeRec = 0;
  OM_uint32 major = gss_init_sec_context(
      &minor, credential->Cred, &context->Ctx, target.Value, credential->Mech,
      GssFlags(fContextReq), GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
      input.length ? &input : GSS_C_NO_BUFFER, nullptr, &output.Value, &retFlags, &timeRec);
  if (GSS_ERROR(major)) return MapStatus(major);

  if (SecBuffer* out = FindToken(pOutput)) {
    if (fContextReq & ISC_REQ_ALLOCATE_MEMORY) {
      out->pvBuffer = nullptr;
      out->cbBuffer = 0;
      if (output.Value.length > 0) {
        out->pvBuffer = std::malloc(output.Value.length);
        if (!out->pvBuffer) return SEC_E_INSUFFICIENT_MEMORY;
        std::memcpy(out->pvBuffer, output.Value.value, output.Value.length);
        out->cbBuffer = static_cast<ULONG>(output.Value.length);
      }
    } else {
      if (output.Value.length > out->cbBuffer || (output.Value.length > 0 && !out->pvBuffer))
        return SEC_E_INSUFFICIENT_MEMORY;
      if (output.Value.length > 0)
        std::memcpy(out->pvBuffer, output.Value.value, output.Value.length);
      out->cbBuffer = static_cast<ULONG>(output.Value.length);
    }
  }
  if (pfContextAttr) *pfContextAttr = fContextReq & ~static_cast<ULONG>(ISC_REQ_ALLOCATE_MEMORY);
  if (ptsExpiry) *ptsExpiry = TimeStamp{timeRec, 0};
  if (fresh) {
    Track(fresh.get());
    phNewContext->dwLower = reinterpret_cast<uintptr_t>(fresh.release());
    phNewContext->dwUpper = CtxtMagic;
  } else if (phNewContext != phContext) {
    *phNewContext = *phContext;
  }
  return (major & GSS_S_CONTINUE_NEEDED) ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
}

SECURITY_STATUS CompleteAuthToken(CtxtHandle* phContext, SecBufferDesc*) {
  // GSSAPI tokens are complete as produced: there is nothing to finish.
  return LookUpContext(phContext) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* phContext) {
  Context* c = LookUpContext(phContext);
  if (!c || !Untrack(c)) return SEC_E_INVALID_HANDLE;
  delete c;
  phContext->dwLower = phContext->dwUpper = 0;
  return SEC_E_OK;
}

SECURITY_STATUS FreeContextBuffer(void* pvContextBuffer) {
  std::free(pvContextBuffer);
  return SEC_E_OK;
}

SecurityFunctionTableA Table = {1,
                                nullptr,
                                nullptr,
                                &AcquireCredentialsHandleA,
                                &FreeCredentialsHandle,
                                nullptr,
                                &InitializeSecurityContextA,
                                nullptr,
                                &CompleteAuthToken,
                                &DeleteSecurityContext,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                &FreeContextBuffer};

}  // namespace

extern "C" __attribute__((visibility("default"))) SecurityFunctionTableA* InitSecurityInterfaceA(
    void) {
  return &Table;
}

}  // namespace kx::sspi
