// The provider library against OpenSSL's EVP calls in the same run: SHA-1 through the hash
// functions, RSA-2048 signing and verification, AES-256-CBC through CryptEncrypt, and PKCS #12
// import. The per-call costs of one XML signature come each on their own (acquiring the
// certificate's private key with the key comparison, a verify-only context, hashing 1 KB,
// importing the certificate's public key) and together as the whole sequence that signs one
// SignedInfo.
#include <kxsoap/platform/capi/kxCapiApi.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

using namespace kx;
using namespace kx::capi;

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// One RSA-2048 key with a self-signed certificate, as a PKCS #12 file (OpenSSL's defaults:
// AES-256-CBC, PBKDF2) and imported into the provider.
struct Fixture {
  EVP_PKEY* Key = nullptr;
  X509* X = nullptr;  // the certificate as OpenSSL parsed it, for the peer side
  Bytes Pfx;
  HCERTSTORE Store = nullptr;
  PCCERT_CONTEXT Cert = nullptr;
  HCRYPTPROV KeyProv = 0;
  HCRYPTPROV Verify = 0;
  HCRYPTKEY PublicKey = 0;

  Fixture() {
    Key = EVP_RSA_gen(2048);
    Check(Key, "key");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    ::X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, Key);
    Check(X509_sign(x, Key, EVP_sha256()) > 0, "sign");
    PKCS12* p12 = PKCS12_create("bench", "bench", Key, x, nullptr, 0, 0, 0, 0, 0);
    Check(p12, "pkcs12");
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    Pfx.assign(der, der + len);
    OPENSSL_free(der);
    PKCS12_free(p12);
    X = x;

    CRYPT_DATA_BLOB blob{static_cast<DWORD>(Pfx.size()), Pfx.data()};
    Store = PFXImportCertStore(&blob, u"bench", 0);
    Check(Store, "import");
    Cert = CertEnumCertificatesInStore(Store, nullptr);
    Check(Cert && CryptAcquireCertificatePrivateKey(Cert, 0, nullptr, &KeyProv, nullptr, nullptr),
          "private key");
    Check(CryptAcquireContextA(&Verify, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT),
          "context");
    Check(CryptImportPublicKeyInfoEx(Verify, X509_ASN_ENCODING,
                                     &Cert->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr,
                                     &PublicKey),
          "public key");
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

const Bytes& Data(size_t n) {
  static std::vector<Bytes> cache;
  for (const auto& b : cache) {
    if (b.size() == n) return b;
  }
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  cache.push_back(std::move(b));
  return cache.back();
}

const std::string kSignedInfo(600, 'x');  // about the size of a canonical SignedInfo

// ---- SHA-1 ----
void BM_Sha1_Provider(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  HCRYPTPROV prov = Shared().Verify;
  for (auto _ : state) {
    HCRYPTHASH h = 0;
    CryptCreateHash(prov, CALG_SHA1, 0, 0, &h);
    CryptHashData(h, data.data(), static_cast<DWORD>(data.size()), 0);
    BYTE value[20];
    DWORD len = sizeof value;
    CryptGetHashParam(h, HP_HASHVAL, value, &len, 0);
    CryptDestroyHash(h);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha1_Evp(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    unsigned char value[20];
    EVP_Digest(data.data(), data.size(), value, nullptr, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ---- Per-call costs of one signature ----
// The private key of the certificate, checked against its public key (as the signature code
// asks for it), and the peer's check of a key against a parsed certificate.
void BM_AcquirePrivateKey_Provider(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    HCRYPTPROV prov = 0;
    DWORD spec = 0;
    BOOL callerFree = FALSE;
    Check(CryptAcquireCertificatePrivateKey(f.Cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &prov,
                                            &spec, &callerFree),
          "CryptAcquireCertificatePrivateKey");
    CryptReleaseContext(prov, 0);
  }
}

void BM_AcquirePrivateKey_Evp(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    Check(X509_check_private_key(f.X, f.Key) == 1, "X509_check_private_key");
    EVP_PKEY_up_ref(f.Key);
    EVP_PKEY_free(f.Key);
  }
}

// A verify-only context, as each reference digest acquires one.
void BM_AcquireVerifyContext_Provider(benchmark::State& state) {
  for (auto _ : state) {
    HCRYPTPROV prov = 0;
    Check(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT),
          "CryptAcquireContext");
    CryptReleaseContext(prov, 0);
  }
}

// The certificate's public key as a key handle (verification), and the peer's from the parsed
// certificate.
void BM_ImportPublicKey_Provider(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    HCRYPTKEY key = 0;
    Check(CryptImportPublicKeyInfoEx(f.Verify, X509_ASN_ENCODING,
                                     &f.Cert->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr, &key),
          "CryptImportPublicKeyInfoEx");
    CryptDestroyKey(key);
  }
}

void BM_ImportPublicKey_Evp(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    EVP_PKEY* key = X509_get_pubkey(f.X);
    Check(key, "X509_get_pubkey");
    EVP_PKEY_free(key);
  }
}

// Everything one SignedInfo costs: the private key with the comparison, a hash of the octets,
// the length query and the signature.
void BM_SignSequence_Provider(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    HCRYPTPROV prov = 0;
    DWORD spec = 0;
    BOOL callerFree = FALSE;
    Check(CryptAcquireCertificatePrivateKey(f.Cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &prov,
                                            &spec, &callerFree),
          "CryptAcquireCertificatePrivateKey");
    HCRYPTHASH h = 0;
    Check(CryptCreateHash(prov, CALG_SHA1, 0, 0, &h), "CryptCreateHash");
    CryptHashData(h, reinterpret_cast<const BYTE*>(kSignedInfo.data()),
                  static_cast<DWORD>(kSignedInfo.size()), 0);
    DWORD len = 0;
    Check(CryptSignHashA(h, spec, nullptr, 0, nullptr, &len), "CryptSignHash");
    BYTE sig[256];
    Check(CryptSignHashA(h, spec, nullptr, 0, sig, &len), "CryptSignHash");
    CryptDestroyHash(h);
    CryptReleaseContext(prov, 0);
    benchmark::DoNotOptimize(sig);
  }
}

void BM_SignSequence_Evp(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    Check(X509_check_private_key(f.X, f.Key) == 1, "X509_check_private_key");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, f.Key);
    unsigned char sig[256];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(kSignedInfo.data()),
                   kSignedInfo.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(sig);
  }
}

// ---- RSA-2048 SHA-1 signatures ----
void BM_RsaSign_Provider(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    HCRYPTHASH h = 0;
    CryptCreateHash(f.KeyProv, CALG_SHA1, 0, 0, &h);
    CryptHashData(h, reinterpret_cast<const BYTE*>(kSignedInfo.data()),
                  static_cast<DWORD>(kSignedInfo.size()), 0);
    BYTE sig[256];
    DWORD len = sizeof sig;
    Check(CryptSignHashA(h, AT_KEYEXCHANGE, nullptr, 0, sig, &len), "CryptSignHash");
    CryptDestroyHash(h);
    benchmark::DoNotOptimize(sig);
  }
}

void BM_RsaSign_Evp(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, f.Key);
    unsigned char sig[256];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(kSignedInfo.data()),
                   kSignedInfo.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(sig);
  }
}

Bytes ProviderSignature() {
  Fixture& f = Shared();
  HCRYPTHASH h = 0;
  CryptCreateHash(f.KeyProv, CALG_SHA1, 0, 0, &h);
  CryptHashData(h, reinterpret_cast<const BYTE*>(kSignedInfo.data()),
                static_cast<DWORD>(kSignedInfo.size()), 0);
  Bytes sig(256);
  DWORD len = 256;
  Check(CryptSignHashA(h, AT_KEYEXCHANGE, nullptr, 0, sig.data(), &len), "CryptSignHash");
  CryptDestroyHash(h);
  return sig;
}

void BM_RsaVerify_Provider(benchmark::State& state) {
  Fixture& f = Shared();
  const Bytes sig = ProviderSignature();
  for (auto _ : state) {
    HCRYPTHASH h = 0;
    CryptCreateHash(f.Verify, CALG_SHA1, 0, 0, &h);
    CryptHashData(h, reinterpret_cast<const BYTE*>(kSignedInfo.data()),
                  static_cast<DWORD>(kSignedInfo.size()), 0);
    Check(CryptVerifySignatureA(h, sig.data(), 256, f.PublicKey, nullptr, 0),
          "CryptVerifySignature");
    CryptDestroyHash(h);
  }
}

void BM_RsaVerify_Evp(benchmark::State& state) {
  Fixture& f = Shared();
  Bytes sig = ProviderSignature();
  std::reverse(sig.begin(), sig.end());
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, f.Key);
    Check(EVP_DigestVerify(ctx, sig.data(), sig.size(),
                           reinterpret_cast<const unsigned char*>(kSignedInfo.data()),
                           kSignedInfo.size()) == 1,
          "EVP_DigestVerify");
    EVP_MD_CTX_free(ctx);
  }
}

// ---- AES-256-CBC ----
const Bytes kAesKey(32, 0x5C);
const Bytes kIv(16, 0x01);

HCRYPTKEY ProviderAesKey() {
  HCRYPTPROV prov = Shared().Verify;
  HCRYPTKEY exchange = 0;
  Check(CryptGenKey(prov, AT_KEYEXCHANGE, 0x04000000, &exchange), "CryptGenKey");
  DWORD len = 32;
  CryptEncrypt(exchange, 0, TRUE, 0, nullptr, &len, 0);
  Bytes blob(12 + len, 0);
  blob[0] = SIMPLEBLOB;
  blob[1] = CUR_BLOB_VERSION;
  const ALG_ID alg = CALG_AES_256, keyx = CALG_RSA_KEYX;
  std::memcpy(&blob[4], &alg, 4);
  std::memcpy(&blob[8], &keyx, 4);
  std::memcpy(&blob[12], kAesKey.data(), 32);
  DWORD dataLen = 32;
  Check(CryptEncrypt(exchange, 0, TRUE, 0, &blob[12], &dataLen, len), "wrap");
  HCRYPTKEY key = 0;
  Check(CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), exchange, 0, &key),
        "CryptImportKey");
  CryptDestroyKey(exchange);
  Check(CryptSetKeyParam(key, KP_IV, kIv.data(), 0), "KP_IV");
  return key;
}

void BM_Aes256Cbc_Provider(benchmark::State& state) {
  HCRYPTKEY key = ProviderAesKey();
  Bytes buf = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Check(CryptSetKeyParam(key, KP_IV, kIv.data(), 0), "KP_IV");
    DWORD len = static_cast<DWORD>(buf.size());
    Check(CryptEncrypt(key, 0, FALSE, 0, buf.data(), &len, len), "CryptEncrypt");
    benchmark::DoNotOptimize(buf.data());
  }
  CryptDestroyKey(key);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes256Cbc_Evp(benchmark::State& state) {
  Bytes buf = Data(static_cast<size_t>(state.range(0)));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kAesKey.data(), kIv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_EncryptUpdate(ctx, buf.data(), &len, buf.data(), static_cast<int>(buf.size()));
    benchmark::DoNotOptimize(buf.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ---- PKCS #12 ----
void BM_Pkcs12Import_Provider(benchmark::State& state) {
  Bytes pfx = Shared().Pfx;
  for (auto _ : state) {
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
    HCERTSTORE s = PFXImportCertStore(&blob, u"bench", 0);
    Check(s, "PFXImportCertStore");
    CertCloseStore(s, 0);
  }
}

void BM_Pkcs12Parse_Evp(benchmark::State& state) {
  const Bytes& pfx = Shared().Pfx;
  for (auto _ : state) {
    const unsigned char* q = pfx.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &q, static_cast<long>(pfx.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Check(PKCS12_parse(p12, "bench", &key, &cert, nullptr) == 1, "PKCS12_parse");
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
  }
}

}  // namespace

BENCHMARK(BM_Sha1_Provider)->Arg(1 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha1_Evp)->Arg(1 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha1_Provider)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_Evp)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcquirePrivateKey_Provider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcquirePrivateKey_Evp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcquireVerifyContext_Provider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportPublicKey_Provider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportPublicKey_Evp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignSequence_Provider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignSequence_Evp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaSign_Provider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaSign_Evp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaVerify_Provider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaVerify_Evp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aes256Cbc_Provider)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aes256Cbc_Evp)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pkcs12Import_Provider)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pkcs12Parse_Evp)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
