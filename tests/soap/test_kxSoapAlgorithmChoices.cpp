// The sender's algorithm choices of kxsoap sign and encrypt (short names, URIs, defaults that
// follow the key, checked by xmlsec1), and the receiver's algorithm policy: the strict lists and
// key size of VerifyMessage and DecryptMessage, and kxsoap verify/decrypt --profile.
#include "kxSoapTestSupport.h"

#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

const std::string Peer =
    "/usr/bin/python3 " + ShellQuote(std::string(KX_TEST_DATA_DIR) + "/../soap/zeep_peer.py");
const std::string NotAllowed = kxsoapmsg::AlgorithmNotAllowed;

class AlgorithmChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-algorithm-choices");
    WriteFile(Dir + "/in.xml", SampleEnvelope());
  }
  std::string Path(const std::string& Name) const { return ShellQuote(Dir + "/" + Name); }
  std::string Text(const std::string& Name) const { return ReadFile(Dir + "/" + Name); }
  TCommandResult Sign(const std::string& Options, const std::string& Out = "signed.xml",
                      const std::string& P12 = ShellQuote(Fixture("signer.p12"))) {
    return RunToolTo("sign --in " + Path("in.xml") + " --p12 " + P12 +
                         " --password-env KX_P12_PASSWORD --ref MsgBody --ref MsgOperation " +
                         Options,
                     Dir + "/" + Out);
  }
  TCommandResult Encrypt(const std::string& Options, const std::string& Out = "encrypted.xml",
                         const std::string& Cert = ShellQuote(Fixture("recipient.pem"))) {
    return RunToolTo(
        "encrypt --in " + Path("in.xml") + " --cert " + Cert + " --ref MsgBody " + Options,
        Dir + "/" + Out);
  }
  TCommandResult Verify(const std::string& File, const std::string& Options = "") {
    return RunTool("verify --in " + Path(File) + " --cert " + ShellQuote(Fixture("signer.pem")) +
                   " " + Options);
  }
  TCommandResult Decrypt(const std::string& File, const std::string& Options = "") {
    return RunToolTo("decrypt --in " + Path(File) + " --p12 " +
                         ShellQuote(Fixture("recipient.p12")) + " --password-env KX_P12_PASSWORD " +
                         Options,
                     Dir + "/decrypted.xml");
  }
  bool Xmlsec1Verifies(const std::string& File) {
    const std::vector<std::string> ids = {std::string(kxns::Soap11Envelope) + ":Body", "Operation"};
    return kxtest::Xmlsec1Verify(Dir + "/" + File,
                                 {.IdNodes = ids, .PubKeyCertPem = Fixture("signer.pem")})
               .ExitCode == 0;
  }
  std::string Dir;
};

TEST_F(AlgorithmChoices, SignDefaultsToSha256AndTakesNamesAndUris) {
  // The tool's default for an RSA key: rsa-sha256 with SHA-256 digests, which xmlsec1 checks.
  TCommandResult r = Sign("");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::string text = Text("signed.xml");
  EXPECT_NE(text.find(std::string("SignatureMethod Algorithm=\"") + kxalg::RsaSha256 + "\""),
            std::string::npos);
  EXPECT_NE(text.find(std::string("DigestMethod Algorithm=\"") + kxalg::DigestSha256 + "\""),
            std::string::npos);
  EXPECT_EQ(text.find(kxalg::DigestSha1), std::string::npos);
  EXPECT_TRUE(Xmlsec1Verifies("signed.xml"));
  EXPECT_EQ(Verify("signed.xml").ExitCode, 0);

  struct Row {
    const char* Options;
    const char* Signature;
    const char* Digest;
  };
  const Row rows[] = {
      {"--signature-method rsa-sha1 --digest-method sha1", kxalg::RsaSha1, kxalg::DigestSha1},
      {"--signature-method rsa-sha512 --digest-method sha384", kxalg::RsaSha512,
       kxalg::DigestSha384},
      {"--signature-method rsa-sha384 --digest-method sha224", kxalg::RsaSha384,
       kxalg::DigestSha224},
      {"--signature-method http://www.w3.org/2001/04/xmldsig-more#rsa-sha256 --digest-method "
       "http://www.w3.org/2001/04/xmlenc#sha512",
       kxalg::RsaSha256, kxalg::DigestSha512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Options);
    r = Sign(row.Options);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    text = Text("signed.xml");
    EXPECT_NE(text.find(std::string("SignatureMethod Algorithm=\"") + row.Signature + "\""),
              std::string::npos);
    EXPECT_NE(text.find(std::string("DigestMethod Algorithm=\"") + row.Digest + "\""),
              std::string::npos);
    EXPECT_TRUE(Xmlsec1Verifies("signed.xml"));
    EXPECT_EQ(Verify("signed.xml").ExitCode, 0);
  }

  // An unknown name is a usage error naming the choices; an unknown URI reaches the library.
  r = Sign("--signature-method rsa-md5");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(
      r.Output.find("--signature-method takes one of rsa-sha1, rsa-sha256, rsa-sha384, rsa-sha512, "
                    "rsa-pss-sha256, rsa-pss-sha384, rsa-pss-sha512, ecdsa-sha256, ecdsa-sha384, "
                    "ecdsa-sha512, or a URI"),
      std::string::npos)
      << r.Output;
  EXPECT_EQ(Sign("--digest-method md5").ExitCode, 2);
  r = Sign("--signature-method urn:none");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, std::string(kxsoapmsg::SignatureMethodNotSupported) + "\n");
  const TCommandResult help = RunTool("sign --help");
  for (const char* name : {"--signature-method NAME", "--digest-method NAME", "rsa-pss-sha512",
                           "ecdsa-sha384", "sha224"})
    EXPECT_NE(help.Output.find(name), std::string::npos) << name;
}

// PSS and ECDSA map to the table's URIs; until their XML signature classes exist the library
// refuses them (-48). Either outcome is checked, so the test holds once they sign.
TEST_F(AlgorithmChoices, PssAndEcdsaSignAndVerifyEndToEnd) {
  struct Row {
    const char* Options;
    bool Ec;
    const char* Uri;
  };
  const std::string ecP12 = ShellQuote(kxtest::Fixture("ec", "p256.p12"));
  const std::string ecPem = ShellQuote(kxtest::Fixture("ec", "p256.pem"));
  const Row rows[] = {
      {"--signature-method rsa-pss-sha256", false,
       "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1"},
      {"--signature-method rsa-pss-sha512", false,
       "http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1"},
      {"", true, "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"},  // the EC key's default
      {"--signature-method ecdsa-sha384", true,
       "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Uri);
    const std::string p12 = row.Ec ? ecP12 : ShellQuote(Fixture("signer.p12"));
    const TCommandResult run = kxtest::RunShell(
        ShellQuote(Tool()) + " sign --in " + Path("in.xml") + " --p12 " + p12 +
            " --password-env KX_PW --ref MsgBody " + row.Options + " > " + Path("signed.xml"),
        {.MergeError = true, .Env = {{"KX_PW", row.Ec ? "kx-ec" : FixturePassword}}});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(Text("signed.xml").find(std::string("SignatureMethod Algorithm=\"") + row.Uri + "\""),
              std::string::npos);
    // Our receiver, strict included; xmlsec1 (Debian 12's has ECDSA, not RSA-PSS).
    const std::string cert = row.Ec ? ecPem : ShellQuote(Fixture("signer.pem"));
    const TCommandResult verified =
        RunTool("verify --in " + Path("signed.xml") + " --cert " + cert + " --profile strict");
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
    if (row.Ec) {
      const TCommandResult x = kxtest::Xmlsec1Verify(
          Dir + "/signed.xml", {.IdNodes = {std::string(kxns::Soap11Envelope) + ":Body"},
                                .PubKeyCertPem = kxtest::Fixture("ec", "p256.pem")});
      EXPECT_EQ(x.ExitCode, 0) << x.Output;
    }
  }
}

TEST_F(AlgorithmChoices, EncryptDefaultsToGcmAndOaep) {
  // aes256-gcm with rsa-oaep-mgf1p by default; xmlsec1 decrypts it with the recipient's key.
  TCommandResult r = Encrypt("");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string text = Text("encrypted.xml");
  EXPECT_NE(text.find(std::string("EncryptionMethod Algorithm=\"") + kxalg::Aes256Gcm + "\""),
            std::string::npos);
  EXPECT_NE(text.find(std::string("EncryptionMethod Algorithm=\"") + kxalg::RsaOaepMgf1p + "\""),
            std::string::npos);
  ASSERT_EQ(kxtest::RunShell(
                Peer + " key-into-data " + Path("encrypted.xml") + " " + Path("for-xmlsec1.xml"),
                {.MergeError = true})
                .ExitCode,
            0);
  r = kxtest::Xmlsec1Decrypt(Dir + "/for-xmlsec1.xml", {.PrivKeyPem = Fixture("recipient.key"),
                                                        .OutputFile = Dir + "/by-xmlsec1.xml"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(Text("by-xmlsec1.xml").find("<TestData>data</TestData>"), std::string::npos);

  // The names and their parameters, each decrypted here.
  struct Row {
    const char* Options;
    std::vector<std::string> Written;
  };
  const Row rows[] = {
      {"--enc-method aes128-cbc --key-transport rsa-1_5", {kxalg::Aes128Cbc, kxalg::Rsa15}},
      {"--method aes192-gcm", {kxalg::Aes192Gcm}},
      {"--enc-method http://www.w3.org/2009/xmlenc11#aes128-gcm", {kxalg::Aes128Gcm}},
      {"--key-transport rsa-oaep --oaep-digest sha256 --mgf sha384",
       {kxalg::RsaOaep, kxalg::DigestSha256, kxalg::Mgf1Sha384}},
      {"--key-transport rsa-oaep-mgf1p --oaep-digest sha512",
       {kxalg::RsaOaepMgf1p, kxalg::DigestSha512}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Options);
    r = Encrypt(row.Options);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    for (const std::string& uri : row.Written)
      EXPECT_NE(Text("encrypted.xml").find("Algorithm=\"" + uri + "\""), std::string::npos) << uri;
    r = Decrypt("encrypted.xml");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(Text("decrypted.xml").find("<TestData>data</TestData>"), std::string::npos);
  }

  // Usage errors: both spellings, unknown names, parameters the key transport has no place for.
  for (const char* options : {"--enc-method aes128-gcm --method aes128-gcm", "--enc-method des",
                              "--key-transport rsa", "--key-transport rsa-oaep --oaep-digest md5",
                              "--mgf sha256", "--key-transport rsa-1_5 --oaep-digest sha256"})
    EXPECT_EQ(Encrypt(options).ExitCode, 2) << options;
  const TCommandResult help = RunTool("encrypt --help");
  for (const char* name : {"--enc-method NAME", "--key-transport NAME", "--oaep-digest NAME",
                           "--mgf NAME", "aes192-gcm", "rsa-oaep-mgf1p"})
    EXPECT_NE(help.Output.find(name), std::string::npos) << name;
}

TEST_F(AlgorithmChoices, StrictReceiverRefusesWeakAlgorithms) {
  // Signatures: rsa-sha1 and SHA-1 digests are refused by strict, each on its own.
  ASSERT_EQ(Sign("", "sha256.xml").ExitCode, 0);
  ASSERT_EQ(Sign("--signature-method rsa-sha1 --digest-method sha1", "sha1.xml").ExitCode, 0);
  ASSERT_EQ(Sign("--signature-method rsa-sha256 --digest-method sha1", "sha1-digest.xml").ExitCode,
            0);
  ASSERT_EQ(Sign("--signature-method rsa-sha1", "sha1-method.xml").ExitCode, 0);
  struct Row {
    const char* File;
    const char* Refused;  // nullptr: accepted by strict
  };
  const Row rows[] = {
      {"sha256.xml", nullptr},
      {"sha1.xml", kxalg::RsaSha1},
      {"sha1-digest.xml", kxalg::DigestSha1},
      {"sha1-method.xml", kxalg::RsaSha1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    EXPECT_EQ(Verify(row.File).ExitCode, 0);  // the default profile accepts all
    const TCommandResult r = Verify(row.File, "--profile strict");
    if (!row.Refused) {
      EXPECT_EQ(r.ExitCode, 0) << r.Output;
    } else {
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Output, "The algorithm " + std::string(row.Refused) + " is not allowed\n");
    }
  }

  // Encryption: rsa-1_5 and the CBC methods are refused; GCM with either OAEP form is accepted.
  const struct {
    const char* Options;
    const char* Refused;
  } encrypted[] = {
      {"", nullptr},
      {"--key-transport rsa-oaep --oaep-digest sha256 --mgf sha256", nullptr},
      {"--key-transport rsa-1_5", kxalg::Rsa15},
      {"--enc-method aes256-cbc", kxalg::Aes256Cbc},
      {"--enc-method aes128-cbc --key-transport rsa-1_5", kxalg::Rsa15},  // the key first
  };
  for (const auto& row : encrypted) {
    SCOPED_TRACE(row.Options);
    ASSERT_EQ(Encrypt(row.Options).ExitCode, 0);
    EXPECT_EQ(Decrypt("encrypted.xml").ExitCode, 0);
    const TCommandResult r = Decrypt("encrypted.xml", "--profile strict");
    if (!row.Refused) {
      EXPECT_EQ(r.ExitCode, 0) << r.Output;
      EXPECT_NE(Text("decrypted.xml").find("<TestData>data</TestData>"), std::string::npos);
    } else {
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Output, "The algorithm " + std::string(row.Refused) + " is not allowed\n");
    }
  }
  EXPECT_EQ(Decrypt("encrypted.xml", "--profile lax").ExitCode, 2);
  EXPECT_EQ(Decrypt("encrypted.xml", "--min-key-bits 2k").ExitCode, 2);
}

// The recipient's own key: strict decrypts only with 2048 bits or more; --min-key-bits overrides
// the profile either way.
TEST_F(AlgorithmChoices, RecipientKeySizeForDecryption) {
  const std::string cert = ShellQuote(kxtest::Fixture("crypto", "bob.pem"));
  ASSERT_EQ(Encrypt("", "small.xml", cert).ExitCode, 0);
  WriteFile(Dir + "/empty-password", "");
  auto decrypt = [&](const std::string& Options) {
    return RunToolTo("decrypt --in " + Path("small.xml") + " --p12 " +
                         ShellQuote(kxtest::Fixture("crypto", "bob-empty.p12")) +
                         " --password-file " + Path("empty-password") + " " + Options,
                     Dir + "/decrypted.xml");
  };
  const std::string tooSmall =
      "The recipient's key is smaller than allowed: 1024 bits, fewer than ";
  EXPECT_EQ(decrypt("").ExitCode, 0);
  TCommandResult r = decrypt("--profile strict");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, tooSmall + "2048\n");
  r = decrypt("--profile strict --min-key-bits 1024");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = decrypt("--min-key-bits 1025");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, tooSmall + "1025\n");
  // The 2048-bit recipient passes strict (GCM, OAEP: the defaults).
  ASSERT_EQ(Encrypt("").ExitCode, 0);
  EXPECT_EQ(Decrypt("encrypted.xml", "--profile strict").ExitCode, 0);
}

// The policy object itself: the strict lists hold the table's strong rows, and a list of the
// caller's own refuses what it lacks before any digest, an empty one accepts everything.
TEST(SoapAlgorithmPolicy, ListsAndMessageSettings) {
  const TkxSoapAlgorithmPolicy none = TkxSoapAlgorithmPolicy::ForProfile(rpDefault);
  EXPECT_EQ(none, TkxSoapAlgorithmPolicy());
  const TkxSoapAlgorithmPolicy strict = TkxSoapAlgorithmPolicy::ForProfile(rpStrict);
  EXPECT_EQ(strict.MinRsaKeyBits, 2048);
  struct Row {
    const std::vector<std::string>& List;
    const char* Uri;
    bool Allowed;
  };
  const Row rows[] = {
      {strict.SignatureMethods, kxalg::RsaSha1, false},
      {strict.SignatureMethods, kxalg::RsaSha256, true},
      {strict.SignatureMethods, "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", true},
      {strict.SignatureMethods, "http://www.w3.org/2007/05/xmldsig-more#rsa-pss", true},
      {strict.DigestMethods, kxalg::DigestSha1, false},
      {strict.DigestMethods, kxalg::DigestSha224, true},
      {strict.KeyTransportMethods, kxalg::Rsa15, false},
      {strict.KeyTransportMethods, kxalg::RsaOaep, true},
      {strict.KeyTransportMethods, kxalg::RsaOaepMgf1p, true},
      {strict.ContentEncryptionMethods, kxalg::Aes192Cbc, false},
      {strict.ContentEncryptionMethods, kxalg::Aes128Gcm, true},
      {none.DigestMethods, kxalg::DigestSha1, true},
      {none.DigestMethods, "urn:anything", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(TkxSoapAlgorithmPolicy::Allows(row.List, row.Uri), row.Allowed) << row.Uri;

  // A message signed with rsa-sha256 and SHA-256 digests; the receiver allows only SHA-512 ones.
  std::unique_ptr<TkxCertificateStore> store = LoadStore("signer.p12");
  TkxCertificate& signer = KeyCertificate(*store);
  const std::string text = SignSample(signer, [](TkxSoapMessage& m) {
    TkxSoapSignatureInfo& info = *m.Signatures().Items(0);
    info.SetSignatureMethod(kxalg::RsaSha256);
    for (int i = 0; i < info.References().Count(); ++i)
      info.References().Items(i)->SetDigestMethod(kxalg::DigestSha256);
  });
  auto verify = [&](const TkxSoapAlgorithmPolicy& Policy) {
    TkxSoapMessage receiver;
    LoadText(receiver, text);
    receiver.SetAlgorithmPolicy(Policy);
    receiver.ApplyReceiverProfile(rpDefault);  // leaves the algorithm policy as it is
    EXPECT_EQ(receiver.AlgorithmPolicy(), Policy);
    receiver.VerifyMessage();
  };
  verify(TkxSoapAlgorithmPolicy());
  verify(strict);
  TkxSoapAlgorithmPolicy own;
  own.DigestMethods = {kxalg::DigestSha512};
  try {
    verify(own);
    ADD_FAILURE() << "no error";
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), kxsoapmsg::AlgorithmNotAllowedCode);
    EXPECT_EQ(e.Message(), "The algorithm " + std::string(kxalg::DigestSha256) + " is not allowed");
  }
  EXPECT_EQ(NotAllowed, "The algorithm %s is not allowed");
}

}  // namespace
}  // namespace kx
