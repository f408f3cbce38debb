// kxsoap with keys and certificates in PEM and DER files (the "keys" fixtures): sign with every
// form of the key and get the PKCS #12 file's signature, checked by verify and by xmlsec1,
// encrypt to a PEM or DER certificate and decrypt with a PEM key, chain from certificate files,
// and the messages for wrong passwords, mismatched keys and files of the wrong kind.
#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// The fields stand in the order in which RunCli fills them by position.
struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

// The path of a file in the "keys" fixtures, ready to be used as an option value.
std::string Key(const std::string& Name) { return kxtest::Fixture("keys", Name); }

// Passwords reach the tool through its environment, and the arguments name only the variable. Both
// variables are set for each run, so a case picks the right or the wrong password by the name it
// gives to --password-env.
TRun RunCli(const std::vector<std::string>& Args) {
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  kxtest::TRunOptions options;
  options.Env = {{"KX_KEY_PASSWORD", "kx-keys"}, {"KX_WRONG_PASSWORD", "wrong"}};
  const kxtest::TCommandResult r = kxtest::RunProgram(argv, options);
  return {r.ExitCode, r.Output, r.Error};
}

// The Id of the Body is what --ref MsgBody points to in the sign and encrypt calls. The words "two
// widgets" are the plain text that the encryption test looks for, so the three must change
// together.
const std::string Envelope =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/>"
    "<soap:Body Id=\"MsgBody\"><m:Order xmlns:m=\"urn:m\">two widgets</m:Order></soap:Body>"
    "</soap:Envelope>";

// Returns the text between the first Open and the next Close after it, or an empty string if
// either is absent. For "<a>x</a>" with "<a>" and "</", start is 0 and end is 4, so one character
// from position 3 is taken: "x".
std::string Between(const std::string& Text, const std::string& Open, const std::string& Close) {
  const size_t start = Text.find(Open);
  if (start == std::string::npos) return std::string();
  const size_t end = Text.find(Close, start + Open.size());
  return end == std::string::npos ? std::string()
                                  : Text.substr(start + Open.size(), end - start - Open.size());
}

// The search text has no "<" or prefix, so it finds the start tag whatever namespace prefix the
// signature uses. An empty result is reported here, since two failed runs would otherwise compare
// as equal. EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::string SignatureValue(const std::string& Signed) {
  const std::string value = Between(Signed, "SignatureValue>", "</");
  EXPECT_FALSE(value.empty()) << Signed;
  return value;
}

// Gives each test the unsigned envelope as in.xml in a scratch directory, and puts the tool's
// outputs beside it so that a later command can read them as files.
class CliKeyFiles : public ::testing::Test {
 protected:
  // The input is written again before each test, so no test depends on what another one left
  // behind.
  void SetUp() override {
    Dir = kxtest::ScratchDir("cli-key-files");
    kxtest::WriteFile(In(), Envelope);
  }
  std::string In() const { return Dir + "/in.xml"; }
  std::string Out(const std::string& Name) const { return Dir + "/" + Name; }
  // kxsoap sign over the Body with the given key options; the signed message goes to Name.
  TRun Sign(std::vector<std::string> KeyOptions, const std::string& Name) {
    // The options common to all signatures; KeyOptions adds where the key and the certificate come
    // from, and the password option where one is wanted.
    std::vector<std::string> args = {"sign", "--in", In(), "--ref", "MsgBody"};
    args.insert(args.end(), KeyOptions.begin(), KeyOptions.end());
    const TRun r = RunCli(args);
    // Standard output is saved whatever the exit code was. Callers check ExitCode before they use
    // the file, as a failed run leaves no signed message in it.
    kxtest::WriteFile(Out(Name), r.Out);
    return r;
  }
  std::string Dir;
};

TEST_F(CliKeyFiles, EveryKeyFormSignsAsThePkcs12File) {
  // The signature made with the PKCS #12 file is the reference for all the rows below, so a
  // failure here ends the test.
  const TRun p12 =
      Sign({"--p12", Key("rsa.p12"), "--password-env", "KX_KEY_PASSWORD"}, "signed-p12.xml");
  ASSERT_EQ(p12.ExitCode, 0) << p12.Err;
  const std::string expected = SignatureValue(p12.Out);

  // One pairing of a key file with a certificate file. The rows mix PEM and DER on both sides, and
  // the last one takes key and certificate from the same file.
  struct Row {
    const char* Key;
    const char* Cert;
    // Tells whether the run gets a password option. The other rows run without one, which shows
    // that the tool asks for no password there.
    bool Encrypted;
  };
  const Row rows[] = {
      {"rsa-pkcs8.pem", "rsa.pem", false},
      {"rsa-pkcs8-enc.pem", "rsa.pem", true},
      {"rsa-trad.pem", "rsa.der", false},
      {"rsa-trad-enc.pem", "rsa.pem", true},
      {"rsa-pkcs8.der", "rsa.pem", false},
      {"rsa-pkcs8-enc.der", "rsa.der", true},
      {"rsa-combined.pem", "rsa-combined.pem", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Key);
    // The chain file is added in each row although the reference run has no --chain: the signature
    // value must be the same with and without it.
    std::vector<std::string> options = {"--key",     Key(r.Key), "--cert",
                                        Key(r.Cert), "--chain",  Key("chain.pem")};
    if (r.Encrypted) options.insert(options.end(), {"--password-env", "KX_KEY_PASSWORD"});
    // The trailing underscore is needed because "signed" is a C++ keyword. Each row overwrites
    // signed.xml, so it has to be verified before the next row signs.
    const TRun signed_ = Sign(options, "signed.xml");
    // ASSERT leaves the whole test, not just this row: without a signed message the comparison and
    // the verify run would only add noise.
    ASSERT_EQ(signed_.ExitCode, 0) << signed_.Err;
    // RSA PKCS #1 v1.5 is deterministic: the same key signs the same bytes alike.
    EXPECT_EQ(SignatureValue(signed_.Out), expected);
    // Verification always takes the DER certificate, also for rows that signed with the PEM one,
    // so both files must hold the same public key.
    const TRun verified = RunCli({"verify", "--in", Out("signed.xml"), "--cert", Key("rsa.der")});
    EXPECT_EQ(verified.ExitCode, 0) << verified.Err << verified.Out;
  }

  // The independent peer checks a signature made with an encrypted traditional PEM key.
  ASSERT_EQ(Sign({"--key", Key("rsa-trad-enc.pem"), "--cert", Key("rsa.pem"), "--password-env",
                  "KX_KEY_PASSWORD"},
                 "signed-trad.xml")
                .ExitCode,
            0);
  // xmlsec1 does not know by itself that Id on the Body is an identifier, as the message has no
  // DTD. IdNodes names the element by namespace and local name, so that the reference to MsgBody
  // can be resolved.
  const kxtest::TCommandResult x = kxtest::Xmlsec1Verify(
      Out("signed-trad.xml"), {.IdNodes = {"http://schemas.xmlsoap.org/soap/envelope/:Body"},
                               .PubKeyCertPem = Key("rsa.pem")});
  EXPECT_EQ(x.ExitCode, 0) << x.Output;

  // EC keys sign with ECDSA by default, in PKCS #8 and in the traditional forms.
  for (const char* key : {"ec-pkcs8.pem", "ec-trad.pem", "ec-trad-enc.pem", "ec-trad.der"}) {
    // The EC files have no PKCS #12 reference value: ECDSA normally uses a fresh random number for
    // each signature, so equal input need not give equal output. The algorithm name and a verify
    // run take the place of the comparison.
    SCOPED_TRACE(key);
    // All four runs carry the password option, unlike the RSA rows, which add it by their
    // Encrypted flag.
    const TRun r =
        Sign({"--key", Key(key), "--cert", Key("ec.pem"), "--password-env", "KX_KEY_PASSWORD"},
             "signed-ec.xml");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The end of the algorithm URI is enough here; no --signature-method was given, so this shows
    // the choice made from the key type.
    EXPECT_NE(r.Out.find("xmldsig-more#ecdsa-sha256"), std::string::npos);
    const TRun verified = RunCli({"verify", "--in", Out("signed-ec.xml"), "--cert", Key("ec.der")});
    EXPECT_EQ(verified.ExitCode, 0) << verified.Err << verified.Out;
  }
}

TEST_F(CliKeyFiles, EncryptToPemOrDerCertificateDecryptWithPemKey) {
  // All three files must carry the certificate of the same RSA key, since one private key decrypts
  // each result.
  for (const char* cert : {"rsa.pem", "rsa.der", "rsa-fullchain.pem"}) {
    SCOPED_TRACE(cert);
    const TRun encrypted =
        RunCli({"encrypt", "--in", In(), "--cert", Key(cert), "--ref", "MsgBody"});
    ASSERT_EQ(encrypted.ExitCode, 0) << encrypted.Err;
    // The message text must be gone from the output; a run that copied its input through would
    // otherwise still pass the decryption check below.
    EXPECT_EQ(encrypted.Out.find("two widgets"), std::string::npos);
    kxtest::WriteFile(Out("encrypted.xml"), encrypted.Out);
    // Decryption uses an encrypted PEM key with its password, whichever form the certificate had
    // when encrypting.
    const TRun decrypted =
        RunCli({"decrypt", "--in", Out("encrypted.xml"), "--key", Key("rsa-trad-enc.pem"), "--cert",
                Key("rsa.pem"), "--password-env", "KX_KEY_PASSWORD"});
    ASSERT_EQ(decrypted.ExitCode, 0) << decrypted.Err;
    // The complete element is compared, with its namespace declaration, so the content must come
    // back as markup and not merely as the text inside it.
    EXPECT_NE(decrypted.Out.find("<m:Order xmlns:m=\"urn:m\">two widgets</m:Order>"),
              std::string::npos)
        << decrypted.Out;
  }
  // The PKCS #12 forms of encrypt still hold: --p12, and --cert with a password option.
  for (const char* option : {"--p12", "--cert"}) {
    // The same PKCS #12 file is given under either option. With --cert it is the password option
    // that makes it acceptable; without one the tool refuses it, as a row of
    // RefusalsNameTheFileAndWhatItIs shows.
    SCOPED_TRACE(option);
    const TRun encrypted = RunCli({"encrypt", "--in", In(), option, Key("rsa.p12"), "--ref",
                                   "MsgBody", "--password-env", "KX_KEY_PASSWORD"});
    ASSERT_EQ(encrypted.ExitCode, 0) << encrypted.Err;
    kxtest::WriteFile(Out("encrypted.xml"), encrypted.Out);
    // The key of the PKCS #12 file is read here from its DER form and without a password, so the
    // two sides of the exchange share no key file.
    const TRun decrypted = RunCli({"decrypt", "--in", Out("encrypted.xml"), "--key",
                                   Key("rsa-pkcs8.der"), "--cert", Key("rsa.der")});
    EXPECT_EQ(decrypted.ExitCode, 0) << decrypted.Err;
  }
}

TEST_F(CliKeyFiles, ChainFromCertificateFiles) {
  // The fixtures' root is not in the system store: every form gives the same untrusted chain.
  const TRun p12 = RunCli({"chain", "--p12", Key("rsa.p12"), "--password-env", "KX_KEY_PASSWORD"});
  // Exit code 3 is the verdict "not trusted", as opposed to 1 and 2 for runs that fail. The output
  // of this run is the reference for the certificate file forms.
  ASSERT_EQ(p12.ExitCode, 3) << p12.Err;
  EXPECT_NE(p12.Out.find("Chain: not trusted"), std::string::npos) << p12.Out;
  // The first form gives the leaf and the other certificates in separate files, the second gives
  // them all in one file through --cert.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"chain", "--cert", Key("rsa.der"), "--chain", Key("chain.pem")},
        std::vector<std::string>{"chain", "--cert", Key("rsa-fullchain.pem")}}) {
    // Index 2 is the file after "chain" and "--cert", which differs between the two forms.
    SCOPED_TRACE(args[2]);
    const TRun r = RunCli(args);
    ASSERT_EQ(r.ExitCode, 3) << r.Err;
    // The complete report must match, not just the verdict, so the chain has to be built from the
    // same certificates in the same order.
    EXPECT_EQ(r.Out, p12.Out);
  }
}

// Each row is one refused command with its exit code and the exact first line of its message. In
// these rows 2 stands for a wrong use of the options, including a file of the wrong kind and a
// missing password, and 1 for material that was accepted as the right kind but then failed: a
// wrong password, a key that does not match, damaged PEM data.
TEST_F(CliKeyFiles, RefusalsNameTheFileAndWhatItIs) {
  const std::string p12 = Key("rsa.p12");
  const std::string cert = Key("rsa.pem");
  const std::string key = Key("rsa-pkcs8.pem");
  // Completes a sign command whose input and reference are valid, so that the key options in More
  // are the reason for the refusal.
  auto sign = [this](std::vector<std::string> More) {
    std::vector<std::string> args = {"sign", "--in", In(), "--ref", "MsgBody"};
    args.insert(args.end(), More.begin(), More.end());
    return args;
  };
  // Args is the complete command with its subcommand, because some rows run decrypt, encrypt or
  // verify instead of sign.
  struct Row {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Message;  // the first line of standard error
  };
  // The advice at the end of a message depends on both the file and the command: the same PKCS #12
  // file leads to "use --p12" for sign, but to "--p12 with a password option" for encrypt.
  const Row rows[] = {
      // Files of the wrong kind for their option.
      {sign({"--p12", cert, "--password-env", "KX_KEY_PASSWORD"}), 2,
       "kxsoap sign: " + cert + " is a PEM certificate, not a PKCS #12 file: use --key/--cert"},
      {sign({"--p12", key, "--password-env", "KX_KEY_PASSWORD"}), 2,
       "kxsoap sign: " + key +
           " is a PEM private key (PKCS #8), not a PKCS #12 file: use --key/--cert"},
      {{"decrypt", "--in", In(), "--p12", Key("rsa.der"), "--password-env", "KX_KEY_PASSWORD"},
       2,
       "kxsoap decrypt: " + Key("rsa.der") +
           " is a DER certificate, not a PKCS #12 file: use --key/--cert"},
      {sign({"--key", p12, "--cert", cert}), 2,
       "kxsoap sign: " + p12 + " is a PKCS #12 file, not a private key: use --p12"},
      {sign({"--key", cert, "--cert", cert}), 2,
       "kxsoap sign: " + cert +
           " is a PEM certificate, not a private key: give it as --cert (with --key)"},
      {sign({"--key", Key("rsa-pub.pem"), "--cert", cert}), 2,
       "kxsoap sign: " + Key("rsa-pub.pem") + " is a PEM public key, not a private key"},
      {sign({"--key", key, "--cert", key}), 2,
       "kxsoap sign: " + key +
           " is a PEM private key (PKCS #8), not a certificate: give it as --key (with --cert)"},
      {sign({"--key", key, "--cert", cert, "--chain", p12}), 2,
       "kxsoap sign: " + p12 + " is a PKCS #12 file, not a certificate: use --p12"},
      {{"encrypt", "--in", In(), "--cert", p12, "--ref", "MsgBody"},
       2,
       "kxsoap encrypt: " + p12 +
           " is a PKCS #12 file, not a certificate: give it as --p12 with a password option"},
      {{"verify", "--in", In(), "--cert", key},
       2,
       "kxsoap verify: " + key + " is a PEM private key (PKCS #8), not a certificate for --cert"},
      // Passwords, keys and certificates that do not go together, damaged files.
      {sign({"--key", Key("rsa-pkcs8-enc.pem"), "--cert", cert}), 2,
       "kxsoap sign: " + Key("rsa-pkcs8-enc.pem") +
           " is an encrypted private key: --password-env VAR or --password-file FILE is needed"},
      {sign({"--key", Key("rsa-trad-enc.pem"), "--cert", cert, "--password-env",
             "KX_WRONG_PASSWORD"}),
       1,
       "The password of the private key is wrong: --key \"" + Key("rsa-trad-enc.pem") +
           "\" (a private key)"},
      {sign({"--key", Key("other-pkcs8.pem"), "--cert", cert}), 1,
       "The private key does not match the certificate: --key \"" + Key("other-pkcs8.pem") +
           "\" (a private key) and --cert \"" + cert + "\" (a certificate file)"},
      {sign({"--key", Key("cut.pem"), "--cert", cert}), 1,
       "Damaged PEM data: the PRIVATE KEY block has no END line: --key \"" + Key("cut.pem") +
           "\" (a private key)"},
      {sign({"--key", key, "--cert", Key("bad-base64.pem")}), 1,
       "Damaged PEM data: the PRIVATE KEY block is not Base64: --cert \"" + Key("bad-base64.pem") +
           "\" (a certificate file)"},
      // One form or the other, whole.
      {sign({"--p12", p12, "--key", key, "--cert", cert}), 2,
       "kxsoap sign: give --p12 FILE or --key FILE --cert FILE, not both"},
      {sign({"--key", key}), 2, "kxsoap sign: --key FILE needs --cert FILE"},
      {sign({"--cert", cert}), 2, "kxsoap sign: --cert FILE needs --key FILE"},
      {sign({"--p12", p12, "--chain", cert, "--password-env", "KX_KEY_PASSWORD"}), 2,
       "kxsoap sign: --chain FILE goes with --key FILE --cert FILE"},
      {sign({}), 2, "kxsoap sign: --p12 FILE or --key FILE --cert FILE is needed"},
      {{"decrypt", "--in", In(), "--p12", p12},
       2,
       "kxsoap decrypt: a password is needed: --password-env VAR or --password-file FILE"},
  };
  for (const Row& r : rows) {
    // The message serves as the row's name in a failure, since the rows have no name of their own.
    SCOPED_TRACE(r.Message);
    const TRun run = RunCli(r.Args);
    EXPECT_EQ(run.ExitCode, r.ExitCode) << run.Err;
    // Usage errors go on after the first line, so the text is cut at the first line break. Without
    // a line break, find gives npos and substr keeps everything. The line must be equal, not just
    // begin alike.
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), r.Message);
    // A refused command writes nothing to standard output, so a pipe or a redirected file never
    // receives half a result.
    EXPECT_TRUE(run.Out.empty()) << run.Out;
  }
}

}  // namespace
}  // namespace kx
