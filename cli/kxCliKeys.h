// The keys and certificates a subcommand loads from its files: its own key from --p12 or from
// --key/--cert/--chain (PEM or DER), and certificates alone, with messages that name a file of
// the wrong kind for what it is.
#pragma once

#include <kxsoap/cli/kxCliCommand.h>

#include <string>

namespace kx {
class TkxCertificate;
class TkxCertificateStore;
}  // namespace kx

namespace kx::cli {

struct TCliSecret;

// Where a subcommand's key comes from: a PKCS #12 file, or a key file with a certificate file
// and an optional chain file.
struct TCliKeyFiles {
  std::string P12;
  std::string Key;
  std::string Cert;
  std::string Chain;
  std::string Password;
  bool PasswordGiven = false;
  std::string Prefix{};                 // of the option names, as TCliKeyOptions gives it
  std::string SecretName = "password";  // the NAME of the password options
};

// The options a key is read from when a subcommand loads more than one: --PREFIXp12,
// --PREFIXkey, --PREFIXcert and, with Chain, --PREFIXchain, with Secret's password options.
struct TCliKeyOptions {
  std::string Prefix;
  const TCliSecret& Secret;
  bool Chain = true;
};

// What the help of the password options calls the password of --p12 or of an encrypted --key.
inline constexpr const char* KeyPasswordNoun = "the key's password";

// Reads --p12 or --key/--cert/--chain and the password options. Both forms, neither, --key
// without --cert (or the converse) and --chain without --key are usage errors; --p12 needs a
// password option, a key file only when it is encrypted (checked by LoadKeyCertificate).
TCliKeyFiles ReadKeyFiles(TCliArgs& Args, TCliIO& IO);
// The same for the options Options names; messages name those options. Nothing given at all
// leaves every file empty here instead of being a usage error (the key is optional).
TCliKeyFiles ReadKeyFiles(TCliArgs& Args, TCliIO& IO, const TCliKeyOptions& Options);

// Files are read as ReadInput reads them ("-" is standard input); errors of the library carry the
// file and its kind as their context.
// Imports the files into Store and returns the certificate with the private key. A file of the
// wrong kind for its option is a usage error that says what it is ("FILE is a PEM certificate,
// not a PKCS #12 file: use --key/--cert").
TkxCertificate& LoadKeyCertificate(TCliIO& IO, const TCliKeyFiles& Files,
                                   TkxCertificateStore& Store);

// Imports a PKCS #12 file and returns its certificate with a private key, else its first one. A
// PEM or DER key or certificate there is a usage error naming it, followed by Hint.
TkxCertificate& LoadP12Certificate(TCliIO& IO, const std::string& FileName,
                                   const std::string& Password, TkxCertificateStore& Store,
                                   const std::string& Hint = ": use --key/--cert");

// Imports the certificates of a PEM or DER file given as --Option, and those of ChainFile when
// given, into one provider store (a PKCS #12 file or a key file there is a usage error naming
// it) and returns the first one.
TkxCertificate& LoadCertificateFile(TCliIO& IO, const std::string& Option,
                                    const std::string& FileName, TkxCertificateStore& Store,
                                    const std::string& ChainFile = std::string());

}  // namespace kx::cli
