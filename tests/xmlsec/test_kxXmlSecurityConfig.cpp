// The security configuration: defaults, algorithm and prefix lookups, the provider name,
// change notification, Assign, and persistence through the runtime's properties text.
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <kxsoap/platform/rtl/rtlFiler.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

struct NameSpaceRow {
  const char* Prefix;
  const char* NameSpace;
};

constexpr NameSpaceRow DefaultNamespaces[] = {
    {"env", "http://www.w3.org/2003/05/soap-envelope"},
    {"soapenv", "http://schemas.xmlsoap.org/soap/envelope/"},
    {"ds", "http://www.w3.org/2000/09/xmldsig#"},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"},
    {"wsa", "http://www.w3.org/2005/08/addressing"},
    {"xenc", "http://www.w3.org/2001/04/xmlenc#"},
    {"wsse11", "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd"},
    {"ec", "http://www.w3.org/2001/10/xml-exc-c14n#"},
};

TEST(XmlSecurityConfig, Defaults) {
  int changes = 0;
  TkxXmlSecurityConfig config;
  config.OnChange = [&](TkxXmlSecurityConfig&) { ++changes; };
  EXPECT_EQ(config.IdName(), "Id");
  EXPECT_EQ(config.PaddingMode(), pmISO10126);
  EXPECT_EQ(config.CSP(), "");
  EXPECT_EQ(config.ProviderType(), 1);
  EXPECT_EQ(config.SignatureStyle(), ssJava);
  EXPECT_TRUE(config.EnableCrlfEncoding());
  EXPECT_EQ(config.GetProviderName(), nullptr);
  EXPECT_EQ(config.GetOwner(), nullptr);

  const std::vector<std::pair<std::string, int32_t>> hashes = {
      {"md2", 0x8001}, {"md5", 0x8003}, {"sha1", 0x8004}};
  ASSERT_EQ(config.HashAlgorithms().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(config.HashAlgorithms().Items(i)->Name(), hashes[i].first);
    EXPECT_EQ(config.HashAlgorithms().Items(i)->Identifier(), hashes[i].second);
  }
  struct CipherRow {
    const char* Name;
    int32_t Id, KeySize;
  };
  constexpr CipherRow ciphers[] = {
      {"aes256", 0x6610, 32}, {"aes192", 0x660F, 24}, {"aes128", 0x660E, 16}};
  ASSERT_EQ(config.CryptAlgorithms().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(config.CryptAlgorithms().Items(i)->Name(), ciphers[i].Name);
    EXPECT_EQ(config.CryptAlgorithms().Items(i)->Identifier(), ciphers[i].Id);
    EXPECT_EQ(config.CryptAlgorithms().Items(i)->KeySize(), ciphers[i].KeySize);
  }
  ASSERT_EQ(config.Namespaces().Count(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(config.Namespaces().Items(i)->Prefix(), DefaultNamespaces[i].Prefix);
    EXPECT_EQ(config.Namespaces().Items(i)->NameSpace(), DefaultNamespaces[i].NameSpace);
  }
  EXPECT_EQ(config.Namespaces().ExtractNamespacePattern(), R"(xmlns\:\w*\s*=\s*\"[^\"]*\")");
  EXPECT_EQ(config.Namespaces().ExtractNamespacePattern().size(), 27u);
  EXPECT_EQ(changes, 0);
}

TEST(XmlSecurityConfig, AlgorithmLookupIsFirstSubstringMatchInListOrder) {
  TkxXmlSecurityConfig config;
  TkxXmlSecurityAlgorithmList& hashes = config.HashAlgorithms();
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2000/09/xmldsig#sha1"), 0x8004);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2000/09/xmldsig#rsa-sha1"), 0x8004);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2001/04/xmldsig-more#md5"), 0x8003);
  EXPECT_EQ(hashes.FindAlgorithm("http://www.w3.org/2001/04/xmlenc#sha256"), nullptr);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2001/04/xmlenc#sha256"), 0);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2000/09/xmldsig#SHA1"),
            0);  // case-sensitive
  EXPECT_EQ(hashes.GetAlgorithmIdentifier(""), 0);

  // An unnamed item matches nothing; a named one inserted before sha1 wins where it occurs.
  hashes.Insert(0);
  auto* rsa = static_cast<TkxXmlSecurityAlgorithm*>(hashes.Insert(2));
  rsa->SetName("rsa-sha");
  rsa->SetIdentifier(0x2400);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2000/09/xmldsig#rsa-sha1"), 0x2400);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("http://www.w3.org/2000/09/xmldsig#sha1"), 0x8004);
  EXPECT_EQ(hashes.GetAlgorithmIdentifier("urn:none"), 0);

  TkxXmlEncryptionAlgorithmList& ciphers = config.CryptAlgorithms();
  TkxXmlEncryptionAlgorithm* aes128 =
      ciphers.FindAlgorithm("http://www.w3.org/2001/04/xmlenc#aes128-cbc");
  ASSERT_NE(aes128, nullptr);
  EXPECT_EQ(aes128->KeySize(), 16);
  EXPECT_EQ(ciphers.AddAlgorithm("tripledes", 0x6603, 24)->KeySize(), 24);
  EXPECT_EQ(ciphers.GetAlgorithmIdentifier("http://www.w3.org/2001/04/xmlenc#tripledes-cbc"),
            0x6603);
}

TEST(XmlSecurityConfig, PrefixLookupAndProviderName) {
  TkxXmlSecurityConfig config;
  TkxSoapNameSpaceList& ns = config.Namespaces();
  EXPECT_EQ(ns.GetPrefix(kxns::WsseUtility), "wsu");
  EXPECT_EQ(ns.GetPrefix(kxns::ExcC14n), "ec");
  EXPECT_EQ(ns.GetPrefix("urn:unlisted"), "");
  EXPECT_EQ(ns.GetPrefix("http://www.w3.org/2000/09/xmldsig"), "");  // exact match only
  EXPECT_EQ(ns.FindNameSpace("urn:unlisted"), nullptr);
  ns.FindNameSpace(kxns::XmlDsig)->SetPrefix("");
  EXPECT_EQ(ns.GetPrefix(kxns::XmlDsig), "");
  EXPECT_NE(ns.FindNameSpace(kxns::XmlDsig), nullptr);
  ns.AddNameSpace("dup", kxns::WsseUtility);
  EXPECT_EQ(ns.GetPrefix(kxns::WsseUtility), "wsu");  // the first item wins

  config.SetCSP("   \t");
  EXPECT_EQ(config.GetProviderName(), nullptr);
  config.SetCSP(" Microsoft Enhanced Cryptographic Provider v1.0 ");
  ASSERT_NE(config.GetProviderName(), nullptr);
  EXPECT_STREQ(config.GetProviderName(), " Microsoft Enhanced Cryptographic Provider v1.0 ");
}

TEST(XmlSecurityConfig, OneNotificationPerEffectiveChange) {
  TkxXmlSecurityConfig config;
  int changes = 0;
  const TkxXmlSecurityConfig* sender = nullptr;
  config.OnChange = [&](TkxXmlSecurityConfig& s) {
    ++changes;
    sender = &s;
  };
  // Each setter gets its current value (nothing), a new value (once) and the new value again.
  const std::vector<std::pair<const char*, std::function<void(bool)>>> setters = {
      {"IdName", [&](bool n) { config.SetIdName(n ? "ID" : "Id"); }},
      {"PaddingMode", [&](bool n) { config.SetPaddingMode(n ? pmPKCS7 : pmISO10126); }},
      {"CSP", [&](bool n) { config.SetCSP(n ? "x" : ""); }},
      {"ProviderType", [&](bool n) { config.SetProviderType(n ? 24 : 1); }},
      {"SignatureStyle", [&](bool n) { config.SetSignatureStyle(n ? ssDotNet : ssJava); }},
      {"EnableCrlfEncoding", [&](bool n) { config.SetEnableCrlfEncoding(!n); }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    changes = 0;
    sender = nullptr;
    set(false);
    EXPECT_EQ(changes, 0);
    set(true);
    set(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sender, &config);
  }

  // Changes inside the tables and Assign do not reach the configuration's OnChange.
  changes = 0;
  config.HashAlgorithms().AddAlgorithm("sha256", 0x800C);
  config.CryptAlgorithms().Items(0)->SetKeySize(31);
  config.Namespaces().Items(0)->SetPrefix("s12");
  config.SetNamespaces(TkxSoapNameSpaceList());
  TkxXmlSecurityConfig other;
  config.Assign(other);
  EXPECT_EQ(changes, 0);
}

TEST(XmlSecurityConfig, ListNotificationsAndUpdateBrackets) {
  TkxXmlSecurityConfig config;
  TkxSoapNameSpaceList& ns = config.Namespaces();
  int changes = 0;
  ns.OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  ns.Items(2)->SetPrefix("ds");  // unchanged
  EXPECT_EQ(changes, 0);
  ns.Items(2)->SetPrefix("dsig");
  ns.Items(2)->SetNameSpace("urn:dsig");
  EXPECT_EQ(changes, 2);
  ns.SetExtractNamespacePattern(ns.ExtractNamespacePattern());
  EXPECT_EQ(changes, 2);
  ns.SetExtractNamespacePattern("xmlns:\\w+");
  EXPECT_EQ(changes, 3);

  changes = 0;
  ns.BeginUpdate();
  ns.BeginUpdate();
  ns.AddNameSpace("a", "urn:a");
  ns.AddNameSpace("b", "urn:b");
  ns.EndUpdate();
  EXPECT_EQ(changes, 0);
  ns.EndUpdate();
  EXPECT_EQ(changes, 1);

  // Copying a whole table is one bracket too.
  TkxXmlSecurityAlgorithmList hashes;
  hashes.AddAlgorithm("sha512", 0x800E);
  changes = 0;
  config.HashAlgorithms().OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  config.SetHashAlgorithms(hashes);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(config.HashAlgorithms().Count(), 1);
  EXPECT_EQ(config.HashAlgorithms().Items(0)->Name(), "sha512");
}

TEST(XmlSecurityConfig, AssignCopiesTheDocumentedSubset) {
  TkxXmlSecurityConfig source;
  source.SetIdName("ID");
  source.SetPaddingMode(pmZeros);
  source.SetProviderType(24);
  source.SetCSP("csp");
  source.SetSignatureStyle(ssDotNet);
  source.SetEnableCrlfEncoding(false);
  source.HashAlgorithms().Clear();
  source.HashAlgorithms().AddAlgorithm("sha256", 0x800C);
  source.CryptAlgorithms().Delete(0);
  source.Namespaces().Clear();

  TkxXmlSecurityConfig target;
  target.Assign(source);
  EXPECT_EQ(target.IdName(), "ID");
  EXPECT_EQ(target.PaddingMode(), pmZeros);
  EXPECT_EQ(target.ProviderType(), 24);
  EXPECT_STREQ(target.GetProviderName(), "csp");
  ASSERT_EQ(target.HashAlgorithms().Count(), 1);
  EXPECT_EQ(target.HashAlgorithms().Items(0)->Identifier(), 0x800C);
  ASSERT_EQ(target.CryptAlgorithms().Count(), 2);
  EXPECT_EQ(target.CryptAlgorithms().Items(0)->Name(), "aes192");
  EXPECT_EQ(target.CryptAlgorithms().Items(0)->KeySize(), 24);
  // Left as they were.
  EXPECT_EQ(target.SignatureStyle(), ssJava);
  EXPECT_TRUE(target.EnableCrlfEncoding());
  EXPECT_EQ(target.Namespaces().Count(), 9);

  // Items copy across the two algorithm item classes; KeySize only between cipher items.
  TkxXmlEncryptionAlgorithmList ciphers;
  ciphers.Assign(target.HashAlgorithms());
  EXPECT_EQ(ciphers.Items(0)->Name(), "sha256");
  EXPECT_EQ(ciphers.Items(0)->KeySize(), 0);

  EXPECT_THROW(target.Assign(target.Namespaces()), EConvertError);
  EXPECT_THROW(target.HashAlgorithms().Assign(target.Namespaces()), EConvertError);
}

TEST(XmlSecurityConfig, StoredCollectionReplacesTheDefaults) {
  TkxXmlSecurityConfig config;
  int changes = 0;
  config.OnChange = [&](TkxXmlSecurityConfig&) { ++changes; };
  ReadObjectProperties(
      "IdName = 'ID'\n"
      "Namespaces = <\n"
      "  item\n"
      "    Prefix = 's'\n"
      "    NameSpace = 'http://schemas.xmlsoap.org/soap/envelope/'\n"
      "  end\n"
      "  item\n"
      "    Prefix = 'dsig'\n"
      "    NameSpace = 'http://www.w3.org/2000/09/xmldsig#'\n"
      "  end>\n",
      config);
  EXPECT_EQ(changes, 1);  // IdName; the table changes raise no OnChange
  EXPECT_EQ(config.IdName(), "ID");
  ASSERT_EQ(config.Namespaces().Count(), 2);
  EXPECT_EQ(config.Namespaces().GetPrefix(kxns::Soap11Envelope), "s");
  EXPECT_EQ(config.Namespaces().GetPrefix(kxns::XmlDsig), "dsig");
  EXPECT_EQ(config.Namespaces().GetPrefix(kxns::WsseUtility), "");
  // Tables not in the text keep their defaults.
  EXPECT_EQ(config.HashAlgorithms().Count(), 3);
  EXPECT_EQ(config.CryptAlgorithms().Count(), 3);

  // An empty stored collection empties the table.
  ReadObjectProperties("HashAlgorithms = <>\n", config);
  EXPECT_EQ(config.HashAlgorithms().Count(), 0);
}

TEST(XmlSecurityConfig, WrittenConfigurationReadsBackEqual) {
  TkxXmlSecurityConfig config;
  config.SetIdName("ID");
  config.SetPaddingMode(pmANSIX923);
  config.SetCSP("Microsoft Enhanced RSA and AES Cryptographic Provider");
  config.SetProviderType(24);
  config.SetSignatureStyle(ssDotNet);
  config.SetEnableCrlfEncoding(false);
  config.HashAlgorithms().AddAlgorithm("sha256", 0x800C);
  config.CryptAlgorithms().Delete(1);
  config.CryptAlgorithms().AddAlgorithm("it's", 0x6611, 0);
  config.Namespaces().Items(2)->SetPrefix("");
  config.Namespaces().SetExtractNamespacePattern("xmlns:(\\w+)='[^']*'");
  const std::string text = WriteObjectProperties(config);

  TkxXmlSecurityConfig copy;
  ReadObjectProperties(text, copy);
  EXPECT_EQ(WriteObjectProperties(copy), text);
  EXPECT_EQ(copy.IdName(), "ID");
  EXPECT_EQ(copy.PaddingMode(), pmANSIX923);
  EXPECT_STREQ(copy.GetProviderName(), "Microsoft Enhanced RSA and AES Cryptographic Provider");
  EXPECT_EQ(copy.ProviderType(), 24);
  EXPECT_EQ(copy.SignatureStyle(), ssDotNet);
  EXPECT_FALSE(copy.EnableCrlfEncoding());
  ASSERT_EQ(copy.HashAlgorithms().Count(), 4);
  EXPECT_EQ(copy.HashAlgorithms().Items(3)->Identifier(), 0x800C);
  ASSERT_EQ(copy.CryptAlgorithms().Count(), 3);
  EXPECT_EQ(copy.CryptAlgorithms().Items(1)->Name(), "aes128");
  EXPECT_EQ(copy.CryptAlgorithms().Items(1)->KeySize(), 16);
  EXPECT_EQ(copy.CryptAlgorithms().Items(2)->Name(), "it's");
  ASSERT_EQ(copy.Namespaces().Count(), 9);
  EXPECT_EQ(copy.Namespaces().GetPrefix(kxns::XmlDsig), "");
  EXPECT_EQ(copy.Namespaces().ExtractNamespacePattern(), "xmlns:(\\w+)='[^']*'");

  // Defaults are not stored; the tables always are.
  const std::string defaults = WriteObjectProperties(*std::make_unique<TkxXmlSecurityConfig>());
  EXPECT_EQ(defaults.find("IdName"), std::string::npos);
  EXPECT_EQ(defaults.find("ExtractNamespacePattern"), std::string::npos);
  EXPECT_NE(defaults.find("HashAlgorithms = <"), std::string::npos);
  EXPECT_NE(defaults.find("'ec'"), std::string::npos);
}

TEST(XmlSecurityConfig, InvalidStoredValuesAreRejected) {
  constexpr const char* texts[] = {
      "ProviderType = 'one'\n",
      "ProviderType = 4294967296\n",
      "PaddingMode = pmBogus\n",
      "SignatureStyle = 1\n",
      "EnableCrlfEncoding = 'yes'\n",
      "Namespaces = 'ds'\n",
      "HashAlgorithms = <\n  item\n    Identifier = 'x'\n  end>\n",
      "CryptAlgorithms = <\n  item\n    KeySize = -2147483649\n  end>\n",
      "Namespaces = <\n  item\n    Colour = 'red'\n  end>\n",
      "Unknown = 1\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TkxXmlSecurityConfig config;
    EXPECT_THROW(ReadObjectProperties(text, config), EReadError);
  }
}

}  // namespace
}  // namespace kx
