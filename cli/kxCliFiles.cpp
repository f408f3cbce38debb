// Input files and the --out file of the command-line tool.
#include <kxsoap/cli/kxCliFiles.h>

#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <vector>

namespace kx::cli {

namespace {

// Gives subcommands one way to read inputs, where the name - means standard input, and one way to
// write an output file that appears only when complete. The input functions run their work inside
// WithInputContext, so an error names the option and file it concerns. TCliOutputFile collects
// output in its own stream buffer, which remembers the first write error. Commit checks that error
// before it renames the temporary file onto the target, and the destructor removes whatever was
// not committed.
bool IsStandardInput(const TCliInput& Input) { return Input.FileName == "-"; }

// Standard input read to its end.
std::string ReadStandardInput(TCliIO& IO) {
  std::string bytes = ReadAll(IO.In);
  if (IO.In.bad()) RaiseWithCode(rtl_err::ReadError, errno);
  return bytes;
}

}  // namespace

void CheckOneStandardInput(const TCliArgs& Args) {
  std::vector<std::string> inputs;
  for (const std::string& name : Args.StandardInputOptions()) {
    // For --out the name - means standard output, so --in - together with --out - counts as one
    // input and is accepted.
    if (name != cliopt::Out().Name) inputs.push_back(name);
  }
  if (inputs.size() > 1)
    throw ECliUsageError("--" + inputs[0] + " and --" + inputs[1] +
                         " both name standard input (-); only one input can come from it");
}

// An input given as an argument has no option, and its context starts with the quoted name:
// "a.xml" (a SOAP message).
std::string InputContext(const TCliInput& Input) {
  return (Input.Option.empty() ? std::string() : Input.Option + " ") + "\"" + Input.FileName +
         "\" (" + Input.Kind + ")";
}

void WithInputContext(const TCliInput& Input, const std::function<void()>& Use) {
  try {
    Use();
  } catch (Exception& e) {
    // A context set closer to the error is kept, which matters when calls nest, as ReadInput does
    // inside LoadMessage. Usage errors pass unchanged.
    if (e.Context().empty() && !dynamic_cast<ECliUsageError*>(&e))
      e.SetContext(InputContext(Input));
    // Rethrows the same object, so callers still see its original type, now with the context set
    // through the reference.
    throw;
  }
}

std::string ReadInput(TCliIO& IO, const TCliInput& Input) {
  std::string bytes;
  WithInputContext(Input, [&] {
    bytes = IsStandardInput(Input) ? ReadStandardInput(IO) : ReadFileBytes(Input.FileName);
  });
  return bytes;
}

void ImportPkcs12(TCliIO& IO, TkxCertificateStore& Store, const TCliInput& Input,
                  const std::string& Password) {
  WithInputContext(Input, [&] {
    if (!IsStandardInput(Input)) {
      Store.ImportFromFile(Input.FileName, Password);
      return;
    }
    // Standard input is read to its end first, since the store is given a stream over bytes in
    // memory.
    TStringStream bytes(ReadStandardInput(IO));
    Store.ImportFromStream(bytes, Password, ImportOption(ioExportable));
  });
}

void LoadMessage(TCliIO& IO, TkxSoapMessage& Message, const TCliInput& Input,
                 const std::string& SoapAction) {
  WithInputContext(Input, [&] { Message.LoadEnvelopeText(ReadInput(IO, Input), SoapAction); });
}

void AddTrustAnchors(TCliIO& IO, TkxTrustPolicy& Policy, const TCliInput& Input) {
  WithInputContext(Input, [&] {
    if (IsStandardInput(Input))
      Policy.AddTrustAnchorsFromBytes(ReadStandardInput(IO), Input.FileName);
    else
      Policy.AddTrustAnchorsFromFile(Input.FileName);
  });
}

// ---- TCliOutputFile

// Buffered writing to a file handle; the first failed write is kept as its error number, and
// nothing is written after it.
class TCliOutputFile::TBuffer : public std::streambuf {
 public:
  explicit TBuffer(int Handle) : FHandle(Handle), FData(64 * 1024) {
    // The put area spans the whole vector, so small writes only copy into memory until 65536 bytes
    // are waiting.
    setp(FData.data(), FData.data() + FData.size());
  }
  int Error() const { return FError; }

 protected:
  int_type overflow(int_type C) override {
    // Draining comes first: it empties the buffer, so the pending character is sure to find room
    // below.
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(C, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(C);
      pbump(1);
    }
    return traits_type::not_eof(C);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  // Writes out all pending bytes. A write may take only part of them: if 4096 of 65536 are
  // accepted, the loop goes on at byte 4096. An interrupted call (EINTR) is repeated; another
  // error is stored and ends the loop.
  bool Drain() {
    const char* p = pbase();
    while (FError == 0 && p < pptr()) {
      const ssize_t n = ::write(FHandle, p, static_cast<size_t>(pptr() - p));
      if (n > 0)
        p += n;
      else if (n < 0 && errno != EINTR)
        FError = errno;
    }
    // The buffer is emptied even after an error, so the unwritten bytes are dropped; the stored
    // error makes later drains fail too.
    setp(FData.data(), FData.data() + FData.size());
    return FError == 0;
  }

  int FHandle;
  int FError = 0;
  std::vector<char> FData;
};

TCliOutputFile::TCliOutputFile(std::string FileName) : FFileName(std::move(FileName)) {
  struct stat st {};
  const bool exists = ::stat(FFileName.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    RaiseWithCode(rtl_err::FCreateError, EISDIR, FFileName, SysErrorMessage(EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device: there is nothing to replace, and nothing to put beside it.
    FHandle = ::open(FFileName.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    std::string name = FFileName + ".XXXXXX";
    FHandle = ::mkostemp(name.data(), O_CLOEXEC);
    if (FHandle >= 0) {
      FTempName = std::move(name);
      // mkstemp makes the file 0600; the output gets what a new file gets under the umask.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      // With a umask of 022 the mode becomes 0644.
      if (::fchmod(FHandle, 0666 & ~mask) != 0) {
        // Saved first because close and unlink may change errno. The cleanup is done by hand since
        // no destructor runs for an object whose constructor throws.
        const int error = errno;
        ::close(FHandle);
        ::unlink(FTempName.c_str());
        RaiseWithCode(rtl_err::FCreateError, error, FFileName, SysErrorMessage(error));
      }
    }
  }
  if (FHandle < 0) RaiseWithCode(rtl_err::FCreateError, errno, FFileName, SysErrorMessage(errno));
  FBuffer = std::make_unique<TBuffer>(FHandle);
  FStream = std::make_unique<std::ostream>(FBuffer.get());
}

// The stream goes before the buffer it points to. After a successful Commit the handle is -1 and
// the temporary name empty, so nothing is left to close or remove.
TCliOutputFile::~TCliOutputFile() {
  FStream.reset();
  FBuffer.reset();
  if (FHandle >= 0) ::close(FHandle);
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

std::ostream& TCliOutputFile::Stream() { return *FStream; }

// May be called once, after the last write, because it gives up the handle. The order matters:
// flush, sync and close all have to succeed before the rename, so an incomplete file does not
// replace the old one.
void TCliOutputFile::Commit() {
  FStream->flush();
  int error = FBuffer->Error();
  // The stream can have failed without a system error number; EIO then stands in for it.
  if (error == 0 && !*FStream) error = EIO;
  // Only the temporary file is synced; a FIFO or a device may not support it.
  if (error == 0 && !FTempName.empty() && ::fsync(FHandle) != 0) error = errno;
  const int handle = FHandle;
  // Cleared before closing, so the destructor does not close the same number again, even if close
  // reports an error.
  FHandle = -1;
  if (::close(handle) != 0 && error == 0) error = errno;
  if (error == 0 && !FTempName.empty()) {
    if (::rename(FTempName.c_str(), FFileName.c_str()) == 0)
      FTempName.clear();
    else
      error = errno;
  }
  if (error != 0)
    RaiseWithContext(rtl_err::WriteError, "--out \"" + FFileName + "\": " + SysErrorMessage(error));
}

}  // namespace kx::cli
