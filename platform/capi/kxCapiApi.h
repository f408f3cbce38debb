/*
 * kxCapiApi.h: declarations of the crypto provider library libkxcapi.so.
 *
 * The library offers the CryptoAPI-style functions that the binding unit kxCryptAPI loads at run
 * time and binds by name: provider contexts, hashes, RSA and ECDSA signatures, symmetric keys,
 * random bytes, certificate contexts, name decoding, PKCS #12 import and chain building, all over
 * OpenSSL 3. This header names no OpenSSL type, so that a caller can include it without linking the
 * library. Handles are pointer-sized; the structures declare the members callers read.
 *
 * Everything lives in namespace kx: types, structures and typed constants, so that the header
 * sits next to OpenSSL's and libxml2's own (CryptoAPI's X509_NAME is kx::X509_NAME here, apart
 * from OpenSSL's type of that name). The exported functions are declared in kx::capi with C
 * linkage: their symbols keep the provider's names, and they stay apart from the binding unit's
 * wrappers of the same names in kx.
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

#include <cstddef>
#include <cstdint>

#if defined(KXCAPI_BUILDING)
#define KXCAPI_API __attribute__((visibility("default")))
#else
#define KXCAPI_API
#endif

namespace kx {

/* ---- Base types (headers that only pass handles on repeat some of these aliases: same types) ----
 */
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using ULONG_PTR = uintptr_t;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using ALG_ID = uint32_t;
using HCRYPTPROV = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCERTSTORE = void*;
using HCERTCHAINENGINE = void*;

/* ---- Encodings, providers and context flags ---- */
inline constexpr DWORD X509_ASN_ENCODING = 0x00000001u;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000u;

inline constexpr DWORD PROV_RSA_FULL = 1u;
inline constexpr DWORD PROV_RSA_AES = 24u;
inline constexpr char MS_DEF_PROV_A[] = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr char MS_ENH_RSA_AES_PROV_A[] =
    "Microsoft Enhanced RSA and AES Cryptographic Provider";

inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008u;
inline constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010u;
inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020u;
inline constexpr DWORD CRYPT_SILENT = 0x00000040u;

/* ---- Algorithm identifiers ---- */
inline constexpr DWORD CALG_MD2 = 0x00008001u;
inline constexpr DWORD CALG_MD5 = 0x00008003u;
inline constexpr DWORD CALG_SHA1 = 0x00008004u;
inline constexpr DWORD CALG_SHA_256 = 0x0000800Cu;
inline constexpr DWORD CALG_SHA_384 = 0x0000800Du;
inline constexpr DWORD CALG_SHA_512 = 0x0000800Eu;
/* SHA-224: this provider's own identifier, the next hash SID after SHA-512. */
inline constexpr DWORD CALG_SHA_224 = 0x0000800Fu;
inline constexpr DWORD CALG_RSA_SIGN = 0x00002400u;
inline constexpr DWORD CALG_RSA_KEYX = 0x0000A400u;
inline constexpr DWORD CALG_ECDSA = 0x00002203u; /* EC signature keys (P-256, P-384, P-521) */
inline constexpr DWORD CALG_AES_128 = 0x0000660Eu;
inline constexpr DWORD CALG_AES_192 = 0x0000660Fu;
inline constexpr DWORD CALG_AES_256 = 0x00006610u;
inline constexpr DWORD CALG_AES = 0x00006611u;

/* ---- Hash parameters ---- */
inline constexpr DWORD HP_ALGID = 0x0001u;
inline constexpr DWORD HP_HASHVAL = 0x0002u;
inline constexpr DWORD HP_HASHSIZE = 0x0004u;

/* ---- Keys ---- */
inline constexpr DWORD AT_KEYEXCHANGE = 1u;
inline constexpr DWORD AT_SIGNATURE = 2u;

inline constexpr DWORD CRYPT_EXPORTABLE = 0x00000001u;
inline constexpr DWORD CRYPT_USER_PROTECTED = 0x00000002u;
inline constexpr DWORD CRYPT_OAEP =
    0x00000040u; /* CryptEncrypt/CryptDecrypt with RSA: OAEP (SHA-1) padding */
inline constexpr DWORD CRYPT_NOHASHOID =
    0x00000001u; /* CryptSignHash/CryptVerifySignature: no DigestInfo */
/* CryptSignHash/CryptVerifySignature with an RSA key: RSASSA-PSS in place of PKCS #1 v1.5, MGF1
   with the hash's own algorithm, salt as long as the hash value, trailer field 1. This flag is
   this provider's own; it goes with no other flag, and EC keys refuse it (NTE_BAD_FLAGS). */
inline constexpr DWORD CRYPT_KX_PSS_PADDING = 0x00100000u;

/* Explicit RSASSA-PSS parameters (KxCapiSignHashPss, KxCapiVerifySignaturePss); the message hash
   is the hash object's. aiMgfHash 0 means MGF1 with the message hash. Only trailer field 1
   (0xBC) exists in practice; any other value fails with NTE_BAD_DATA. */
struct KX_PSS_PARAMS {
  ALG_ID aiMgfHash;
  DWORD cbSalt;
  DWORD dwTrailerField;
};

inline constexpr DWORD KP_IV = 1u;
inline constexpr DWORD KP_PADDING = 3u;
inline constexpr DWORD KP_MODE = 4u;
inline constexpr DWORD KP_ALGID = 7u;
inline constexpr DWORD KP_BLOCKLEN = 8u;
inline constexpr DWORD KP_KEYLEN = 9u;

inline constexpr DWORD PKCS5_PADDING = 1u;

inline constexpr DWORD CRYPT_MODE_CBC = 1u;
inline constexpr DWORD CRYPT_MODE_ECB = 2u;
inline constexpr DWORD CRYPT_MODE_OFB = 3u;
inline constexpr DWORD CRYPT_MODE_CFB = 4u; /* 8-bit feedback */
inline constexpr DWORD CRYPT_MODE_CTS =
    5u; /* not supported: CryptSetKeyParam fails with NTE_BAD_DATA */
/* This provider's extension: AES in Galois/Counter Mode with a 96-bit IV (KP_IV takes 12 bytes
   once KP_MODE is set) and a 128-bit tag. CryptEncrypt with Final appends the tag after the
   ciphertext; CryptDecrypt with Final takes the last 16 bytes as the tag and fails with
   NTE_BAD_DATA, leaving no plaintext behind, when it does not match. No padding; any length.
   After a final encryption the key refuses to encrypt again until a new IV is set. */
inline constexpr DWORD CRYPT_MODE_GCM = 0x00000100u;

inline constexpr DWORD SIMPLEBLOB = 0x1u;
inline constexpr DWORD CUR_BLOB_VERSION = 2u;

/* Header of a key blob; a SIMPLEBLOB continues with the ALG_ID of the exchange key and the
   session key encrypted under it (RSA PKCS #1 v1.5, least significant byte first). */
struct BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
};

/* ---- Blobs ---- */
struct CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using CRYPT_DATA_BLOB = CRYPTOAPI_BLOB;
using PCRYPT_DATA_BLOB = CRYPTOAPI_BLOB*;
using CRYPT_INTEGER_BLOB = CRYPTOAPI_BLOB;
using PCRYPT_INTEGER_BLOB = CRYPTOAPI_BLOB*;
using CERT_NAME_BLOB = CRYPTOAPI_BLOB;
using PCERT_NAME_BLOB = CRYPTOAPI_BLOB*;
using CRYPT_OBJID_BLOB = CRYPTOAPI_BLOB;
using PCRYPT_OBJID_BLOB = CRYPTOAPI_BLOB*;
using CERT_RDN_VALUE_BLOB = CRYPTOAPI_BLOB;
using PCERT_RDN_VALUE_BLOB = CRYPTOAPI_BLOB*;

struct CRYPT_BIT_BLOB {
  DWORD cbData;
  BYTE* pbData;
  DWORD cUnusedBits;
};
using PCRYPT_BIT_BLOB = CRYPT_BIT_BLOB*;

/* 100-nanosecond intervals since 1 January 1601, UTC. */
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

/* ---- Certificates ---- */
struct CRYPT_ALGORITHM_IDENTIFIER {
  LPSTR pszObjId;              /* dotted OID */
  CRYPT_OBJID_BLOB Parameters; /* DER of the parameters; empty when absent */
};
using PCRYPT_ALGORITHM_IDENTIFIER = CRYPT_ALGORITHM_IDENTIFIER*;

struct CERT_PUBLIC_KEY_INFO {
  CRYPT_ALGORITHM_IDENTIFIER Algorithm;
  CRYPT_BIT_BLOB PublicKey; /* the subjectPublicKey bits */
};
using PCERT_PUBLIC_KEY_INFO = CERT_PUBLIC_KEY_INFO*;

struct CERT_EXTENSION {
  LPSTR pszObjId;
  BOOL fCritical;
  CRYPT_OBJID_BLOB Value; /* DER of the extension value (the OCTET STRING's content) */
};
using PCERT_EXTENSION = CERT_EXTENSION*;

struct CERT_INFO {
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
};
using PCERT_INFO = CERT_INFO*;

/* A reference-counted certificate context (CertDuplicateCertificateContext /
   CertFreeCertificateContext). hCertStore is the store it belongs to, or null. */
struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
};
using PCERT_CONTEXT = CERT_CONTEXT*;
using PCCERT_CONTEXT = const CERT_CONTEXT*;

/* Certificate context properties */
inline constexpr DWORD CERT_KEY_PROV_INFO_PROP_ID = 2u; /* CRYPT_KEY_PROV_INFO */
inline constexpr DWORD CERT_SHA1_HASH_PROP_ID = 3u;     /* 20 bytes */
inline constexpr DWORD CERT_HASH_PROP_ID = CERT_SHA1_HASH_PROP_ID;
inline constexpr DWORD CERT_MD5_HASH_PROP_ID = 4u;       /* 16 bytes */
inline constexpr DWORD CERT_KEY_SPEC_PROP_ID = 6u;       /* DWORD */
inline constexpr DWORD CERT_FRIENDLY_NAME_PROP_ID = 11u; /* UTF-16 text with its terminator */

struct CRYPT_KEY_PROV_INFO {
  LPWSTR pwszContainerName;
  LPWSTR pwszProvName;
  DWORD dwProvType;
  DWORD dwFlags;
  DWORD cProvParam;
  void* rgProvParam;
  DWORD dwKeySpec;
};
using PCRYPT_KEY_PROV_INFO = CRYPT_KEY_PROV_INFO*;

/* ---- Decoded structures (CryptDecodeObject) ----
   The structure types are small integers in a pointer, as CryptoAPI has them. X509_NAME is
   also the name of OpenSSL's name type (a global one): code that sees both says ::X509_NAME for
   OpenSSL's. */
inline const LPCSTR X509_NAME = reinterpret_cast<LPCSTR>(uintptr_t{7}); /* CERT_NAME_INFO */
inline const LPCSTR X509_ALTERNATE_NAME =
    reinterpret_cast<LPCSTR>(uintptr_t{12}); /* CERT_ALT_NAME_INFO */
inline const LPCSTR X509_OCTET_STRING =
    reinterpret_cast<LPCSTR>(uintptr_t{25}); /* CRYPT_DATA_BLOB */
inline const LPCSTR X509_ENHANCED_KEY_USAGE =
    reinterpret_cast<LPCSTR>(uintptr_t{36}); /* CERT_ENHKEY_USAGE */

inline constexpr char szOID_RSA_RSA[] = "1.2.840.113549.1.1.1";
inline constexpr char szOID_ECC_PUBLIC_KEY[] = "1.2.840.10045.2.1"; /* the curve is the parameter */
inline constexpr char szOID_RSA_emailAddr[] = "1.2.840.113549.1.9.1";
inline constexpr char szOID_COMMON_NAME[] = "2.5.4.3";
inline constexpr char szOID_SUBJECT_KEY_IDENTIFIER[] = "2.5.29.14"; /* decodes to CRYPT_DATA_BLOB */
inline constexpr char szOID_SUBJECT_ALT_NAME2[] = "2.5.29.17";  /* decodes to CERT_ALT_NAME_INFO */
inline constexpr char szOID_ISSUER_ALT_NAME2[] = "2.5.29.18";   /* decodes to CERT_ALT_NAME_INFO */
inline constexpr char szOID_ENHANCED_KEY_USAGE[] = "2.5.29.37"; /* decodes to CERT_ENHKEY_USAGE */

/* Value types of a name attribute. 8-bit string types keep their bytes; UTF8String and
   BMPString values are given as UTF-16 (WCHAR) units, UniversalString as 32-bit units. Every
   value is followed by two zero bytes that cbData does not count. */
inline constexpr DWORD CERT_RDN_ANY_TYPE = 0u;
inline constexpr DWORD CERT_RDN_ENCODED_BLOB = 1u;
inline constexpr DWORD CERT_RDN_OCTET_STRING = 2u;
inline constexpr DWORD CERT_RDN_NUMERIC_STRING = 3u;
inline constexpr DWORD CERT_RDN_PRINTABLE_STRING = 4u;
inline constexpr DWORD CERT_RDN_TELETEX_STRING = 5u;
inline constexpr DWORD CERT_RDN_VIDEOTEX_STRING = 6u;
inline constexpr DWORD CERT_RDN_IA5_STRING = 7u;
inline constexpr DWORD CERT_RDN_GRAPHIC_STRING = 8u;
inline constexpr DWORD CERT_RDN_VISIBLE_STRING = 9u;
inline constexpr DWORD CERT_RDN_GENERAL_STRING = 10u;
inline constexpr DWORD CERT_RDN_UNIVERSAL_STRING = 11u;
inline constexpr DWORD CERT_RDN_BMP_STRING = 12u;
inline constexpr DWORD CERT_RDN_UTF8_STRING = 13u;

struct CERT_RDN_ATTR {
  LPSTR pszObjId;
  DWORD dwValueType;
  CERT_RDN_VALUE_BLOB Value;
};
using PCERT_RDN_ATTR = CERT_RDN_ATTR*;

struct CERT_RDN {
  DWORD cRDNAttr;
  PCERT_RDN_ATTR rgRDNAttr;
};
using PCERT_RDN = CERT_RDN*;

struct CERT_NAME_INFO {
  DWORD cRDN;
  PCERT_RDN rgRDN; /* in encoded order */
};
using PCERT_NAME_INFO = CERT_NAME_INFO*;

inline constexpr DWORD CERT_ALT_NAME_OTHER_NAME = 1u;
inline constexpr DWORD CERT_ALT_NAME_RFC822_NAME = 2u;
inline constexpr DWORD CERT_ALT_NAME_DNS_NAME = 3u;
inline constexpr DWORD CERT_ALT_NAME_X400_ADDRESS = 4u; /* no member: the union is left zero */
inline constexpr DWORD CERT_ALT_NAME_DIRECTORY_NAME = 5u;
inline constexpr DWORD CERT_ALT_NAME_EDI_PARTY_NAME = 6u; /* no member: the union is left zero */
inline constexpr DWORD CERT_ALT_NAME_URL = 7u;
inline constexpr DWORD CERT_ALT_NAME_IP_ADDRESS = 8u;
inline constexpr DWORD CERT_ALT_NAME_REGISTERED_ID = 9u;

struct CERT_OTHER_NAME {
  LPSTR pszObjId;
  CRYPT_OBJID_BLOB Value; /* DER of the value */
};
using PCERT_OTHER_NAME = CERT_OTHER_NAME*;

struct CERT_ALT_NAME_ENTRY {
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
};
using PCERT_ALT_NAME_ENTRY = CERT_ALT_NAME_ENTRY*;

struct CERT_ALT_NAME_INFO {
  DWORD cAltEntry;
  PCERT_ALT_NAME_ENTRY rgAltEntry;
};
using PCERT_ALT_NAME_INFO = CERT_ALT_NAME_INFO*;

struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  LPSTR* rgpszUsageIdentifier;
};
using PCERT_ENHKEY_USAGE = CERT_ENHKEY_USAGE*;
using CERT_USAGE_IDENTIFIERS = CERT_ENHKEY_USAGE;

inline constexpr DWORD CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG = 0x2u;
inline constexpr DWORD CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG = 0x4u;

/* ---- OID information (CryptFindOIDInfo) ---- */
inline constexpr DWORD CRYPT_OID_INFO_OID_KEY = 1u;
inline constexpr DWORD CRYPT_OID_INFO_NAME_KEY = 2u;
inline constexpr DWORD CRYPT_OID_INFO_ALGID_KEY = 3u;

inline constexpr DWORD CRYPT_HASH_ALG_OID_GROUP_ID = 1u;
inline constexpr DWORD CRYPT_ENCRYPT_ALG_OID_GROUP_ID = 2u;
inline constexpr DWORD CRYPT_PUBKEY_ALG_OID_GROUP_ID = 3u;
inline constexpr DWORD CRYPT_SIGN_ALG_OID_GROUP_ID = 4u;
inline constexpr DWORD CRYPT_RDN_ATTR_OID_GROUP_ID = 5u;
inline constexpr DWORD CRYPT_EXT_OR_ATTR_OID_GROUP_ID = 6u;
inline constexpr DWORD CRYPT_ENHKEY_USAGE_OID_GROUP_ID = 7u;

/* Entries live as long as the process; callers never free them. */
struct CRYPT_OID_INFO {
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
};
using PCRYPT_OID_INFO = CRYPT_OID_INFO*;
using PCCRYPT_OID_INFO = const CRYPT_OID_INFO*;

/* ---- Names (CertNameToStrW, CertGetNameStringW) ---- */
inline constexpr DWORD CERT_SIMPLE_NAME_STR = 1u;
inline constexpr DWORD CERT_OID_NAME_STR = 2u;
inline constexpr DWORD CERT_X500_NAME_STR = 3u;
inline constexpr DWORD CERT_NAME_STR_SEMICOLON_FLAG = 0x40000000u;
inline constexpr DWORD CERT_NAME_STR_NO_PLUS_FLAG = 0x20000000u;
inline constexpr DWORD CERT_NAME_STR_NO_QUOTING_FLAG = 0x10000000u;
inline constexpr DWORD CERT_NAME_STR_CRLF_FLAG = 0x08000000u;
inline constexpr DWORD CERT_NAME_STR_COMMA_FLAG = 0x04000000u;
inline constexpr DWORD CERT_NAME_STR_REVERSE_FLAG = 0x02000000u;

inline constexpr DWORD CERT_NAME_EMAIL_TYPE = 1u;
inline constexpr DWORD CERT_NAME_RDN_TYPE =
    2u; /* pvTypePara: DWORD* with the CertNameToStrW string type */
inline constexpr DWORD CERT_NAME_ATTR_TYPE = 3u; /* pvTypePara: the attribute's OID (LPCSTR) */
inline constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4u;
inline constexpr DWORD CERT_NAME_FRIENDLY_DISPLAY_TYPE = 5u;
inline constexpr DWORD CERT_NAME_DNS_TYPE = 6u;
inline constexpr DWORD CERT_NAME_URL_TYPE = 7u;
inline constexpr DWORD CERT_NAME_UPN_TYPE = 8u;
inline constexpr DWORD CERT_NAME_ISSUER_FLAG = 0x1u;

/* ---- PKCS #12 import and private keys ---- */
inline constexpr DWORD CRYPT_USER_KEYSET = 0x00001000u;
inline constexpr DWORD PKCS12_NO_PERSIST_KEY = 0x00008000u;

inline constexpr DWORD CRYPT_ACQUIRE_CACHE_FLAG =
    0x00000001u; /* the context keeps the provider: do not release */
inline constexpr DWORD CRYPT_ACQUIRE_USE_PROV_INFO_FLAG = 0x00000002u;
inline constexpr DWORD CRYPT_ACQUIRE_COMPARE_KEY_FLAG = 0x00000004u;
inline constexpr DWORD CRYPT_ACQUIRE_SILENT_FLAG = 0x00000040u;

/* ---- Stores ---- */
inline constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 0x00010000u;
inline constexpr DWORD CERT_SYSTEM_STORE_LOCAL_MACHINE = 0x00020000u;
inline constexpr DWORD CERT_CLOSE_STORE_FORCE_FLAG = 0x1u;
inline constexpr DWORD CERT_CLOSE_STORE_CHECK_FLAG = 0x2u;
/* CertOpenStore's provider: a store in memory only (by number, or by its name "Memory"). */
inline const LPCSTR CERT_STORE_PROV_MEMORY = reinterpret_cast<LPCSTR>(ULONG_PTR{2});
inline constexpr char sz_CERT_STORE_PROV_MEMORY[] = "Memory";
/* CertAddCertificateContextToStore: what happens when the store holds the same certificate. */
inline constexpr DWORD CERT_STORE_ADD_NEW = 1u;
inline constexpr DWORD CERT_STORE_ADD_USE_EXISTING = 2u;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3u;
inline constexpr DWORD CERT_STORE_ADD_ALWAYS = 4u;

/* ---- Chains ---- */
inline constexpr DWORD CERT_CHAIN_CACHE_END_CERT = 0x00000001u;
inline constexpr DWORD CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL = 0x00000004u;
inline constexpr DWORD CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE = 0x00000100u;
inline constexpr DWORD CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT = 0x08000000u;
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_END_CERT = 0x10000000u;
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_CHAIN = 0x20000000u;
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT = 0x40000000u;
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY = 0x80000000u;

/* Trust error status bits */
inline constexpr DWORD CERT_TRUST_NO_ERROR = 0x00000000u;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_VALID = 0x00000001u;
inline constexpr DWORD CERT_TRUST_IS_REVOKED = 0x00000004u;
inline constexpr DWORD CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x00000008u;
inline constexpr DWORD CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x00000010u;
inline constexpr DWORD CERT_TRUST_IS_UNTRUSTED_ROOT = 0x00000020u;
inline constexpr DWORD CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x00000040u;
inline constexpr DWORD CERT_TRUST_IS_CYCLIC = 0x00000080u;
inline constexpr DWORD CERT_TRUST_INVALID_EXTENSION = 0x00000100u;
inline constexpr DWORD CERT_TRUST_INVALID_POLICY_CONSTRAINTS = 0x00000200u;
inline constexpr DWORD CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x00000400u;
inline constexpr DWORD CERT_TRUST_INVALID_NAME_CONSTRAINTS = 0x00000800u;
inline constexpr DWORD CERT_TRUST_IS_OFFLINE_REVOCATION = 0x01000000u;
inline constexpr DWORD CERT_TRUST_IS_PARTIAL_CHAIN = 0x00010000u;

/* Trust info status bits */
inline constexpr DWORD CERT_TRUST_HAS_EXACT_MATCH_ISSUER = 0x00000001u;
inline constexpr DWORD CERT_TRUST_HAS_KEY_MATCH_ISSUER = 0x00000002u;
inline constexpr DWORD CERT_TRUST_HAS_NAME_MATCH_ISSUER = 0x00000004u;
inline constexpr DWORD CERT_TRUST_IS_SELF_SIGNED = 0x00000008u;
inline constexpr DWORD CERT_TRUST_IS_PEER_TRUSTED = 0x00000800u;
inline constexpr DWORD CERT_TRUST_HAS_PREFERRED_ISSUER = 0x00000100u;

struct CERT_TRUST_STATUS {
  DWORD dwErrorStatus;
  DWORD dwInfoStatus;
};
using PCERT_TRUST_STATUS = CERT_TRUST_STATUS*;

struct CERT_CHAIN_ELEMENT {
  DWORD cbSize;
  PCCERT_CONTEXT pCertContext;
  CERT_TRUST_STATUS TrustStatus;
};
using PCERT_CHAIN_ELEMENT = CERT_CHAIN_ELEMENT*;

/* Elements from the end certificate (index 0) to the root. */
struct CERT_SIMPLE_CHAIN {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cElement;
  PCERT_CHAIN_ELEMENT* rgpElement;
};
using PCERT_SIMPLE_CHAIN = CERT_SIMPLE_CHAIN*;

struct CERT_CHAIN_CONTEXT {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cChain;
  PCERT_SIMPLE_CHAIN* rgpChain;
};
using PCERT_CHAIN_CONTEXT = CERT_CHAIN_CONTEXT*;
using PCCERT_CHAIN_CONTEXT = const CERT_CHAIN_CONTEXT*;

inline constexpr DWORD USAGE_MATCH_TYPE_AND = 0u;
inline constexpr DWORD USAGE_MATCH_TYPE_OR = 1u;

struct CERT_USAGE_MATCH {
  DWORD dwType;
  CERT_ENHKEY_USAGE Usage; /* no identifiers: any usage */
};
using PCERT_USAGE_MATCH = CERT_USAGE_MATCH*;

/* cbSize is sizeof(CERT_CHAIN_PARA). */
struct CERT_CHAIN_PARA {
  DWORD cbSize;
  CERT_USAGE_MATCH RequestedUsage;
};
using PCERT_CHAIN_PARA = CERT_CHAIN_PARA*;

/* A chain engine of its own trust: cbSize is sizeof(CERT_CHAIN_ENGINE_CONFIG) (a size that ends
   before hExclusiveRoot gives an engine without exclusive trust). The restricted
   stores must be null (only exclusive trust is offered). The additional stores add untrusted
   certificates to every chain the engine builds. With hExclusiveRoot the engine trusts the
   self-signed certificates of that store and nothing else (no system store); with
   CERT_CHAIN_EXCLUSIVE_ENABLE_CA_FLAG a CA certificate of it that is not self-signed is a trust
   anchor too. A certificate of hExclusiveTrustedPeople is trusted as it is (a chain of one
   element with CERT_TRUST_IS_PEER_TRUSTED). The engine keeps the certificates these stores hold
   when it is created; the stores may be closed afterwards. */
struct CERT_CHAIN_ENGINE_CONFIG {
  DWORD cbSize;
  HCERTSTORE hRestrictedRoot;
  HCERTSTORE hRestrictedTrust;
  HCERTSTORE hRestrictedOther;
  DWORD cAdditionalStore;
  HCERTSTORE* rghAdditionalStore;
  DWORD dwFlags;
  DWORD dwUrlRetrievalTimeout;
  DWORD MaximumCachedCertificates;
  DWORD CycleDetectionModulus;
  HCERTSTORE hExclusiveRoot;
  HCERTSTORE hExclusiveTrustedPeople;
  DWORD dwExclusiveFlags;
};
using PCERT_CHAIN_ENGINE_CONFIG = CERT_CHAIN_ENGINE_CONFIG*;
inline constexpr DWORD CERT_CHAIN_EXCLUSIVE_ENABLE_CA_FLAG = 0x00000001u;

/* ---- Key usage bits (CertGetIntendedKeyUsage: first byte, then the second) ---- */
inline constexpr BYTE CERT_DIGITAL_SIGNATURE_KEY_USAGE = 0x80u;
inline constexpr BYTE CERT_NON_REPUDIATION_KEY_USAGE = 0x40u;
inline constexpr BYTE CERT_KEY_ENCIPHERMENT_KEY_USAGE = 0x20u;
inline constexpr BYTE CERT_DATA_ENCIPHERMENT_KEY_USAGE = 0x10u;
inline constexpr BYTE CERT_KEY_AGREEMENT_KEY_USAGE = 0x08u;
inline constexpr BYTE CERT_KEY_CERT_SIGN_KEY_USAGE = 0x04u;
inline constexpr BYTE CERT_CRL_SIGN_KEY_USAGE = 0x02u;
inline constexpr BYTE CERT_ENCIPHER_ONLY_KEY_USAGE = 0x01u;
inline constexpr BYTE CERT_DECIPHER_ONLY_KEY_USAGE = 0x80u;

/* ---- Error codes set as the last error (signed as ErrorCode: 0x8009xxxx are negative) ---- */
inline constexpr DWORD ERROR_SUCCESS = 0u;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6u;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8u;
inline constexpr DWORD ERROR_INVALID_DATA = 13u;
inline constexpr DWORD ERROR_INVALID_PASSWORD = 86u;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87u;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120u;
inline constexpr DWORD ERROR_MORE_DATA = 234u;
inline constexpr DWORD E_INVALIDARG = 0x80070057u;
inline constexpr DWORD NTE_BAD_UID = 0x80090001u;
inline constexpr DWORD NTE_BAD_HASH = 0x80090002u;
inline constexpr DWORD NTE_BAD_KEY = 0x80090003u;
inline constexpr DWORD NTE_BAD_LEN = 0x80090004u;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005u;
inline constexpr DWORD NTE_BAD_SIGNATURE = 0x80090006u;
inline constexpr DWORD NTE_BAD_VER = 0x80090007u;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
inline constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000Bu;
inline constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Cu;
inline constexpr DWORD NTE_NO_KEY = 0x8009000Du;
inline constexpr DWORD NTE_NO_MEMORY = 0x8009000Eu;
inline constexpr DWORD NTE_EXISTS = 0x8009000Fu;
inline constexpr DWORD NTE_BAD_PUBLIC_KEY = 0x80090015u;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
inline constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_PROV_TYPE_NO_MATCH = 0x8009001Bu;
inline constexpr DWORD NTE_FAIL = 0x80090020u;
inline constexpr DWORD CRYPT_E_BAD_ENCODE = 0x80092002u;
inline constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004u;
inline constexpr DWORD CRYPT_E_EXISTS = 0x80092005u;
inline constexpr DWORD CRYPT_E_NO_KEY_PROPERTY = 0x8009200Bu;
inline constexpr DWORD CRYPT_E_ASN1_CORRUPT = 0x80093103u;
inline constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310Bu;

namespace capi {
extern "C" {

/* ---- Provider contexts, random bytes ---- */
KXCAPI_API BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                     DWORD dwProvType, DWORD dwFlags);
KXCAPI_API BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
KXCAPI_API BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);

/* ---- Hashes and signatures ----
   Byte order: RSA signatures (PKCS #1 v1.5 and PSS) are given least significant byte first, as
   CryptoAPI gives every RSA value. ECDSA signatures are r || s, each big-endian and left-padded
   with zeros to the byte length of the curve order (64, 96 or 132 bytes for P-256, P-384 and
   P-521): the form XML signatures carry, never reversed. Verification takes the same forms and
   refuses any other length with NTE_BAD_SIGNATURE. An ECDSA signature signs the bare hash value;
   CRYPT_NOHASHOID changes nothing for it. */
KXCAPI_API BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                HCRYPTHASH* phHash);
KXCAPI_API BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
KXCAPI_API BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                                  DWORD dwFlags);
KXCAPI_API BOOL CryptDestroyHash(HCRYPTHASH hHash);
KXCAPI_API BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription,
                               DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen);
KXCAPI_API BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                                      HCRYPTKEY hPubKey, LPCSTR szDescription, DWORD dwFlags);

/* ---- Keys ---- */
/* The key of the container's key spec: RSA (CALG_RSA_KEYX, CALG_RSA_SIGN) or, for EC keys from
   PKCS #12 files, which are signature keys (AT_SIGNATURE), CALG_ECDSA. */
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
/* RSA keys (aiKeyAlg CALG_RSA_KEYX, the default, or CALG_RSA_SIGN) and EC keys
   (szOID_ECC_PUBLIC_KEY with a named curve; aiKeyAlg CALG_ECDSA or 0). KP_KEYLEN of an EC key is
   the bit length of its curve order. */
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
KXCAPI_API DWORD CertGetPublicKeyLength(DWORD dwCertEncodingType, PCERT_PUBLIC_KEY_INFO pPublicKey);
/* The key usage extension's bits into pbKeyUsage (cbKeyUsage bytes, the rest zeroed). Without
   the extension: FALSE with last error 0 (every usage allowed). */
KXCAPI_API BOOL CertGetIntendedKeyUsage(DWORD dwCertEncodingType, CERT_INFO* pCertInfo,
                                        BYTE* pbKeyUsage, DWORD cbKeyUsage);
/* Returns the characters written with the terminator (at least 1), or the size needed when psz
   is null or csz 0. The X.500 form lists the names in encoded order unless reversed. */
KXCAPI_API DWORD CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType,
                                LPWSTR psz, DWORD csz);
KXCAPI_API DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags,
                                    void* pvTypePara, LPWSTR pszNameString, DWORD cchNameString);

/* ---- Stores ---- */
/* A memory store with the file's certificates: the one with the private key first, then the
   others in file order. RSA keys are linked as exchange keys, EC keys as signature keys. A null
   password and an empty one are different PKCS #12 passwords.
   Wrong password: ERROR_INVALID_PASSWORD; data that is no PKCS #12: CRYPT_E_BAD_ENCODE. */
KXCAPI_API HCERTSTORE PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, DWORD dwFlags);
/* Releases pPrevCertContext and returns a new reference to the next certificate, or null with
   CRYPT_E_NOT_FOUND at the end. */
KXCAPI_API PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                      PCCERT_CONTEXT pPrevCertContext);
/* The store stays alive while certificate contexts of it are referenced. */
KXCAPI_API BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);
/* An empty store of lpszStoreProvider CERT_STORE_PROV_MEMORY (the only provider), closed with
   CertCloseStore; other providers fail with ERROR_CALL_NOT_IMPLEMENTED. */
KXCAPI_API HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                                    HCRYPTPROV hCryptProv, DWORD dwFlags, const void* pvPara);
/* Adds a copy of the certificate context (with its properties) to a store. A store holding the
   same certificate: CERT_STORE_ADD_NEW fails with CRYPT_E_EXISTS, CERT_STORE_ADD_USE_EXISTING
   gives the one there, REPLACE_EXISTING replaces it, ALWAYS adds another. ppStoreContext, when
   given, receives a new reference to the store's context. */
KXCAPI_API BOOL CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                                 DWORD dwAddDisposition,
                                                 PCCERT_CONTEXT* ppStoreContext);
/* A chain engine with the trust of pConfig (see CERT_CHAIN_ENGINE_CONFIG), freed with
   CertFreeCertificateChainEngine; chains it built stay valid after that. */
KXCAPI_API BOOL CertCreateCertificateChainEngine(PCERT_CHAIN_ENGINE_CONFIG pConfig,
                                                 HCERTCHAINENGINE* phChainEngine);
KXCAPI_API void CertFreeCertificateChainEngine(HCERTCHAINENGINE hChainEngine);
/* hChainEngine is null (the default engine: the system trust store) or an engine of
   CertCreateCertificateChainEngine (its own trust only). hAdditionalStore adds untrusted
   certificates. pTime is the verification time (null: the current time). No network access:
   revocation checks report CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION.
 */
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
/* The name and version of the cryptographic library this library runs on, as that library
   reports it at run time ("OpenSSL 3.0.15 3 Sep 2024"); a static text, never null. */
KXCAPI_API const char* KxCapiGetLibraryVersion(void);
/* A new reference to a certificate context of this process whose SHA-1 thumbprint is the given
   20 bytes (one with a private key when there are several), or null with CRYPT_E_NOT_FOUND. */
KXCAPI_API PCCERT_CONTEXT KxCapiFindCertificateByThumbprint(const BYTE* pbSha1, DWORD cbSha1);
/* RSASSA-PSS with explicit parameters (null: those of CRYPT_KX_PSS_PADDING); otherwise as
   CryptSignHashA and CryptVerifySignatureA with that flag (dwFlags must be 0). A key too short
   for the hash and salt fails with NTE_BAD_LEN when signing. */
KXCAPI_API BOOL KxCapiSignHashPss(HCRYPTHASH hHash, DWORD dwKeySpec, const KX_PSS_PARAMS* pParams,
                                  DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen);
KXCAPI_API BOOL KxCapiVerifySignaturePss(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                                         HCRYPTKEY hPubKey, const KX_PSS_PARAMS* pParams,
                                         DWORD dwFlags);
/* The private key linked to the context as a DER PKCS #8 PrivateKeyInfo, under the size-query
   rule. Fails with CRYPT_E_NO_KEY_PROPERTY when the context has no key and NTE_BAD_KEY_STATE when
   its key was imported without CRYPT_EXPORTABLE. */
KXCAPI_API BOOL KxCapiExportPrivateKeyPkcs8(PCCERT_CONTEXT pCertContext, BYTE* pbData,
                                            DWORD* pcbData);
/* A memory store as PFXImportCertStore makes it, from a private key and certificates given
   apart. pKey is a PKCS #8 key (DER, or PEM "PRIVATE KEY"), an encrypted PKCS #8 key (DER, or PEM
   "ENCRYPTED PRIVATE KEY"), or a traditional RSA or EC key (DER, or PEM "RSA PRIVATE KEY" or "EC
   PRIVATE KEY", also encrypted with a DEK-Info header); PEM text holds that one block.
   szPassword decrypts an encrypted key (null: none). rgCerts are cCerts DER certificates: the
   first whose public key is the key's gets the private key and comes first, the others follow in
   order, a certificate given twice once. dwFlags: the import flags of PKCS #12 (CRYPT_EXPORTABLE).
   Wrong or missing password: ERROR_INVALID_PASSWORD; key data that does not decode:
   CRYPT_E_BAD_ENCODE; a certificate that does not decode: CertCreateCertificateContext's error;
   no certificate with the key's public key: NTE_BAD_PUBLIC_KEY. */
KXCAPI_API HCERTSTORE KxCapiImportKeyCertStore(const CRYPT_DATA_BLOB* pKey, LPCWSTR szPassword,
                                               DWORD cCerts, const CRYPT_DATA_BLOB* rgCerts,
                                               DWORD dwFlags);

}  // extern "C"
}  // namespace capi

/* ---- Function-pointer types for binding by name ---- */
using PFN_CryptAcquireContextA = BOOL (*)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
using PFN_CryptReleaseContext = BOOL (*)(HCRYPTPROV, DWORD);
using PFN_CryptGenRandom = BOOL (*)(HCRYPTPROV, DWORD, BYTE*);
using PFN_CryptCreateHash = BOOL (*)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*);
using PFN_CryptHashData = BOOL (*)(HCRYPTHASH, const BYTE*, DWORD, DWORD);
using PFN_CryptGetHashParam = BOOL (*)(HCRYPTHASH, DWORD, BYTE*, DWORD*, DWORD);
using PFN_CryptDestroyHash = BOOL (*)(HCRYPTHASH);
using PFN_CryptSignHashA = BOOL (*)(HCRYPTHASH, DWORD, LPCSTR, DWORD, BYTE*, DWORD*);
using PFN_CryptVerifySignatureA = BOOL (*)(HCRYPTHASH, const BYTE*, DWORD, HCRYPTKEY, LPCSTR,
                                           DWORD);
using PFN_CryptGetUserKey = BOOL (*)(HCRYPTPROV, DWORD, HCRYPTKEY*);
using PFN_CryptGenKey = BOOL (*)(HCRYPTPROV, ALG_ID, DWORD, HCRYPTKEY*);
using PFN_CryptImportKey = BOOL (*)(HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*);
using PFN_CryptSetKeyParam = BOOL (*)(HCRYPTKEY, DWORD, const BYTE*, DWORD);
using PFN_CryptGetKeyParam = BOOL (*)(HCRYPTKEY, DWORD, BYTE*, DWORD*, DWORD);
using PFN_CryptEncrypt = BOOL (*)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD);
using PFN_CryptDecrypt = BOOL (*)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*);
using PFN_CryptDestroyKey = BOOL (*)(HCRYPTKEY);
using PFN_CryptAcquireCertificatePrivateKey = BOOL (*)(PCCERT_CONTEXT, DWORD, void*, HCRYPTPROV*,
                                                       DWORD*, BOOL*);
using PFN_CryptImportPublicKeyInfoEx = BOOL (*)(HCRYPTPROV, DWORD, PCERT_PUBLIC_KEY_INFO, ALG_ID,
                                                DWORD, void*, HCRYPTKEY*);
using PFN_CertCreateCertificateContext = PCCERT_CONTEXT (*)(DWORD, const BYTE*, DWORD);
using PFN_CertDuplicateCertificateContext = PCCERT_CONTEXT (*)(PCCERT_CONTEXT);
using PFN_CertFreeCertificateContext = BOOL (*)(PCCERT_CONTEXT);
using PFN_CertGetCertificateContextProperty = BOOL (*)(PCCERT_CONTEXT, DWORD, void*, DWORD*);
using PFN_CertFindExtension = PCERT_EXTENSION (*)(LPCSTR, DWORD, CERT_EXTENSION*);
using PFN_CryptDecodeObject = BOOL (*)(DWORD, LPCSTR, const BYTE*, DWORD, DWORD, void*, DWORD*);
using PFN_CryptFindOIDInfo = PCCRYPT_OID_INFO (*)(DWORD, void*, DWORD);
using PFN_CertGetEnhancedKeyUsage = BOOL (*)(PCCERT_CONTEXT, DWORD, PCERT_ENHKEY_USAGE, DWORD*);
using PFN_CertGetPublicKeyLength = DWORD (*)(DWORD, PCERT_PUBLIC_KEY_INFO);
using PFN_CertGetIntendedKeyUsage = BOOL (*)(DWORD, CERT_INFO*, BYTE*, DWORD);
using PFN_CertNameToStrW = DWORD (*)(DWORD, PCERT_NAME_BLOB, DWORD, LPWSTR, DWORD);
using PFN_CertGetNameStringW = DWORD (*)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);
using PFN_PFXImportCertStore = HCERTSTORE (*)(CRYPT_DATA_BLOB*, LPCWSTR, DWORD);
using PFN_CertEnumCertificatesInStore = PCCERT_CONTEXT (*)(HCERTSTORE, PCCERT_CONTEXT);
using PFN_CertCloseStore = BOOL (*)(HCERTSTORE, DWORD);
using PFN_CertOpenStore = HCERTSTORE (*)(LPCSTR, DWORD, HCRYPTPROV, DWORD, const void*);
using PFN_CertAddCertificateContextToStore = BOOL (*)(HCERTSTORE, PCCERT_CONTEXT, DWORD,
                                                      PCCERT_CONTEXT*);
using PFN_CertCreateCertificateChainEngine = BOOL (*)(PCERT_CHAIN_ENGINE_CONFIG, HCERTCHAINENGINE*);
using PFN_CertFreeCertificateChainEngine = void (*)(HCERTCHAINENGINE);
using PFN_CertGetCertificateChain = BOOL (*)(HCERTCHAINENGINE, PCCERT_CONTEXT, LPFILETIME,
                                             HCERTSTORE, PCERT_CHAIN_PARA, DWORD, void*,
                                             PCCERT_CHAIN_CONTEXT*);
using PFN_CertFreeCertificateChain = void (*)(PCCERT_CHAIN_CONTEXT);
using PFN_KxCapiGetLastError = DWORD (*)(void);
using PFN_KxCapiSetLastError = void (*)(DWORD);
using PFN_KxCapiGetErrorText = DWORD (*)(DWORD, char*, DWORD);
using PFN_KxCapiGetLibraryVersion = const char* (*)(void);
using PFN_KxCapiFindCertificateByThumbprint = PCCERT_CONTEXT (*)(const BYTE*, DWORD);
using PFN_KxCapiSignHashPss = BOOL (*)(HCRYPTHASH, DWORD, const KX_PSS_PARAMS*, DWORD, BYTE*,
                                       DWORD*);
using PFN_KxCapiVerifySignaturePss = BOOL (*)(HCRYPTHASH, const BYTE*, DWORD, HCRYPTKEY,
                                              const KX_PSS_PARAMS*, DWORD);
using PFN_KxCapiExportPrivateKeyPkcs8 = BOOL (*)(PCCERT_CONTEXT, BYTE*, DWORD*);
using PFN_KxCapiImportKeyCertStore = HCERTSTORE (*)(const CRYPT_DATA_BLOB*, LPCWSTR, DWORD,
                                                    const CRYPT_DATA_BLOB*, DWORD);

}  // namespace kx

/* Every exported function with the CryptoAPI library that has it (advapi32 or
   crypt32; both are libkxcapi.so here): X(name, library). The provider's own PSS functions go
   with the hash functions of advapi32, its key and certificate import with the stores of
   crypt32. */
// clang-format off
#define KX_CAPI_FUNCTIONS(X)                    \
  X(CryptAcquireContextA, advapi32)             \
  X(CryptReleaseContext, advapi32)              \
  X(CryptGenRandom, advapi32)                   \
  X(CryptCreateHash, advapi32)                  \
  X(CryptHashData, advapi32)                    \
  X(CryptGetHashParam, advapi32)                \
  X(CryptDestroyHash, advapi32)                 \
  X(CryptSignHashA, advapi32)                   \
  X(CryptVerifySignatureA, advapi32)            \
  X(CryptGetUserKey, advapi32)                  \
  X(CryptGenKey, advapi32)                      \
  X(CryptImportKey, advapi32)                   \
  X(CryptSetKeyParam, advapi32)                 \
  X(CryptGetKeyParam, advapi32)                 \
  X(CryptEncrypt, advapi32)                     \
  X(CryptDecrypt, advapi32)                     \
  X(CryptDestroyKey, advapi32)                  \
  X(CryptAcquireCertificatePrivateKey, crypt32) \
  X(CryptImportPublicKeyInfoEx, crypt32)        \
  X(CertCreateCertificateContext, crypt32)      \
  X(CertDuplicateCertificateContext, crypt32)   \
  X(CertFreeCertificateContext, crypt32)        \
  X(CertGetCertificateContextProperty, crypt32) \
  X(CertFindExtension, crypt32)                 \
  X(CryptDecodeObject, crypt32)                 \
  X(CryptFindOIDInfo, crypt32)                  \
  X(CertGetEnhancedKeyUsage, crypt32)           \
  X(CertGetPublicKeyLength, crypt32)            \
  X(CertNameToStrW, crypt32)                    \
  X(CertGetNameStringW, crypt32)                \
  X(PFXImportCertStore, crypt32)                \
  X(CertEnumCertificatesInStore, crypt32)       \
  X(CertCloseStore, crypt32)                    \
  X(CertGetCertificateChain, crypt32)           \
  X(CertFreeCertificateChain, crypt32)          \
  X(CertGetIntendedKeyUsage, crypt32)           \
  X(CertOpenStore, crypt32)                     \
  X(CertAddCertificateContextToStore, crypt32)  \
  X(CertCreateCertificateChainEngine, crypt32)  \
  X(CertFreeCertificateChainEngine, crypt32)    \
  X(KxCapiSignHashPss, advapi32)                \
  X(KxCapiVerifySignaturePss, advapi32)         \
  X(KxCapiExportPrivateKeyPkcs8, crypt32)      \
  X(KxCapiImportKeyCertStore, crypt32)
// clang-format on

#endif /* KX_CAPI_API_H */
