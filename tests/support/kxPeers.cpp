// The independent peers' command lines.
#include <kxtest/kxPeers.h>

#include <kxtest/kxFiles.h>

#include <cctype>
#include <stdexcept>
#include <utility>

namespace kxtest {
namespace {

void Add(std::vector<std::string>& Argv, const char* Option, const std::string& Value) {
  if (Value.empty()) return;
  Argv.push_back(Option);
  Argv.push_back(Value);
}

TCommandResult Xmlsec1(const char* Mode, const std::string& File, const TXmlsec1Options& Options) {
  std::vector<std::string> argv = {"xmlsec1", Mode};
  for (const std::string& node : Options.IdNodes) {
    argv.push_back("--id-attr:Id");
    argv.push_back(node);
  }
  Add(argv, "--pubkey-cert-pem", Options.PubKeyCertPem);
  Add(argv, "--privkey-pem", Options.PrivKeyPem);
  Add(argv, "--pkcs12", Options.Pkcs12);
  if (!Options.Pkcs12.empty()) Add(argv, "--pwd", Options.Password);
  Add(argv, "--trusted-pem", Options.TrustedPem);
  Add(argv, "--aeskey", Options.AesKey);
  Add(argv, "--session-key", Options.SessionKey);
  Add(argv, "--xml-data", Options.XmlData);
  Add(argv, "--node-id", Options.NodeId);
  Add(argv, "--node-xpath", Options.NodeXpath);
  Add(argv, "--output", Options.OutputFile);
  argv.insert(argv.end(), Options.Extra.begin(), Options.Extra.end());
  argv.push_back(File);
  return RunProgram(argv, {.MergeError = true});
}

}  // namespace

TCommandResult Xmlsec1Verify(const std::string& File, const TXmlsec1Options& Options) {
  return Xmlsec1("--verify", File, Options);
}

TCommandResult Xmlsec1Sign(const std::string& Template, const TXmlsec1Options& Options) {
  return Xmlsec1("--sign", Template, Options);
}

TCommandResult Xmlsec1Encrypt(const std::string& Template, const TXmlsec1Options& Options) {
  return Xmlsec1("--encrypt", Template, Options);
}

TCommandResult Xmlsec1Decrypt(const std::string& File, const TXmlsec1Options& Options) {
  return Xmlsec1("--decrypt", File, Options);
}

TCommandResult OpenSsl(const std::vector<std::string>& Args, const TRunOptions& Options) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return RunProgram(argv, Options);
}

std::string OpenSslX509(const std::string& CertFile, const std::string& Options) {
  std::vector<std::string> argv = {"openssl", "x509", "-in", CertFile, "-noout"};
  for (std::string& word : SplitWords(Options)) argv.push_back(std::move(word));
  return RunChecked(argv);
}

void OpenSslPublicKey(const std::string& CertFile, const std::string& OutFile) {
  RunChecked({"openssl", "x509", "-in", CertFile, "-pubkey", "-noout", "-out", OutFile});
}

std::string PythonJson(const std::string& Json, const std::string& Expression) {
  const std::string script =
      "import json, sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "v = eval(sys.argv[1])\n"
      "sys.stdout.buffer.write((v if isinstance(v, str) else json.dumps(v, ensure_ascii=False))"
      ".encode())\n";
  return RunChecked({"python3", "-c", script, Expression}, {.Input = Json});
}

std::string OpenSslBase64(const std::string& Bytes) {
  return RunChecked({"openssl", "base64", "-A"}, {.Input = Bytes});
}

std::string OpenSslToDer(const std::string& CertFile) {
  TCommandResult r = RunProgram({"openssl", "x509", "-in", CertFile, "-outform", "DER"});
  if (r.ExitCode != 0)
    throw std::runtime_error("openssl x509 -outform DER failed for " + CertFile + ": " + r.Error);
  return std::move(r.Output);
}

std::string OpenSslKeyIdentifier(const std::string& CertFile) {
  TScratchDir dir("openssl-key-id");
  RunChecked(
      {"openssl", "x509", "-in", CertFile, "-pubkey", "-noout", "-out", dir.File("key.pem")});
  RunChecked({"openssl", "pkey", "-pubin", "-in", dir.File("key.pem"), "-outform", "DER", "-out",
              dir.File("spki.der")});
  // The subjectPublicKey is the BIT STRING at depth 1: "   18:d=1  hl=3 l= 141 prim: BIT STRING".
  const std::string listing =
      RunChecked({"openssl", "asn1parse", "-inform", "DER", "-in", dir.File("spki.der")});
  std::string offset;
  for (size_t start = 0; start < listing.size() && offset.empty();) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    if (line.find("d=1") != std::string::npos && line.find("BIT STRING") != std::string::npos)
      offset =
          line.substr(line.find_first_not_of(' '), line.find(':') - line.find_first_not_of(' '));
    start = end + 1;
  }
  if (offset.empty())
    throw std::runtime_error("no subjectPublicKey in " + CertFile + ":\n" + listing);
  RunChecked({"openssl", "asn1parse", "-inform", "DER", "-in", dir.File("spki.der"), "-strparse",
              offset, "-noout", "-out", dir.File("bits.bin")});
  // "hex *file"
  std::string digest = RunChecked({"openssl", "dgst", "-sha1", "-r", dir.File("bits.bin")});
  digest.resize(digest.find(' '));
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digest;
}

TCommandResult OpenSslRsa(const std::string& Operation, const std::string& Key, TRsaKey Kind,
                          const std::string& Padding, const std::string& InFile,
                          const std::string& OutFile) {
  if (Operation != "-encrypt" && Operation != "-decrypt")
    throw std::invalid_argument("OpenSslRsa: " + Operation);
  std::vector<std::string> argv = {"openssl", "pkeyutl", Operation};
  if (Kind == TRsaKey::PublicPem) argv.push_back("-pubin");
  if (Kind == TRsaKey::Certificate) argv.push_back("-certin");
  argv.insert(argv.end(), {"-inkey", Key});
  if (!Padding.empty()) argv.insert(argv.end(), {"-pkeyopt", "rsa_padding_mode:" + Padding});
  argv.insert(argv.end(), {"-in", InFile});
  if (!OutFile.empty()) argv.insert(argv.end(), {"-out", OutFile});
  return RunProgram(argv);
}

std::string Hex(const uint8_t* Data, size_t Size) {
  static const char* const digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(Size * 2);
  for (size_t i = 0; i < Size; ++i) {
    hex += digits[Data[i] >> 4];
    hex += digits[Data[i] & 15];
  }
  return hex;
}

std::string Hex(const std::vector<uint8_t>& Bytes) { return Hex(Bytes.data(), Bytes.size()); }

std::string Hex(std::string_view Bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

}  // namespace kxtest
