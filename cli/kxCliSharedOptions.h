// The options several subcommands share, defined once so that each means the same everywhere,
// and the secrets a subcommand reads from an environment variable or a file, never from the
// command line (which other users of the machine can read).
#pragma once

#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliOptions.h>
#include <kxsoap/xmlsec/kxXmlAlgorithmNames.h>

#include <string>
#include <vector>

namespace kx::cli {

// A secret given as --NAME-env VAR or --NAME-file FILE (exactly one).
struct TCliSecret {
  std::string Name;            // NAME: "password", "user-password"
  std::string Noun;            // what help texts call it: "the password"
  std::string MissingMessage;  // the usage error when neither option is given
};

namespace cliopt {

const TCliOption& In();       // --in FILE: the file a subcommand reads
const TCliOption& P12();      // --p12 FILE: a PKCS #12 file
const TCliOption& Cert();     // --cert FILE: a certificate file
const TCliOption& Key();      // --key FILE: a private key file, PEM or DER
const TCliOption& Chain();    // --chain FILE: further certificates, PEM or DER
const TCliOption& Ref();      // --ref ID, repeatable: an element by its Id
const TCliOption& Charset();  // --charset NAME: the character set of text
const TCliOption& Out();      // --out FILE: where a subcommand's result goes (see TCliOutputFile)

// --password-env/--password-file: the one secret of a subcommand (a key's or a user's password).
const TCliSecret& Password();
// --user-password-env/--user-password-file: a user name token's password beside a key's.
const TCliSecret& UserPassword();

// The two options of a secret for a table; Noun, when given, names the secret in their help.
TCliOption SecretEnv(const TCliSecret& Secret, const std::string& Noun = std::string());
TCliOption SecretFile(const TCliSecret& Secret, const std::string& Noun = std::string());

}  // namespace cliopt

// One value of an algorithm option: its short name and the URI it stands for.
using TCliAlgorithmName = TkxAlgorithmName;

// A Choice option whose values are the short names of Names (a full URI is taken too); its help
// is Help followed by the list of names.
TCliOption AlgorithmOption(std::string Name, const std::vector<TCliAlgorithmName>& Names,
                           const std::string& Help);

// The URI that Value of --Option names: a short name of Names, or Value itself when it is a URI
// (it holds ':'). Anything else is a usage error that lists the names.
std::string AlgorithmUri(const std::string& Option, const std::string& Value,
                         const std::vector<TCliAlgorithmName>& Names);

// The content of a file that gives an option's value (a secret, a challenge; "-" is standard
// input): its bytes without one final line break (LF, CR LF or CR). An unreadable file raises
// the stream's open error, with the file as its context.
std::string ReadValueFile(TCliIO& IO, const TCliInput& Input);

// Whether --NAME-env or --NAME-file was given (with a value that is not empty).
bool SecretGiven(TCliArgs& Args, const TCliSecret& Secret);

// The secret from --NAME-env VAR or --NAME-file FILE; giving both or neither is a usage error,
// and so is a variable that is unset or empty. An empty file is the empty secret; a final line
// break of the file (LF or CR LF) is not part of it.
std::string ReadSecret(TCliArgs& Args, const TCliSecret& Secret, TCliIO& IO);

}  // namespace kx::cli
