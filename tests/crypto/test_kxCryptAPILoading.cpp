// Loading the provider libraries at first use: a missing library gives the general error, and a
// later call succeeds once the setting points at the library again. One test, one process: the
// steps depend on what the process has loaded so far.
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptExt.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

namespace kx {
namespace {

bool IsLoaded(const std::string& Path) {
  void* handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The message of the general error raised by Call; fails the test for any other outcome.
template <class F>
std::string GeneralError(F Call) {
  try {
    Call();
  } catch (const EkxCryptError& e) {
    ADD_FAILURE() << "a crypt error instead of the general error: " << e.Message();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no error";
  return std::string();
}

TEST(CryptLibraryLoading, MissingLibrariesFailUntilTheSettingIsRight) {
  const std::string provider = GetCryptLibraryFileName(TkxCryptLibrary::clCrypt32);
  ASSERT_EQ(std::filesystem::path(provider).filename(), "libkxcapi.so");
  ASSERT_TRUE(std::filesystem::exists(provider))
      << "the default is the provider beside libkxsoap.so";
  EXPECT_EQ(GetCryptLibraryFileName(TkxCryptLibrary::clAdvapi32), provider);

  // Nothing has used crypto yet: nothing is loaded.
  EXPECT_FALSE(IsLoaded(provider));
  EXPECT_FALSE(CryptLibrariesLoaded());
  EXPECT_EQ(GetLastCryptError(), 0u);

  // crypt32 missing: even an advapi32 function fails, with the loader's message.
  SetCryptLibraryFileName(TkxCryptLibrary::clCrypt32, "/nonexistent/libkxcapi.so");
  HCRYPTPROV context = 0;
  auto acquire = [&] {
    return kx::CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  };
  EXPECT_NE(GeneralError(acquire).find("/nonexistent/libkxcapi.so"), std::string::npos);
  EXPECT_FALSE(IsLoaded(provider));
  // The error text of a crypt error needs no loaded provider.
  EXPECT_EQ(GetCryptErrorText(-5, "CryptHashData"), "CryptHashData error - -5");

  // crypt32 back, advapi32 missing: crypt32 loads and stays loaded, the call still fails.
  SetCryptLibraryFileName(TkxCryptLibrary::clCrypt32, "");
  SetCryptLibraryFileName(TkxCryptLibrary::clAdvapi32, "/nonexistent/advapi.so");
  EXPECT_NE(GeneralError(acquire).find("/nonexistent/advapi.so"), std::string::npos);
  EXPECT_TRUE(IsLoaded(provider));
  EXPECT_FALSE(CryptLibrariesLoaded());

  // Both right: the call goes through.
  SetCryptLibraryFileName(TkxCryptLibrary::clAdvapi32, provider);
  ASSERT_TRUE(acquire());
  EXPECT_TRUE(CryptLibrariesLoaded());
  EXPECT_TRUE(kx::CryptReleaseContext(context, 0));

  // Unloading forgets the handles and the bound functions; the next call loads and binds again.
  UnloadCryptLibraries();
  EXPECT_FALSE(CryptLibrariesLoaded());
  ASSERT_TRUE(acquire());
  EXPECT_TRUE(kx::CryptReleaseContext(context, 0));

  // A function the library lacks is the general error too.
  EXPECT_THROW(
      BindCryptFunction(dlopen(provider.c_str(), RTLD_NOW | RTLD_NOLOAD), "NoSuchFunction", false),
      Exception);
}

TEST(CryptLibraryLoading, KeyExchangeLibrary) {
  const std::string library = GetCryptExtLibraryFileName();
  ASSERT_EQ(std::filesystem::path(library).filename(), "libkxcryptext.so");
  ASSERT_TRUE(std::filesystem::exists(library));

  SetCryptExtLibraryFileName("/nonexistent/libkxcryptext.so");
  BYTE output[256];
  auto encrypt = [&] {
    return kx::RsaEncryptKeyExchange(u"00", u"MY", 0x10000, output, 16, output, sizeof output, 1);
  };
  std::string message = GeneralError(encrypt);
  EXPECT_EQ(message.substr(message.size() - std::string(" (/nonexistent/libkxcryptext.so)").size()),
            " (/nonexistent/libkxcryptext.so)");

  SetCryptExtLibraryFileName("");
  // Loaded now; an unknown certificate is a failed call (0), not an error.
  EXPECT_EQ(encrypt(), 0u);
  EXPECT_TRUE(IsLoaded(library));
  UnloadCryptExtLibrary();
  EXPECT_EQ(encrypt(), 0u);
}

}  // namespace
}  // namespace kx
