// kxsoap hash: the digest of a file or of standard input through the crypto provider.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <istream>
#include <memory>
#include <ostream>

namespace kx::cli {
namespace {

// A provider hash for any of the algorithms the provider offers.
class TProviderHash : public TkxCryptApiHash {
 public:
  TProviderHash(ALG_ID Algorithm, const char* Provider, DWORD ProviderType)
      : FAlgorithm(Algorithm), FProvider(Provider), FProviderType(ProviderType) {}
  ALG_ID GetHashAlgorithm() override { return FAlgorithm; }
  std::string GetCSP() override { return FProvider; }
  DWORD GetProviderType() override { return FProviderType; }

 private:
  ALG_ID FAlgorithm;
  const char* FProvider;
  DWORD FProviderType;
};

std::unique_ptr<TkxHash> CreateHash(const std::string& Name) {
  if (Name == "md5") return std::make_unique<TkxMd5>();
  if (Name == "sha1") return std::make_unique<TkxSha1>();
  if (Name == "md2") return std::make_unique<TProviderHash>(CALG_MD2, MS_DEF_PROV_A, PROV_RSA_FULL);
  if (Name == "sha256")
    return std::make_unique<TProviderHash>(CALG_SHA_256, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES);
  if (Name == "sha384")
    return std::make_unique<TProviderHash>(CALG_SHA_384, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES);
  if (Name == "sha512")
    return std::make_unique<TProviderHash>(CALG_SHA_512, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES);
  throw ECliUsageError("unknown algorithm '" + Name + "' (md2, md5, sha1, sha256, sha384, sha512)");
}

int RunHash(TCliArgs& Args, TCliIO& IO) {
  std::string algorithm = Args.Value("alg");
  std::vector<std::string> files = Args.Positional();
  Args.CheckAllUsed();
  if (algorithm.empty()) throw ECliUsageError("--alg is required");
  if (files.size() > 1) throw ECliUsageError("at most one FILE");
  std::unique_ptr<TkxHash> hash = CreateHash(algorithm);
  hash->Init();
  std::vector<char> buffer(1 << 20);
  if (files.empty() || files[0] == "-") {
    while (IO.In) {
      IO.In.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      hash->Update(buffer.data(), 0, IO.In.gcount());
    }
  } else {
    // Read in blocks until the file ends, a pipe as well as a regular file.
    WithInputContext({"", files[0], "the file to digest"}, [&] {
      TFileStream file(files[0], fmOpenRead | fmShareDenyWrite);
      int64_t n;
      while ((n = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0)
        hash->Update(buffer.data(), 0, n);
    });
  }
  IO.Out << LowerCase(BytesToHex(hash->Done())) << "\n";
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "hash",
    "digest of a file or standard input (md2, md5, sha1, sha256, sha384, sha512)",
    "kxsoap hash --alg md2|md5|sha1|sha256|sha384|sha512 [FILE]",
    "Prints the digest of FILE (standard input when no FILE is given, or for -) as lower-case\n"
    "hexadecimal on one line, computed by the crypto provider.\n",
    {
        ChoiceOption("alg", "NAME", {"md2", "md5", "sha1", "sha256", "sha384", "sha512"},
                     "the hash algorithm (required)"),
    },
    "",
    RunHash,
});

}  // namespace
}  // namespace kx::cli
