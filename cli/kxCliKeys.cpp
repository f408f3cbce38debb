// Loading a subcommand's key and certificates from PKCS #12, PEM and DER files.
#include <kxsoap/cli/kxCliKeys.h>

#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

namespace kx::cli {

namespace {

// Whether the data holds a certificate: a DER one, or a CERTIFICATE block among PEM blocks.
bool HoldsCertificate(const std::string& Data) {
  if (!IsPemData(Data)) return IsCertificateKind(DetectCryptFileKind(Data));
  for (const TkxPemBlock& block : ReadPemBlocks(Data)) {
    if (IsCertificateKind(DetectCryptFileKind(block.Text))) return true;
  }
  return false;
}

// What to give instead of a file of Kind, among the options of Prefix.
std::string Instead(TkxCryptFileKind Kind, const std::string& Prefix = std::string()) {
  if (Kind == TkxCryptFileKind::Pkcs12) return ": use --" + Prefix + "p12";
  if (IsPrivateKeyKind(Kind)) return ": give it as --" + Prefix + "key (with --" + Prefix + "cert)";
  if (IsCertificateKind(Kind))
    return ": give it as --" + Prefix + "cert (with --" + Prefix + "key)";
  return "";
}

[[noreturn]] void WrongKind(const std::string& FileName, const std::string& Data,
                            const std::string& Wanted, const std::string& Hint) {
  throw ECliUsageError(FileName + " is " + DescribeCryptFile(Data) + ", not " + Wanted + Hint);
}

// A certificate file's data: refused when it holds no certificate but is of a known other kind.
void CheckCertificateData(const std::string& FileName, const std::string& Data,
                          const std::string& Prefix = std::string()) {
  if (IsPemData(Data)) ReadPemBlocks(Data);  // damaged PEM is named here, not as a key's
  const TkxCryptFileKind kind = DetectCryptFileKind(Data);
  if (kind == TkxCryptFileKind::Unknown || HoldsCertificate(Data)) return;
  WrongKind(FileName, Data, "a certificate", Instead(kind, Prefix));
}

TkxCertificate* FirstWithPrivateKey(TkxCertificateStore& Store) {
  for (int i = 0; i < Store.Items().Count(); ++i) {
    if (Store.Items().Items(i).HasPrivateKey()) return &Store.Items().Items(i);
  }
  return nullptr;
}

// Imports a PKCS #12 file; PEM and DER keys and certificates are refused by name.
void ImportP12(TCliIO& IO, const TCliInput& Input, const std::string& Password,
               TkxCertificateStore& Store, const std::string& Hint) {
  const std::string data = ReadInput(IO, Input);
  const TkxCryptFileKind kind = DetectCryptFileKind(data);
  if (IsPrivateKeyKind(kind) || IsCertificateKind(kind) || kind == TkxCryptFileKind::PemPublicKey)
    WrongKind(Input.FileName, data, "a PKCS #12 file", Hint);
  WithInputContext(Input, [&] {
    TStringStream stream(data);
    Store.ImportFromStream(stream, Password, ImportOption(ioExportable));
  });
}

}  // namespace

namespace {

// Reads the key options of Prefix; Required makes giving none of them a usage error.
TCliKeyFiles ReadKeyOptions(TCliArgs& Args, TCliIO& IO, const std::string& Prefix,
                            const TCliSecret& Secret, bool Chain, bool Required) {
  const std::string p12 = "--" + Prefix + "p12", key = "--" + Prefix + "key",
                    cert = "--" + Prefix + "cert", chain = "--" + Prefix + "chain";
  TCliKeyFiles files;
  files.Prefix = Prefix;
  files.SecretName = Secret.Name;
  files.P12 = Args.Value(p12.substr(2));
  files.Key = Args.Value(key.substr(2));
  files.Cert = Args.Value(cert.substr(2));
  if (Chain) files.Chain = Args.Value(chain.substr(2));
  if (!files.P12.empty() && (!files.Key.empty() || !files.Cert.empty()))
    throw ECliUsageError("give " + p12 + " FILE or " + key + " FILE " + cert + " FILE, not both");
  if (files.P12.empty() && files.Key.empty() && files.Cert.empty()) {
    if (Required)
      throw ECliUsageError(p12 + " FILE or " + key + " FILE " + cert + " FILE is needed");
    if (SecretGiven(Args, Secret))
      throw ECliUsageError("--" + Secret.Name + "-env and --" + Secret.Name + "-file go with " +
                           p12 + " or " + key);
    return files;
  }
  if (files.P12.empty() && files.Key.empty())
    throw ECliUsageError(cert + " FILE needs " + key + " FILE");
  if (files.P12.empty() && files.Cert.empty())
    throw ECliUsageError(key + " FILE needs " + cert + " FILE");
  if (!files.Chain.empty() && files.Key.empty())
    throw ECliUsageError(chain + " FILE goes with " + key + " FILE " + cert + " FILE");
  files.PasswordGiven = !files.P12.empty() || SecretGiven(Args, Secret);
  if (files.PasswordGiven) files.Password = ReadSecret(Args, Secret, IO);
  return files;
}

}  // namespace

TCliKeyFiles ReadKeyFiles(TCliArgs& Args, TCliIO& IO) {
  return ReadKeyOptions(Args, IO, std::string(), cliopt::Password(), true, true);
}

TCliKeyFiles ReadKeyFiles(TCliArgs& Args, TCliIO& IO, const TCliKeyOptions& Options) {
  return ReadKeyOptions(Args, IO, Options.Prefix, Options.Secret, Options.Chain, false);
}

TkxCertificate& LoadKeyCertificate(TCliIO& IO, const TCliKeyFiles& Files,
                                   TkxCertificateStore& Store) {
  const std::string& prefix = Files.Prefix;
  if (!Files.P12.empty()) {
    ImportP12(IO, {"--" + prefix + "p12", Files.P12, "a PKCS #12 file"}, Files.Password, Store,
              ": use --" + prefix + "key/--" + prefix + "cert");
    TkxCertificate* certificate = FirstWithPrivateKey(Store);
    if (!certificate) throw Exception("No certificate with a private key in " + Files.P12);
    return *certificate;
  }
  const TCliInput keyInput{"--" + prefix + "key", Files.Key, "a private key"};
  const TCliInput certInput{"--" + prefix + "cert", Files.Cert, "a certificate file"};
  const TCliInput chainInput{"--" + prefix + "chain", Files.Chain, "a certificate file"};
  const std::string key = ReadInput(IO, keyInput);
  if (IsPemData(key)) WithInputContext(keyInput, [&] { ReadPemBlocks(key); });
  const TkxCryptFileKind kind = DetectCryptFileKind(key);
  if (kind != TkxCryptFileKind::Unknown && !IsPrivateKeyKind(kind))
    WrongKind(Files.Key, key, "a private key", Instead(kind, prefix));
  if (IsEncryptedKeyKind(kind) && !Files.PasswordGiven)
    throw ECliUsageError(Files.Key + " is an encrypted private key: --" + Files.SecretName +
                         "-env VAR or --" + Files.SecretName + "-file FILE is needed");
  const std::string certificates = ReadInput(IO, certInput);
  WithInputContext(certInput, [&] { CheckCertificateData(Files.Cert, certificates, prefix); });
  const std::string chain = Files.Chain.empty() ? std::string() : ReadInput(IO, chainInput);
  if (!Files.Chain.empty())
    WithInputContext(chainInput, [&] { CheckCertificateData(Files.Chain, chain, prefix); });
  // Errors of the key itself name its file, a key that is not the certificate's both files,
  // any other the certificate files.
  try {
    Store.ImportKeyAndCertificates(key, Files.Password, certificates, chain);
  } catch (EkxCryptError& e) {
    const int32_t code = e.ErrorCode();
    std::string context = InputContext(certInput);
    if (!Files.Chain.empty()) context += " or " + InputContext(chainInput);
    if (code == crypt_err::KeyCertificateMismatch.Code) {
      context = InputContext(keyInput) + " and " + InputContext(certInput);
    } else if (code == crypt_err::NotAPrivateKey.Code ||
               code == crypt_err::KeyPasswordNeeded.Code ||
               code == crypt_err::WrongKeyPassword.Code ||
               code == crypt_err::DamagedPrivateKey.Code) {
      context = InputContext(keyInput);
    }
    e.SetContext(context);
    throw;
  }
  TkxCertificate* certificate = FirstWithPrivateKey(Store);
  if (!certificate) throw Exception("No certificate with a private key in " + Files.Cert);
  return *certificate;
}

TkxCertificate& LoadP12Certificate(TCliIO& IO, const std::string& FileName,
                                   const std::string& Password, TkxCertificateStore& Store,
                                   const std::string& Hint) {
  ImportP12(IO, {"--p12", FileName, "a PKCS #12 file"}, Password, Store, Hint);
  if (TkxCertificate* certificate = FirstWithPrivateKey(Store)) return *certificate;
  if (Store.Items().Count() == 0) throw Exception("No certificate in " + FileName);
  return Store.Items().Items(0);
}

TkxCertificate& LoadCertificateFile(TCliIO& IO, const std::string& Option,
                                    const std::string& FileName, TkxCertificateStore& Store,
                                    const std::string& ChainFile) {
  const TCliInput input{"--" + Option, FileName, "a certificate file"};
  const TCliInput chainInput{"--chain", ChainFile, "a certificate file"};
  const std::string data = ReadInput(IO, input);
  const TkxCryptFileKind kind = DetectCryptFileKind(data);
  if (kind == TkxCryptFileKind::Pkcs12)
    WrongKind(FileName, data, "a certificate", ": give it as --p12 with a password option");
  if (kind != TkxCryptFileKind::Unknown && !HoldsCertificate(data))
    WrongKind(FileName, data, "a certificate for --" + Option, "");
  if (IsPemData(data)) WithInputContext(input, [&] { ReadPemBlocks(data); });
  const std::string chain = ChainFile.empty() ? std::string() : ReadInput(IO, chainInput);
  if (!ChainFile.empty())
    WithInputContext(chainInput, [&] { CheckCertificateData(ChainFile, chain); });
  WithInputContext(input, [&] { Store.ImportCertificates(data, chain); });
  if (Store.Items().Count() == 0) throw Exception("No certificate in " + FileName);
  return Store.Items().Items(0);
}

}  // namespace kx::cli
