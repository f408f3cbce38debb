// The files of the command-line tool: input files named by options and arguments (a path, a
// pipe, a FIFO, /dev/stdin, or "-" for standard input), and the output file of --out, which
// replaces its target only when the subcommand ran to its end.
#pragma once

#include <kxsoap/cli/kxCliCommand.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace kx {
class TkxCertificateStore;
class TkxSoapMessage;
class TkxTrustPolicy;
}  // namespace kx

namespace kx::cli {

// An input file as the command line names it: the option ("--in"; empty for an argument), the
// name as given ("-" is standard input) and what the file is meant to be ("a PKCS #12 file"),
// for the context of errors.
struct TCliInput {
  std::string Option;
  std::string FileName;
  std::string Kind;
};

// Raises ECliUsageError when two input options of Args are "-" (each would get a part of
// standard input), naming both; --out - (standard output) is not an input.
void CheckOneStandardInput(const TCliArgs& Args);

// The context an error about Input gets: --p12 "x.p12" (a PKCS #12 file).
std::string InputContext(const TCliInput& Input);

// Runs Use; a library error it raises without a context gets Input's (the file and its kind).
void WithInputContext(const TCliInput& Input, const std::function<void()>& Use);

// All bytes of Input: standard input for "-", else the file read to its end whatever its size
// says. An error (EFOpenError, a read error) carries Input's context.
std::string ReadInput(TCliIO& IO, const TCliInput& Input);

// Imports the PKCS #12 file Input names into Store ("-": its bytes from standard input, imported
// from memory); an error carries Input's context.
void ImportPkcs12(TCliIO& IO, TkxCertificateStore& Store, const TCliInput& Input,
                  const std::string& Password);

// Loads the SOAP envelope Input names into Message (as LoadEnvelopeText takes it, no copy); an
// error of reading or loading carries Input's context.
void LoadMessage(TCliIO& IO, TkxSoapMessage& Message, const TCliInput& Input,
                 const std::string& SoapAction = std::string());

// Adds the certificates of the PEM or DER file Input names to Policy as trust anchors.
void AddTrustAnchors(TCliIO& IO, TkxTrustPolicy& Policy, const TCliInput& Input);

// The file of --out: the output goes to a new temporary file beside it (created at once, with the
// permissions 0666 less the umask), which Commit renames onto the file; a run that does not
// commit removes it, leaving no file or the old one untouched. A file that exists and is no
// regular file (a FIFO, /dev/null, /dev/stdout) is written directly instead.
class TCliOutputFile {
 public:
  // Raises EFCreateError naming FileName when the file cannot be created.
  explicit TCliOutputFile(std::string FileName);
  TCliOutputFile(const TCliOutputFile&) = delete;
  TCliOutputFile& operator=(const TCliOutputFile&) = delete;
  ~TCliOutputFile();

  std::ostream& Stream();
  // Writes what is buffered and puts the file in place. Raises EWriteError with the file in its
  // context when anything could not be written.
  void Commit();

 private:
  class TBuffer;
  std::string FFileName;
  std::string FTempName;  // empty when the file is written directly
  int FHandle = -1;
  std::unique_ptr<TBuffer> FBuffer;
  std::unique_ptr<std::ostream> FStream;
};

}  // namespace kx::cli
