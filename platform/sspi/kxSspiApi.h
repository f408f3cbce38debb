/* Declarations of the security-package interface that libkxsspi exports: the function table
 * returned by InitSecurityInterfaceA and the types it uses. Handles are pointer-sized; binary
 * compatibility with other implementations of this interface is not a goal. */
#ifndef KX_SSPI_API_H
#define KX_SSPI_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SECURITY_STATUS;
typedef uint32_t ULONG;

/* A handle is two words; both zero means none. */
typedef struct SecHandle {
  uintptr_t dwLower;
  uintptr_t dwUpper;
} SecHandle, CredHandle, CtxtHandle;

typedef struct TimeStamp {
  uint32_t LowPart;
  int32_t HighPart;
} TimeStamp;

#define SECBUFFER_VERSION 0
#define SECBUFFER_EMPTY 0
#define SECBUFFER_DATA 1
#define SECBUFFER_TOKEN 2

typedef struct SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
} SecBuffer;

typedef struct SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  SecBuffer* pBuffers;
} SecBufferDesc;

#define SEC_WINNT_AUTH_IDENTITY_ANSI 1

typedef struct SEC_WINNT_AUTH_IDENTITY_A {
  unsigned char* User;
  ULONG UserLength;
  unsigned char* Domain;
  ULONG DomainLength;
  unsigned char* Password;
  ULONG PasswordLength;
  ULONG Flags;
} SEC_WINNT_AUTH_IDENTITY_A;

#define SECPKG_CRED_INBOUND 1
#define SECPKG_CRED_OUTBOUND 2

#define ISC_REQ_DELEGATE 0x00000001
#define ISC_REQ_MUTUAL_AUTH 0x00000002
#define ISC_REQ_REPLAY_DETECT 0x00000004
#define ISC_REQ_SEQUENCE_DETECT 0x00000008
#define ISC_REQ_CONFIDENTIALITY 0x00000010
#define ISC_REQ_ALLOCATE_MEMORY 0x00000100
#define ISC_REQ_CONNECTION 0x00000800
#define ISC_REQ_INTEGRITY 0x00010000

#define SECURITY_NATIVE_DREP 0x00000010
#define SECURITY_NETWORK_DREP 0x00000000

/* Statuses. */
#define SEC_E_OK ((SECURITY_STATUS)0x00000000)
#define SEC_I_CONTINUE_NEEDED ((SECURITY_STATUS)0x00090312)
#define SEC_I_COMPLETE_NEEDED ((SECURITY_STATUS)0x00090313)
#define SEC_I_COMPLETE_AND_CONTINUE ((SECURITY_STATUS)0x00090314)
#define SEC_E_INSUFFICIENT_MEMORY ((SECURITY_STATUS)0x80090300)
#define SEC_E_INVALID_HANDLE ((SECURITY_STATUS)0x80090301)
#define SEC_E_UNSUPPORTED_FUNCTION ((SECURITY_STATUS)0x80090302)
#define SEC_E_TARGET_UNKNOWN ((SECURITY_STATUS)0x80090303)
#define SEC_E_INTERNAL_ERROR ((SECURITY_STATUS)0x80090304)
#define SEC_E_SECPKG_NOT_FOUND ((SECURITY_STATUS)0x80090305)
#define SEC_E_INVALID_TOKEN ((SECURITY_STATUS)0x80090308)
#define SEC_E_LOGON_DENIED ((SECURITY_STATUS)0x8009030C)
#define SEC_E_NO_CREDENTIALS ((SECURITY_STATUS)0x8009030E)
#define SEC_E_CONTEXT_EXPIRED ((SECURITY_STATUS)0x80090317)
#define SEC_E_WRONG_PRINCIPAL ((SECURITY_STATUS)0x80090322)

typedef SECURITY_STATUS (*ACQUIRE_CREDENTIALS_HANDLE_FN_A)(char* pszPrincipal, char* pszPackage,
    ULONG fCredentialUse, void* pvLogonId, void* pAuthData, void* pGetKeyFn, void* pvGetKeyArgument,
    CredHandle* phCredential, TimeStamp* ptsExpiry);
typedef SECURITY_STATUS (*FREE_CREDENTIALS_HANDLE_FN)(CredHandle* phCredential);
typedef SECURITY_STATUS (*INITIALIZE_SECURITY_CONTEXT_FN_A)(CredHandle* phCredential,
    CtxtHandle* phContext, char* pszTargetName, ULONG fContextReq, ULONG Reserved1,
    ULONG TargetDataRep, SecBufferDesc* pInput, ULONG Reserved2, CtxtHandle* phNewContext,
    SecBufferDesc* pOutput, ULONG* pfContextAttr, TimeStamp* ptsExpiry);
typedef SECURITY_STATUS (*COMPLETE_AUTH_TOKEN_FN)(CtxtHandle* phContext, SecBufferDesc* pToken);
typedef SECURITY_STATUS (*DELETE_SECURITY_CONTEXT_FN)(CtxtHandle* phContext);
typedef SECURITY_STATUS (*FREE_CONTEXT_BUFFER_FN)(void* pvContextBuffer);

/* The function table; entries this library does not implement are null. */
typedef struct SecurityFunctionTableA {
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
} SecurityFunctionTableA;

typedef SecurityFunctionTableA* (*INIT_SECURITY_INTERFACE_A)(void);

SecurityFunctionTableA* InitSecurityInterfaceA(void);

#ifdef __cplusplus
}
#endif

#endif
