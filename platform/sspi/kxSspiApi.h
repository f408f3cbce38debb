/* Declarations of the security-package interface that libkxsspi exports: the function table
 * returned by InitSecurityInterfaceA and the types it uses. Handles are pointer-sized; binary
 * compatibility with other implementations of this interface is not a goal. Types and typed
 * constants live in namespace kx; InitSecurityInterfaceA is declared in kx::sspi with C linkage,
 * so its symbol keeps that name. */
#ifndef KX_SSPI_API_H
#define KX_SSPI_API_H

#include <cstdint>

namespace kx {

using SECURITY_STATUS = int32_t;
using ULONG = uint32_t;

/* A handle is two words; both zero means none. */
struct SecHandle {
  uintptr_t dwLower;
  uintptr_t dwUpper;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

struct TimeStamp {
  uint32_t LowPart;
  int32_t HighPart;
};

inline constexpr int SECBUFFER_VERSION = 0;
inline constexpr int SECBUFFER_EMPTY = 0;
inline constexpr int SECBUFFER_DATA = 1;
inline constexpr int SECBUFFER_TOKEN = 2;

struct SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
};

struct SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  SecBuffer* pBuffers;
};

inline constexpr int SEC_WINNT_AUTH_IDENTITY_ANSI = 1;

struct SEC_WINNT_AUTH_IDENTITY_A {
  unsigned char* User;
  ULONG UserLength;
  unsigned char* Domain;
  ULONG DomainLength;
  unsigned char* Password;
  ULONG PasswordLength;
  ULONG Flags;
};

inline constexpr int SECPKG_CRED_INBOUND = 1;
inline constexpr int SECPKG_CRED_OUTBOUND = 2;

inline constexpr int ISC_REQ_DELEGATE = 0x00000001;
inline constexpr int ISC_REQ_MUTUAL_AUTH = 0x00000002;
inline constexpr int ISC_REQ_REPLAY_DETECT = 0x00000004;
inline constexpr int ISC_REQ_SEQUENCE_DETECT = 0x00000008;
inline constexpr int ISC_REQ_CONFIDENTIALITY = 0x00000010;
inline constexpr int ISC_REQ_ALLOCATE_MEMORY = 0x00000100;
inline constexpr int ISC_REQ_CONNECTION = 0x00000800;
inline constexpr int ISC_REQ_INTEGRITY = 0x00010000;

inline constexpr int SECURITY_NATIVE_DREP = 0x00000010;
inline constexpr int SECURITY_NETWORK_DREP = 0x00000000;

/* Statuses. */
inline constexpr SECURITY_STATUS SEC_E_OK = static_cast<SECURITY_STATUS>(0x00000000);
inline constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = static_cast<SECURITY_STATUS>(0x00090312);
inline constexpr SECURITY_STATUS SEC_I_COMPLETE_NEEDED = static_cast<SECURITY_STATUS>(0x00090313);
inline constexpr SECURITY_STATUS SEC_I_COMPLETE_AND_CONTINUE =
    static_cast<SECURITY_STATUS>(0x00090314);
inline constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY =
    static_cast<SECURITY_STATUS>(0x80090300);
inline constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<SECURITY_STATUS>(0x80090301);
inline constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION =
    static_cast<SECURITY_STATUS>(0x80090302);
inline constexpr SECURITY_STATUS SEC_E_TARGET_UNKNOWN = static_cast<SECURITY_STATUS>(0x80090303);
inline constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = static_cast<SECURITY_STATUS>(0x80090304);
inline constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = static_cast<SECURITY_STATUS>(0x80090305);
inline constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<SECURITY_STATUS>(0x80090308);
inline constexpr SECURITY_STATUS SEC_E_LOGON_DENIED = static_cast<SECURITY_STATUS>(0x8009030C);
inline constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = static_cast<SECURITY_STATUS>(0x8009030E);
inline constexpr SECURITY_STATUS SEC_E_CONTEXT_EXPIRED = static_cast<SECURITY_STATUS>(0x80090317);
inline constexpr SECURITY_STATUS SEC_E_WRONG_PRINCIPAL = static_cast<SECURITY_STATUS>(0x80090322);

using ACQUIRE_CREDENTIALS_HANDLE_FN_A = SECURITY_STATUS (*)(
    char* pszPrincipal, char* pszPackage, ULONG fCredentialUse, void* pvLogonId, void* pAuthData,
    void* pGetKeyFn, void* pvGetKeyArgument, CredHandle* phCredential, TimeStamp* ptsExpiry);
using FREE_CREDENTIALS_HANDLE_FN = SECURITY_STATUS (*)(CredHandle* phCredential);
using INITIALIZE_SECURITY_CONTEXT_FN_A = SECURITY_STATUS (*)(
    CredHandle* phCredential, CtxtHandle* phContext, char* pszTargetName, ULONG fContextReq,
    ULONG Reserved1, ULONG TargetDataRep, SecBufferDesc* pInput, ULONG Reserved2,
    CtxtHandle* phNewContext, SecBufferDesc* pOutput, ULONG* pfContextAttr, TimeStamp* ptsExpiry);
using COMPLETE_AUTH_TOKEN_FN = SECURITY_STATUS (*)(CtxtHandle* phContext, SecBufferDesc* pToken);
using DELETE_SECURITY_CONTEXT_FN = SECURITY_STATUS (*)(CtxtHandle* phContext);
using FREE_CONTEXT_BUFFER_FN = SECURITY_STATUS (*)(void* pvContextBuffer);

/* The function table; entries this library does not implement are null. */
struct SecurityFunctionTableA {
  ULONG dwVersion;
  void* EnumerateSecurityPackagesA;
  void* QueryCredentialsAttributesA;
  ACQUIRE_CREDENTIALS_HANDLE_FN_A AcquireCredentialsHandleA;
  FREE_CREDENTIALS_HANDLE_FN FreeCredentialsHandle;
  void* Reserved2;
  INITIALIZE_SECURITY_CONTEXT_FN_A InitializeSecurityContextA;
  void* AcceptSecurityContext;
  COMPLETE_AUTH_TOKEN_FN CompleteAuthToken;
  DELETE_SECURITY_CONTEXT_FN DeleteSecurityContext;
  void* ApplyControlToken;
  void* QueryContextAttributesA;
  void* ImpersonateSecurityContext;
  void* RevertSecurityContext;
  void* MakeSignature;
  void* VerifySignature;
  FREE_CONTEXT_BUFFER_FN FreeContextBuffer;
};

using INIT_SECURITY_INTERFACE_A = SecurityFunctionTableA* (*)(void);

}  // namespace kx

namespace kx::sspi {
extern "C" {

SecurityFunctionTableA* InitSecurityInterfaceA(void);

}  // extern "C"
}  // namespace kx::sspi

#endif
