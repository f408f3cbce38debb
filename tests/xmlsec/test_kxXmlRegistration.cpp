// The one-time registration of the XML security classes: many threads using the registries at
// once for the first time in the process register every class exactly once, in order; classes
// an application registers come after the built-in ones; unit shut-down empties the registries.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/platform/rtl/rtlUnits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kx {
namespace {

class TkxTestKeyInfo : public TkxXmlSKIKeyInfo {
 public:
  using TkxXmlSKIKeyInfo::TkxXmlSKIKeyInfo;
};

template <class TClass>
std::vector<std::string> Names(const std::vector<TClass>& Classes) {
  std::vector<std::string> names;
  for (const TClass& c : Classes) names.push_back(c.ClassName);
  return names;
}

const std::vector<std::string> BuiltInKeyInfos = {
    "TkxXmlSKIKeyInfo",        "TkxXmlX509CertificateKeyInfo", "TkxXmlX509KeyInfo",
    "TkxXmlThumbprintKeyInfo", "TkxXmlEncryptedKeyInfo",       "TkxXmlX509DataKeyInfo"};

void ExpectBuiltIns() {
  EXPECT_EQ(Names(TkxXmlKeyInfo::RegisteredKeyInfos()), BuiltInKeyInfos);
  EXPECT_EQ(Names(TkxXmlSignature::RegisteredSignatures()),
            (std::vector<std::string>{"TkxXmlSignatureRSA", "TkxXmlSignatureECDSA"}));
  EXPECT_EQ(Names(TkxXmlTransform::RegisteredTransforms()),
            std::vector<std::string>{"TkxXmlTransformC14nExcl"});
  EXPECT_EQ(Names(TkxXmlEncryptedKey::RegisteredEncryptedKeyClasses()),
            std::vector<std::string>{"TkxXmlEncryptedKeyRSA"});
  EXPECT_EQ(Names(TkxXmlEncryptedData::RegisteredEncryptedDataClasses()),
            std::vector<std::string>{"TkxXmlEncryptedDataAES"});
}

// Runs first in this process: nothing has touched the registries before.
TEST(XmlSecurityRegistration, ConcurrentFirstUseRegistersOnceInOrder) {
  constexpr int ThreadCount = 16;
  std::atomic<int> waiting{ThreadCount};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      try {
        TkxXmlSecurityConfig config;
        TkxXmlSignReferenceList references;
        switch (i % 4) {
          case 0:
            RegisterSecurityClasses();
            break;
          case 1:
            TkxXmlSignature::CreateSignatureForMethod(kxalg::RsaSha1, references, config);
            break;
          case 2:
            TkxXmlEncryptedData::CreateForMethod(kxalg::Aes128Cbc, config);
            break;
          default:
            if (TkxXmlKeyInfo::RegisteredKeyInfos().size() != BuiltInKeyInfos.size())
              failures.fetch_add(1);
        }
      } catch (...) {
        failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  ExpectBuiltIns();
  RegisterSecurityClasses();  // later calls add nothing
  ExpectBuiltIns();
}

TEST(XmlSecurityRegistration, ApplicationClassesComeAfterTheBuiltIns) {
  TkxXmlKeyInfo::RegisterKeyInfo(KeyInfoClassOf<TkxTestKeyInfo>());
  std::vector<std::string> names = Names(TkxXmlKeyInfo::RegisteredKeyInfos());
  ASSERT_EQ(names.size(), BuiltInKeyInfos.size() + 1);
  EXPECT_EQ(names.back(), "TkxTestKeyInfo");

  // Unit shut-down frees the registries; the next use registers the built-ins again, once.
  FinalizeUnits();
  ExpectBuiltIns();
}

}  // namespace
}  // namespace kx
