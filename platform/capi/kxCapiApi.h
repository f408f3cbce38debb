/*
 * kxCapiApi.h: declarations of the crypto provider library libkxcapi.so.
 *
 * The library offers the CryptoAPI-style functions that the binding unit kxCryptAPI loads at run
 * time and binds by name: provider contexts, hashes, RSA signatures, symmetric keys, random bytes,
 * certificate contexts, name decoding, PKCS #12 import and chain building, all over OpenSSL 3.
 * This header is plain C (no OpenSSL types) so that a caller can include it without linking the
 * library. Handles are pointer-sized; the structures declare the members callers read.
 *
 * Conventions, as CryptoAPI has them:
 *  - BOOL functions return nonzero on success. On failure the reason is the thread's last-error
 *    value, read with KxCapiGetLastError(); KxCapiGetErrorText() gives the text for a code.
 *  - Variable-size results follow the size-query rule: with a null output buffer the function
 *    stores the size needed in *pcbData (or returns it) and succeeds; with a buffer that is too
 *    small it stores the size needed, sets ERROR_MORE_DATA and fails.
 *  - Byte strings are UTF-8; wide strings (WCHAR) are UTF-16 in native byte order.
 *  - Structures returned by CryptDecodeObject, CertGetCertificateContextProperty and
 *    CertGetEnhancedKeyUsage are laid out in the caller's buffer, their pointers pointing into it.
 */
#ifndef KX_CAPI_API_H
#define KX_CAPI_API_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(KXCAPI_BUILDING)
#define KXCAPI_API __attribute__((visibility("default")))
#else
#define KXCAPI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Base types (shared with the other platform headers under the same guard) ---- */
#ifndef KX_WIN_BASE_TYPES
#define KX_WIN_BASE_TYPES
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef char16_t WCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef uintptr_t ULONG_PTR;
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint32_t ALG_ID;
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;
typedef void* HCERTSTORE;
typedef void* HCERTCHAINENGINE;

/* ---- Encodings, providers and context flags ---- */
#define X509_ASN_ENCODING 0x00000001u
#define PKCS_7_ASN_ENCODING 0x00010000u

#define PROV_RSA_FULL 1u
#define PROV_RSA_AES 24u
#define MS_DEF_PROV_A "Microsoft Base Cryptographic Provider v1.0"
#define MS_ENH_RSA_AES_PROV_A "Microsoft Enhanced RSA and AES Cryptographic Provider"

#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CRYPT_NEWKEYSET 0x00000008u
#define CRYPT_DELETEKEYSET 0x00000010u
#define CRYPT_MACHINE_KEYSET 0x00000020u
#define CRYPT_SILENT 0x00000040u

/* ---- Algorithm identifiers ---- */
#define CALG_MD2 0x00008001u
#define CALG_MD5 0x00008003u
#define CALG_SHA1 0x00008004u
#define CALG_SHA_256 0x0000800Cu
#define CALG_SHA_384 0x0000800Du
#define CALG_SHA_512 0x0000800Eu
#define CALG_RSA_SIGN 0x00002400u
#define CALG_RSA_KEYX 0x0000A400u
#define CALG_AES_128 0x0000660Eu
#define CALG_AES_192 0x0000660Fu
#define CALG_AES_256 0x00006610u
#define CALG_AES 0x00006611u

/* ---- Hash parameters ---- */
#define HP_ALGID 0x0001u
#define HP_HASHVAL 0x0002u
#define HP_HASHSIZE 0x0004u

/* ---- Keys ---- */
#define AT_KEYEXCHANGE 1u
#define AT_SIGNATURE 2u

#define CRYPT_EXPORTABLE 0x00000001u
#define CRYPT_USER_PROTECTED 0x00000002u
#define CRYPT_OAEP 0x00000040u    /* CryptEncrypt/CryptDecrypt with RSA: OAEP (SHA-1) padding */
#define CRYPT_NOHASHOID 0x00000001u /* CryptSignHash/CryptVerifySignature: no DigestInfo */

#define KP_IV 1u
#define KP_PADDING 3u
#define KP_MODE 4u
#define KP_ALGID 7u
#define KP_BLOCKLEN 8u
#define KP_KEYLEN 9u

#define PKCS5_PADDING 1u

#define CRYPT_MODE_CBC 1u
#define CRYPT_MODE_ECB 2u
#define CRYPT_MODE_OFB 3u
#define CRYPT_MODE_CFB 4u /* 8-bit feedback */
#define CRYPT_MODE_CTS 5u /* not supported: CryptSetKeyParam fails with NTE_BAD_DATA */

#define SIMPLEBLOB 0x1u
#define CUR_BLOB_VERSION 2u

/* Header of a key blob; a SIMPLEBLOB continues with the ALG_ID of the exchange key and the
   session key encrypted under it (RSA PKCS #1 v1.5, least significant byte first). */
typedef struct _BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
} BLOBHEADER;

/* ---- Blobs ---- */
typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} CRYPT_DATA_BLOB, *PCRYPT_DATA_BLOB, CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB, CERT_NAME_BLOB,
    *PCERT_NAME_BLOB, CRYPT_OBJID_BLOB, *PCRYPT_OBJID_BLOB, CERT_RDN_VALUE_BLOB,
    *PCERT_RDN_VALUE_BLOB;

typedef struct _CRYPT_BIT_BLOB {
  DWORD cbData;
  BYTE* pbData;
  DWORD cUnusedBits;
} CRYPT_BIT_BLOB, *PCRYPT_BIT_BLOB;

/* 100-nanosecond intervals since 1 January 1601, UTC. */
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

/* ---- Certificates ---- */
typedef struct _CRYPT_ALGORITHM_IDENTIFIER {
  LPSTR pszObjId;              /* dotted OID */
  CRYPT_OBJID_BLOB Parameters; /* DER of the parameters; empty when absent */
} CRYPT_ALGORITHM_IDENTIFIER, *PCRYPT_ALGORITHM_IDENTIFIER;

typedef struct _CERT_PUBLIC_KEY_INFO {
  CRYPT_ALGORITHM_IDENTIFIER Algorithm;
  CRYPT_BIT_BLOB PublicKey; /* the subjectPublicKey bits */
} CERT_PUBLIC_KEY_INFO, *PCERT_PUBLIC_KEY_INFO;

typedef struct _CERT_EXTENSION {
  LPSTR pszObjId;
  BOOL fCritical;
  CRYPT_OBJID_BLOB Value; /* DER of the extension value (the OCTET STRING's content) */
} CERT_EXTENSION, *PCERT_EXTENSION;

typedef struct _CERT_INFO {
  DWORD dwVersion;                 /* 0 = v1, 1 = v2, 2 = v3 */
  CRYPT_INTEGER_BLOB SerialNumber; /* least significant byte first, as encoded otherwise */
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer; /* DER of the name */
  FILETIME NotBefore;
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;
  CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
  CRYPT_BIT_BLOB IssuerUniqueId;
  CRYPT_BIT_BLOB SubjectUniqueId;
  DWORD cExtension;
  PCERT_EXTENSION rgExtension;
} CERT_INFO, *PCERT_INFO;

/* A reference-counted certificate context (CertDuplicateCertificateContext /
   CertFreeCertificateContext). hCertStore is the store it belongs to, or null. */
typedef struct _CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

/* Certificate context properties */
#define CERT_KEY_PROV_INFO_PROP_ID 2u  /* CRYPT_KEY_PROV_INFO */
#define CERT_SHA1_HASH_PROP_ID 3u      /* 20 bytes */
#define CERT_HASH_PROP_ID CERT_SHA1_HASH_PROP_ID
#define CERT_MD5_HASH_PROP_ID 4u       /* 16 bytes */
#define CERT_KEY_SPEC_PROP_ID 6u       /* DWORD */
#define CERT_FRIENDLY_NAME_PROP_ID 11u /* UTF-16 text with its terminator */

typedef struct _CRYPT_KEY_PROV_INFO {
  LPWSTR pwszContainerName;
  LPWSTR pwszProvName;
  DWORD dwProvType;
  DWORD dwFlags;
  DWORD cProvParam;
  void* rgProvParam;
  DWORD dwKeySpec;
} CRYPT_KEY_PROV_INFO, *PCRYPT_KEY_PROV_INFO;

/* ---- Decoded structures (CryptDecodeObject) ----
   X509_NAME is also the name of an OpenSSL type: code that includes OpenSSL's headers too
   includes them first and then drops this macro (#undef X509_NAME). */
#define X509_NAME ((LPCSTR)(uintptr_t)7)             /* CERT_NAME_INFO */
#define X509_ALTERNATE_NAME ((LPCSTR)(uintptr_t)12)  /* CERT_ALT_NAME_INFO */
#define X509_OCTET_STRING ((LPCSTR)(uintptr_t)25)    /* CRYPT_DATA_BLOB */
#define X509_ENHANCED_KEY_USAGE ((LPCSTR)(uintptr_t)36) /* CERT_ENHKEY_USAGE */

#define szOID_RSA_RSA "1.2.840.113549.1.1.1"
#define szOID_RSA_emailAddr "1.2.840.113549.1.9.1"
#define szOID_COMMON_NAME "2.5.4.3"
#define szOID_SUBJECT_KEY_IDENTIFIER "2.5.29.14"  /* decodes to CRYPT_DATA_BLOB */
#define szOID_SUBJECT_ALT_NAME2 "2.5.29.17"       /* decodes to CERT_ALT_NAME_INFO */
#define szOID_ISSUER_ALT_NAME2 "2.5.29.18"        /* decodes to CERT_ALT_NAME_INFO */
#define szOID_ENHANCED_KEY_USAGE "2.5.29.37"      /* decodes to CERT_ENHKEY_USAGE */

/* Value types of a name attribute. 8-bit string types keep their bytes; UTF8String and
   BMPString values are given as UTF-16 (WCHAR) units, UniversalString as 32-bit units. Every
   value is followed by two zero bytes that cbData does not count. */
#define CERT_RDN_ANY_TYPE 0u
#define CERT_RDN_ENCODED_BLOB 1u
#define CERT_RDN_OCTET_STRING 2u
#define CERT_RDN_NUMERIC_STRING 3u
#define CERT_RDN_PRINTABLE_STRING 4u
#define CERT_RDN_TELETEX_STRING 5u
#define CERT_RDN_VIDEOTEX_STRING 6u
#define CERT_RDN_IA5_STRING 7u
#define CERT_RDN_GRAPHIC_STRING 8u
#define CERT_RDN_VISIBLE_STRING 9u
#define CERT_RDN_GENERAL_STRING 10u
#define CERT_RDN_UNIVERSAL_STRING 11u
#define CERT_RDN_BMP_STRING 12u
#define CERT_RDN_UTF8_STRING 13u

typedef struct _CERT_RDN_ATTR {
  LPSTR pszObjId;
  DWORD dwValueType;
  CERT_RDN_VALUE_BLOB Value;
} CERT_RDN_ATTR, *PCERT_RDN_ATTR;

typedef struct _CERT_RDN {
  DWORD cRDNAttr;
  PCERT_RDN_ATTR rgRDNAttr;
} CERT_RDN, *PCERT_RDN;

typedef struct _CERT_NAME_INFO {
  DWORD cRDN;
  PCERT_RDN rgRDN; /* in encoded order */
} CERT_NAME_INFO, *PCERT_NAME_INFO;

#define CERT_ALT_NAME_OTHER_NAME 1u
#define CERT_ALT_NAME_RFC822_NAME 2u
#define CERT_ALT_NAME_DNS_NAME 3u
#define CERT_ALT_NAME_X400_ADDRESS 4u /* no member: the union is left zero */
#define CERT_ALT_NAME_DIRECTORY_NAME 5u
#define CERT_ALT_NAME_EDI_PARTY_NAME 6u /* no member: the union is left zero */
#define CERT_ALT_NAME_URL 7u
#define CERT_ALT_NAME_IP_ADDRESS 8u
#define CERT_ALT_NAME_REGISTERED_ID 9u

typedef struct _CERT_OTHER_NAME {
  LPSTR pszObjId;
  CRYPT_OBJID_BLOB Value; /* DER of the value */
} CERT_OTHER_NAME, *PCERT_OTHER_NAME;

typedef struct _CERT_ALT_NAME_ENTRY {
  DWORD dwAltNameChoice;
  union {
    PCERT_OTHER_NAME pOtherName;
    LPWSTR pwszRfc822Name;
    LPWSTR pwszDNSName;
    CERT_NAME_BLOB DirectoryName;
    LPWSTR pwszURL;
    CRYPT_DATA_BLOB IPAddress;
    LPSTR pszRegisteredID;
  } u;
} CERT_ALT_NAME_ENTRY, *PCERT_ALT_NAME_ENTRY;

typedef struct _CERT_ALT_NAME_INFO {
  DWORD cAltEntry;
  PCERT_ALT_NAME_ENTRY rgAltEntry;
} CERT_ALT_NAME_INFO, *PCERT_ALT_NAME_INFO;

typedef struct _CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  LPSTR* rgpszUsageIdentifier;
} CERT_ENHKEY_USAGE, *PCERT_ENHKEY_USAGE, CERT_USAGE_IDENTIFIERS;

#define CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG 0x2u
#define CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG 0x4u

/* ---- OID information (CryptFindOIDInfo) ---- */
#define CRYPT_OID_INFO_OID_KEY 1u
#define CRYPT_OID_INFO_NAME_KEY 2u
#define CRYPT_OID_INFO_ALGID_KEY 3u

#define CRYPT_HASH_ALG_OID_GROUP_ID 1u
#define CRYPT_ENCRYPT_ALG_OID_GROUP_ID 2u
#define CRYPT_PUBKEY_ALG_OID_GROUP_ID 3u
#define CRYPT_SIGN_ALG_OID_GROUP_ID 4u
#define CRYPT_RDN_ATTR_OID_GROUP_ID 5u
#define CRYPT_EXT_OR_ATTR_OID_GROUP_ID 6u
#define CRYPT_ENHKEY_USAGE_OID_GROUP_ID 7u

/* Entries live as long as the process; callers never free them. */
typedef struct _CRYPT_OID_INFO {
  DWORD cbSize;
  LPCSTR pszOID;
  LPCWSTR pwszName;
  DWORD dwGroupId;
  union {
    DWORD dwValue;
    ALG_ID Algid;
    DWORD dwLength;
  } u;
  CRYPT_DATA_BLOB ExtraInfo;
} CRYPT_OID_INFO, *PCRYPT_OID_INFO;
typedef const CRYPT_OID_INFO* PCCRYPT_OID_INFO;

/* ---- Names (CertNameToStrW, CertGetNameStringW) ---- */
#define CERT_SIMPLE_NAME_STR 1u
#define CERT_OID_NAME_STR 2u
#define CERT_X500_NAME_STR 3u
#define CERT_NAME_STR_SEMICOLON_FLAG 0x40000000u
#define CERT_NAME_STR_NO_PLUS_FLAG 0x20000000u
#define CERT_NAME_STR_NO_QUOTING_FLAG 0x10000000u
#define CERT_NAME_STR_CRLF_FLAG 0x08000000u
#define CERT_NAME_STR_COMMA_FLAG 0x04000000u
#define CERT_NAME_STR_REVERSE_FLAG 0x02000000u

#define CERT_NAME_EMAIL_TYPE 1u
#define CERT_NAME_RDN_TYPE 2u  /* pvTypePara: DWORD* with the CertNameToStrW string type */
#define CERT_NAME_ATTR_TYPE 3u /* pvTypePara: the attribute's OID (LPCSTR) */
#define CERT_NAME_SIMPLE_DISPLAY_TYPE 4u
#define CERT_NAME_FRIENDLY_DISPLAY_TYPE 5u
#define CERT_NAME_DNS_TYPE 6u
#define CERT_NAME_URL_TYPE 7u
#define CERT_NAME_UPN_TYPE 8u
#define CERT_NAME_ISSUER_FLAG 0x1u

/* ---- PKCS #12 import and private keys ---- */
#define CRYPT_USER_KEYSET 0x00001000u
#define PKCS12_NO_PERSIST_KEY 0x00008000u

#define CRYPT_ACQUIRE_CACHE_FLAG 0x00000001u /* the context keeps the provider: do not release */
#define CRYPT_ACQUIRE_USE_PROV_INFO_FLAG 0x00000002u
#define CRYPT_ACQUIRE_COMPARE_KEY_FLAG 0x00000004u
#define CRYPT_ACQUIRE_SILENT_FLAG 0x00000040u

/* ---- Stores ---- */
#define CERT_SYSTEM_STORE_CURRENT_USER 0x00010000u
#define CERT_SYSTEM_STORE_LOCAL_MACHINE 0x00020000u
#define CERT_CLOSE_STORE_FORCE_FLAG 0x1u
#define CERT_CLOSE_STORE_CHECK_FLAG 0x2u

/* ---- Chains ---- */
#define CERT_CHAIN_CACHE_END_CERT 0x00000001u
#define CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL 0x00000004u
#define CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE 0x00000100u
#define CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT 0x08000000u
#define CERT_CHAIN_REVOCATION_CHECK_END_CERT 0x10000000u
#define CERT_CHAIN_REVOCATION_CHECK_CHAIN 0x20000000u
#define CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT 0x40000000u
#define CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY 0x80000000u

/* Trust error status bits */
#define CERT_TRUST_NO_ERROR 0x00000000u
#define CERT_TRUST_IS_NOT_TIME_VALID 0x00000001u
#define CERT_TRUST_IS_REVOKED 0x00000004u
#define CERT_TRUST_IS_NOT_SIGNATURE_VALID 0x00000008u
#define CERT_TRUST_IS_NOT_VALID_FOR_USAGE 0x00000010u
#define CERT_TRUST_IS_UNTRUSTED_ROOT 0x00000020u
#define CERT_TRUST_REVOCATION_STATUS_UNKNOWN 0x00000040u
#define CERT_TRUST_IS_CYCLIC 0x00000080u
#define CERT_TRUST_INVALID_EXTENSION 0x00000100u
#define CERT_TRUST_INVALID_POLICY_CONSTRAINTS 0x00000200u
#define CERT_TRUST_INVALID_BASIC_CONSTRAINTS 0x00000400u
#define CERT_TRUST_INVALID_NAME_CONSTRAINTS 0x00000800u
#define CERT_TRUST_IS_OFFLINE_REVOCATION 0x01000000u
#define CERT_TRUST_IS_PARTIAL_CHAIN 0x00010000u

/* Trust info status bits */
#define CERT_TRUST_HAS_EXACT_MATCH_ISSUER 0x00000001u
#define CERT_TRUST_HAS_KEY_MATCH_ISSUER 0x00000002u
#define CERT_TRUST_HAS_NAME_MATCH_ISSUER 0x00000004u
#define CERT_TRUST_IS_SELF_SIGNED 0x00000008u
#define CERT_TRUST_HAS_PREFERRED_ISSUER 0x00000100u

typedef struct _CERT_TRUST_STATUS {
  DWORD dwErrorStatus;
  DWORD dwInfoStatus;
} CERT_TRUST_STATUS, *PCERT_TRUST_STATUS;

typedef struct _CERT_CHAIN_ELEMENT {
  DWORD cbSize;
  PCCERT_CONTEXT pCertContext;
  CERT_TRUST_STATUS TrustStatus;
} CERT_CHAIN_ELEMENT, *PCERT_CHAIN_ELEMENT;

/* Elements from the end certificate (index 0) to the root. */
typedef struct _CERT_SIMPLE_CHAIN {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cElement;
  PCERT_CHAIN_ELEMENT* rgpElement;
} CERT_SIMPLE_CHAIN, *PCERT_SIMPLE_CHAIN;

typedef struct _CERT_CHAIN_CONTEXT {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cChain;
  PCERT_SIMPLE_CHAIN* rgpChain;
} CERT_CHAIN_CONTEXT, *PCERT_CHAIN_CONTEXT;
typedef const CERT_CHAIN_CONTEXT* PCCERT_CHAIN_CONTEXT;

#define USAGE_MATCH_TYPE_AND 0u
#define USAGE_MATCH_TYPE_OR 1u

typedef struct _CERT_USAGE_MATCH {
  DWORD dwType;
  CERT_ENHKEY_USAGE Usage; /* no identifiers: any usage */
} CERT_USAGE_MATCH, *PCERT_USAGE_MATCH;

/* cbSize is sizeof(CERT_CHAIN_PARA). */
typedef struct _CERT_CHAIN_PARA {
  DWORD cbSize;
  CERT_USAGE_MATCH RequestedUsage;
} CERT_CHAIN_PARA, *PCERT_CHAIN_PARA;

/* ---- Error codes set as the last error (signed as ErrorCode: 0x8009xxxx are negative) ---- */
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_DATA 13u
#define ERROR_INVALID_PASSWORD 86u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_CALL_NOT_IMPLEMENTED 120u
#define ERROR_MORE_DATA 234u
#define E_INVALIDARG 0x80070057u
#define NTE_BAD_UID 0x80090001u
#define NTE_BAD_HASH 0x80090002u
#define NTE_BAD_KEY 0x80090003u
#define NTE_BAD_LEN 0x80090004u
#define NTE_BAD_DATA 0x80090005u
#define NTE_BAD_SIGNATURE 0x80090006u
#define NTE_BAD_VER 0x80090007u
#define NTE_BAD_ALGID 0x80090008u
#define NTE_BAD_FLAGS 0x80090009u
#define NTE_BAD_TYPE 0x8009000Au
#define NTE_BAD_KEY_STATE 0x8009000Bu
#define NTE_BAD_HASH_STATE 0x8009000Cu
#define NTE_NO_KEY 0x8009000Du
#define NTE_NO_MEMORY 0x8009000Eu
#define NTE_EXISTS 0x8009000Fu
#define NTE_BAD_PUBLIC_KEY 0x80090015u
#define NTE_BAD_KEYSET 0x80090016u
#define NTE_PROV_TYPE_NOT_DEF 0x80090017u
#define NTE_KEYSET_NOT_DEF 0x80090019u
#define NTE_PROV_TYPE_NO_MATCH 0x8009001Bu
#define NTE_FAIL 0x80090020u
#define CRYPT_E_BAD_ENCODE 0x80092002u
#define CRYPT_E_NOT_FOUND 0x80092004u
#define CRYPT_E_NO_KEY_PROPERTY 0x8009200Bu
#define CRYPT_E_ASN1_CORRUPT 0x80093103u
#define CRYPT_E_ASN1_BADTAG 0x8009310Bu

/* ---- Provider contexts, random bytes ---- */
KXCAPI_API BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                     DWORD dwProvType, DWORD dwFlags);
KXCAPI_API BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
KXCAPI_API BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);

/* ---- Hashes and signatures (signatures least significant byte first) ---- */
KXCAPI_API BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                HCRYPTHASH* phHash);
KXCAPI_API BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                              DWORD dwFlags);
KXCAPI_API BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                                  DWORD dwFlags);
KXCAPI_API BOOL CryptDestroyHash(HCRYPTHASH hHash);
KXCAPI_API BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription,
                               DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen);
KXCAPI_API BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                                      HCRYPTKEY hPubKey, LPCSTR szDescription, DWORD dwFlags);

/* ---- Keys ---- */
KXCAPI_API BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey);
/* RSA (AT_KEYEXCHANGE, AT_SIGNATURE, CALG_RSA_*; bit length in the upper 16 bits of dwFlags,
   1024 when 0) and AES (CALG_AES_128/192/256). A verify-only context gets the process's RSA key
   of that kind and length, generated once. */
KXCAPI_API BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
/* SIMPLEBLOB under an RSA key of the context that holds its private part. */
KXCAPI_API BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                               HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey);
KXCAPI_API BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
KXCAPI_API BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                                 DWORD dwFlags);
/* AES: in place; without Final the length must be a whole number of blocks and no padding is
   added; with Final PKCS #5 padding is added and the key's chaining state starts anew.
   RSA: PKCS #1 v1.5 (or OAEP with CRYPT_OAEP) with the public key, result least significant
   byte first. */
KXCAPI_API BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                             BYTE* pbData, DWORD* pdwDataLen, DWORD dwBufLen);
/* AES only (the reverse of CryptEncrypt); RSA keys fail with NTE_BAD_KEY. */
KXCAPI_API BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                             BYTE* pbData, DWORD* pdwDataLen);
KXCAPI_API BOOL CryptDestroyKey(HCRYPTKEY hKey);
KXCAPI_API BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags,
                                                  void* pvParameters, HCRYPTPROV* phCryptProv,
                                                  DWORD* pdwKeySpec, BOOL* pfCallerFreeProv);
KXCAPI_API BOOL CryptImportPublicKeyInfoEx(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType,
                                           PCERT_PUBLIC_KEY_INFO pInfo, ALG_ID aiKeyAlg,
                                           DWORD dwFlags, void* pvAuxInfo, HCRYPTKEY* phKey);

/* ---- Certificate contexts ---- */
KXCAPI_API PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                       const BYTE* pbCertEncoded,
                                                       DWORD cbCertEncoded);
KXCAPI_API PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext);
KXCAPI_API BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
KXCAPI_API BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                                  void* pvData, DWORD* pcbData);
KXCAPI_API PCERT_EXTENSION CertFindExtension(LPCSTR pszObjId, DWORD cExtensions,
                                             CERT_EXTENSION rgExtensions[]);
KXCAPI_API BOOL CryptDecodeObject(DWORD dwCertEncodingType, LPCSTR lpszStructType,
                                  const BYTE* pbEncoded, DWORD cbEncoded, DWORD dwFlags,
                                  void* pvStructInfo, DWORD* pcbStructInfo);
KXCAPI_API PCCRYPT_OID_INFO CryptFindOIDInfo(DWORD dwKeyType, void* pvKey, DWORD dwGroupId);
/* No enhanced key usage extension: succeeds with no identifiers and last error
   CRYPT_E_NOT_FOUND (good for every usage). */
KXCAPI_API BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT pCertContext, DWORD dwFlags,
                                        PCERT_ENHKEY_USAGE pUsage, DWORD* pcbUsage);
KXCAPI_API DWORD CertGetPublicKeyLength(DWORD dwCertEncodingType,
                                        PCERT_PUBLIC_KEY_INFO pPublicKey);
/* Returns the characters written with the terminator (at least 1), or the size needed when psz
   is null or csz 0. The X.500 form lists the names in encoded order unless reversed. */
KXCAPI_API DWORD CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType,
                                LPWSTR psz, DWORD csz);
KXCAPI_API DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags,
                                    void* pvTypePara, LPWSTR pszNameString, DWORD cchNameString);

/* ---- Stores ---- */
/* A memory store with the file's certificates: the one with the private key first, then the
   others in file order. A null password and an empty one are different PKCS #12 passwords.
   Wrong password: ERROR_INVALID_PASSWORD; data that is no PKCS #12: CRYPT_E_BAD_ENCODE. */
KXCAPI_API HCERTSTORE PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                         DWORD dwFlags);
/* Releases pPrevCertContext and returns a new reference to the next certificate, or null with
   CRYPT_E_NOT_FOUND at the end. */
KXCAPI_API PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                      PCCERT_CONTEXT pPrevCertContext);
/* The store stays alive while certificate contexts of it are referenced. */
KXCAPI_API BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);
/* hChainEngine must be null (the default engine: the system trust store). hAdditionalStore adds
   untrusted certificates. No network access: revocation checks report
   CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION. */
KXCAPI_API BOOL CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext,
                                        LPFILETIME pTime, HCERTSTORE hAdditionalStore,
                                        PCERT_CHAIN_PARA pChainPara, DWORD dwFlags,
                                        void* pvReserved, PCCERT_CHAIN_CONTEXT* ppChainContext);
KXCAPI_API void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext);

/* ---- Library functions of our own ---- */
/* The calling thread's last-error value, as set by the functions above. */
KXCAPI_API DWORD KxCapiGetLastError(void);
KXCAPI_API void KxCapiSetLastError(DWORD dwErrCode);
/* Copies the message text for an error code of this library into the buffer (UTF-8, with its
   terminator; the text ends with ".\r\n" as a system message table's texts do) and returns its
   length without the terminator (with a null buffer: the length it needs, less the terminator);
   0 when the code has no text. A buffer that is too small gets the text cut at a character
   boundary. */
KXCAPI_API DWORD KxCapiGetErrorText(DWORD dwCode, char* pszBuffer, DWORD cchBuffer);
/* A new reference to a certificate context of this process whose SHA-1 thumbprint is the given
   20 bytes (one with a private key when there are several), or null with CRYPT_E_NOT_FOUND. */
KXCAPI_API PCCERT_CONTEXT KxCapiFindCertificateByThumbprint(const BYTE* pbSha1, DWORD cbSha1);

/* ---- Function-pointer types for binding by name ---- */
typedef BOOL (*PFN_CryptAcquireContextA)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
typedef BOOL (*PFN_CryptReleaseContext)(HCRYPTPROV, DWORD);
typedef BOOL (*PFN_CryptGenRandom)(HCRYPTPROV, DWORD, BYTE*);
typedef BOOL (*PFN_CryptCreateHash)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*);
typedef BOOL (*PFN_CryptHashData)(HCRYPTHASH, const BYTE*, DWORD, DWORD);
typedef BOOL (*PFN_CryptGetHashParam)(HCRYPTHASH, DWORD, BYTE*, DWORD*, DWORD);
typedef BOOL (*PFN_CryptDestroyHash)(HCRYPTHASH);
typedef BOOL (*PFN_CryptSignHashA)(HCRYPTHASH, DWORD, LPCSTR, DWORD, BYTE*, DWORD*);
typedef BOOL (*PFN_CryptVerifySignatureA)(HCRYPTHASH, const BYTE*, DWORD, HCRYPTKEY, LPCSTR,
                                          DWORD);
typedef BOOL (*PFN_CryptGetUserKey)(HCRYPTPROV, DWORD, HCRYPTKEY*);
typedef BOOL (*PFN_CryptGenKey)(HCRYPTPROV, ALG_ID, DWORD, HCRYPTKEY*);
typedef BOOL (*PFN_CryptImportKey)(HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*);
typedef BOOL (*PFN_CryptSetKeyParam)(HCRYPTKEY, DWORD, const BYTE*, DWORD);
typedef BOOL (*PFN_CryptGetKeyParam)(HCRYPTKEY, DWORD, BYTE*, DWORD*, DWORD);
typedef BOOL (*PFN_CryptEncrypt)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD);
typedef BOOL (*PFN_CryptDecrypt)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*);
typedef BOOL (*PFN_CryptDestroyKey)(HCRYPTKEY);
typedef BOOL (*PFN_CryptAcquireCertificatePrivateKey)(PCCERT_CONTEXT, DWORD, void*, HCRYPTPROV*,
                                                      DWORD*, BOOL*);
typedef BOOL (*PFN_CryptImportPublicKeyInfoEx)(HCRYPTPROV, DWORD, PCERT_PUBLIC_KEY_INFO, ALG_ID,
                                               DWORD, void*, HCRYPTKEY*);
typedef PCCERT_CONTEXT (*PFN_CertCreateCertificateContext)(DWORD, const BYTE*, DWORD);
typedef PCCERT_CONTEXT (*PFN_CertDuplicateCertificateContext)(PCCERT_CONTEXT);
typedef BOOL (*PFN_CertFreeCertificateContext)(PCCERT_CONTEXT);
typedef BOOL (*PFN_CertGetCertificateContextProperty)(PCCERT_CONTEXT, DWORD, void*, DWORD*);
typedef PCERT_EXTENSION (*PFN_CertFindExtension)(LPCSTR, DWORD, CERT_EXTENSION*);
typedef BOOL (*PFN_CryptDecodeObject)(DWORD, LPCSTR, const BYTE*, DWORD, DWORD, void*, DWORD*);
typedef PCCRYPT_OID_INFO (*PFN_CryptFindOIDInfo)(DWORD, void*, DWORD);
typedef BOOL (*PFN_CertGetEnhancedKeyUsage)(PCCERT_CONTEXT, DWORD, PCERT_ENHKEY_USAGE, DWORD*);
typedef DWORD (*PFN_CertGetPublicKeyLength)(DWORD, PCERT_PUBLIC_KEY_INFO);
typedef DWORD (*PFN_CertNameToStrW)(DWORD, PCERT_NAME_BLOB, DWORD, LPWSTR, DWORD);
typedef DWORD (*PFN_CertGetNameStringW)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);
typedef HCERTSTORE (*PFN_PFXImportCertStore)(CRYPT_DATA_BLOB*, LPCWSTR, DWORD);
typedef PCCERT_CONTEXT (*PFN_CertEnumCertificatesInStore)(HCERTSTORE, PCCERT_CONTEXT);
typedef BOOL (*PFN_CertCloseStore)(HCERTSTORE, DWORD);
typedef BOOL (*PFN_CertGetCertificateChain)(HCERTCHAINENGINE, PCCERT_CONTEXT, LPFILETIME,
                                            HCERTSTORE, PCERT_CHAIN_PARA, DWORD, void*,
                                            PCCERT_CHAIN_CONTEXT*);
typedef void (*PFN_CertFreeCertificateChain)(PCCERT_CHAIN_CONTEXT);
typedef DWORD (*PFN_KxCapiGetLastError)(void);
typedef void (*PFN_KxCapiSetLastError)(DWORD);
typedef DWORD (*PFN_KxCapiGetErrorText)(DWORD, char*, DWORD);
typedef PCCERT_CONTEXT (*PFN_KxCapiFindCertificateByThumbprint)(const BYTE*, DWORD);

/* Every exported function with the CryptoAPI library that has it (advapi32 or
   crypt32; both are libkxcapi.so here): X(name, library). */
#define KX_CAPI_FUNCTIONS(X)                                                                     \
  X(CryptAcquireContextA, advapi32) X(CryptReleaseContext, advapi32) X(CryptGenRandom, advapi32) \
  X(CryptCreateHash, advapi32) X(CryptHashData, advapi32) X(CryptGetHashParam, advapi32)         \
  X(CryptDestroyHash, advapi32) X(CryptSignHashA, advapi32) X(CryptVerifySignatureA, advapi32)   \
  X(CryptGetUserKey, advapi32) X(CryptGenKey, advapi32) X(CryptImportKey, advapi32)              \
  X(CryptSetKeyParam, advapi32) X(CryptGetKeyParam, advapi32) X(CryptEncrypt, advapi32)          \
  X(CryptDecrypt, advapi32) X(CryptDestroyKey, advapi32)                                         \
  X(CryptAcquireCertificatePrivateKey, crypt32) X(CryptImportPublicKeyInfoEx, crypt32)           \
  X(CertCreateCertificateContext, crypt32) X(CertDuplicateCertificateContext, crypt32)           \
  X(CertFreeCertificateContext, crypt32) X(CertGetCertificateContextProperty, crypt32)           \
  X(CertFindExtension, crypt32) X(CryptDecodeObject, crypt32) X(CryptFindOIDInfo, crypt32)       \
  X(CertGetEnhancedKeyUsage, crypt32) X(CertGetPublicKeyLength, crypt32)                         \
  X(CertNameToStrW, crypt32) X(CertGetNameStringW, crypt32) X(PFXImportCertStore, crypt32)       \
  X(CertEnumCertificatesInStore, crypt32) X(CertCloseStore, crypt32)                             \
  X(CertGetCertificateChain, crypt32) X(CertFreeCertificateChain, crypt32)

#ifdef __cplusplus
}
#endif

#endif /* KX_CAPI_API_H */
