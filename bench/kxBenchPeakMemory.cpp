// kx_bench_peak_memory: peak resident memory of one signing, kxsoap against xmlsec, and of
// composing a message with a large file-backed attachment.
//
//   kx_bench_peak_memory sign-kx FILE        sign FILE once with kxsoap, print its memory figures
//   kx_bench_peak_memory sign-xmlsec FILE    the same with xmlsec
//   kx_bench_peak_memory compare [FILE]      both as child processes (the 10 MB benchmark
//                                            envelope when FILE is omitted); their maximum
//                                            resident set sizes and the ratio
//   kx_bench_peak_memory attachment [MB [DIR]]
//                                            a MB-mebibyte file (100 by default) in DIR (the
//                                            temporary folder by default) as the attachment of
//                                            a message whose composed body is streamed to
//                                            /dev/null in 64 KB chunks; the growth of the peak
//                                            resident set while composing
//
// Memory figures are in KiB, from /proc/self/status (VmRSS, VmHWM) and, for the child
// processes, from wait4's ru_maxrss.
#include "kxBenchDocs.h"
#include "kxBenchSoapPeers.h"

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/text/kxStreams.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kx;
using namespace kx::bench;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
long StatusKiB(const std::string& Field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, Field.size() + 1, Field + ":") == 0)
      return std::strtol(line.c_str() + Field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Resets the peak resident set (VmHWM) to the current resident set; false where the kernel
// does not allow it.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- one signing in this process

// Prints "baseline_kib=B peak_kib=P bytes=N": the resident set once the signer is ready and the
// envelope is read, the peak at the end, and the size of the signed text.
template <class TPeer>
int SignOnce(const std::string& Path) {
  TPeer peer;
  const std::string envelope = ReadFile(Path);
  const long baseline = StatusKiB("VmRSS");
  const std::string signedText = peer.Sign(envelope);
  const long peak = StatusKiB("VmHWM");
  std::printf("baseline_kib=%ld peak_kib=%ld bytes=%zu\n", baseline, peak, signedText.size());
  return 0;
}

// ---- both signings as child processes

struct TChildFigures {
  long MaxRssKiB = 0;  // wait4's ru_maxrss
  long BaselineKiB = 0;
  long PeakKiB = 0;
  long Bytes = 0;
};

TChildFigures RunChild(const std::string& Mode, const std::string& Path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execl("/proc/self/exe", "kx_bench_peak_memory", Mode.c_str(), Path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(Mode + " failed: " + output);
  TChildFigures figures;
  figures.MaxRssKiB = usage.ru_maxrss;
  if (std::sscanf(output.c_str(), "baseline_kib=%ld peak_kib=%ld bytes=%ld", &figures.BaselineKiB,
                  &figures.PeakKiB, &figures.Bytes) != 3)
    throw std::runtime_error(Mode + " printed no figures: " + output);
  return figures;
}

int Compare(std::string Path) {
  std::string generated;
  if (Path.empty()) {
    generated = (std::filesystem::temp_directory_path() /
                 ("kx-envelope-10m-" + std::to_string(::getpid()) + ".xml"))
                    .string();
    std::ofstream(generated, std::ios::binary) << SoapEnvelope(10 * 1024 * 1024);
    Path = generated;
  }
  const auto input = std::filesystem::file_size(Path);
  TChildFigures kx, xs;
  try {
    kx = RunChild("sign-kx", Path);
    xs = RunChild("sign-xmlsec", Path);
  } catch (...) {
    if (!generated.empty()) std::filesystem::remove(generated);
    throw;
  }
  if (!generated.empty()) std::filesystem::remove(generated);
  std::printf("signing %s (%ju bytes) once, in a child process each (KiB)\n", Path.c_str(),
              static_cast<uintmax_t>(input));
  std::printf("%-8s %12s %12s %14s %14s\n", "", "max RSS", "baseline", "growth", "signed bytes");
  for (const auto& [name, f] :
       {std::pair<const char*, TChildFigures&>{"kxsoap", kx}, {"xmlsec", xs}}) {
    std::printf("%-8s %12ld %12ld %14ld %14ld\n", name, f.MaxRssKiB, f.BaselineKiB,
                f.MaxRssKiB - f.BaselineKiB, f.Bytes);
  }
  const double ratio = static_cast<double>(kx.MaxRssKiB) / static_cast<double>(xs.MaxRssKiB);
  const double growthRatio = static_cast<double>(kx.MaxRssKiB - kx.BaselineKiB) /
                             static_cast<double>(xs.MaxRssKiB - xs.BaselineKiB);
  std::printf("ratio kxsoap/xmlsec: max RSS %.2fx (target <= 1.2x: %s), growth %.2fx\n", ratio,
              ratio <= 1.2 ? "met" : "NOT met", growthRatio);
  return 0;
}

// ---- a large file-backed attachment

int Attachment(long Mebibytes, std::string Dir) {
  if (Mebibytes <= 0)
    throw std::runtime_error("the attachment size must be a positive number of MB");
  if (Dir.empty()) Dir = std::filesystem::temp_directory_path().string();
  const std::string path = Dir + "/kx-attachment-" + std::to_string(::getpid()) + ".bin";
  const int64_t fileSize = static_cast<int64_t>(Mebibytes) << 20;
  {
    // A deterministic, non-repeating-per-block pattern, written a mebibyte at a time.
    std::vector<char> block(1 << 20);
    std::ofstream out(path, std::ios::binary);
    for (long m = 0; m < Mebibytes && out; ++m) {
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + static_cast<size_t>(m)) & 0xFF);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
  }

  struct TRemove {
    std::string Path;
    ~TRemove() { std::filesystem::remove(Path); }
  } remove{path};

  TkxSoapMessage message;
  TStringList lines;
  lines.SetText(SoapEnvelope(1024));
  message.LoadEnvelope(lines, std::string());
  static_cast<TkxXmlItem*>(message.Items().Items(0))->SetContentID("<envelope>");
  TkxAttachmentItem& attachment = *message.AddAttachmentPart();
  attachment.SetContentType("application/octet-stream");
  attachment.SetContentID("<attachment-1>");
  attachment.SetContentTransferEncoding("binary");
  message.OnLoadAttachment = [&path](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                     std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  };

  const int sink = ::open("/dev/null", O_WRONLY);
  if (sink < 0) throw std::runtime_error("cannot open /dev/null");
  std::vector<char> chunk(64 * 1024);
  const long peakBefore = StatusKiB("VmHWM");
  const bool reset = ResetPeak();
  const long baseline = reset ? StatusKiB("VmRSS") : peakBefore;

  std::unique_ptr<TkxMultiStream> body = message.CreateBodyStream();
  int64_t streamed = 0;
  for (int64_t n; (n = body->Read(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0;
       streamed += n) {
    if (::write(sink, chunk.data(), static_cast<size_t>(n)) != n)
      throw std::runtime_error("write to /dev/null failed");
  }
  const int64_t bodySize = body->Size();
  body.reset();
  const long peak = StatusKiB("VmHWM");
  ::close(sink);

  const int64_t expected = message.CalculateBodySize();
  if (streamed != bodySize || streamed != expected || streamed < fileSize)
    throw std::runtime_error("the composed body has " + std::to_string(streamed) + " bytes, " +
                             std::to_string(expected) + " expected");
  const long growth = peak - baseline;
  std::printf(
      "composed a multipart/related body of %jd bytes with a %ld MiB file attachment, streamed to "
      "/dev/null\n",
      static_cast<intmax_t>(streamed), Mebibytes);
  std::printf("baseline %ld KiB (%s), peak %ld KiB, growth %ld KiB (target < 5120 KiB: %s)\n",
              baseline, reset ? "peak reset to the resident set" : "peak before composing", peak,
              growth, growth < 5120 ? "met" : "NOT met");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "Usage: kx_bench_peak_memory sign-kx FILE | sign-xmlsec FILE | compare [FILE] |"
               " attachment [MB [DIR]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "sign-kx") return SignOnce<TKxMessagePeer>(args[1]);
    if (args.size() == 2 && args[0] == "sign-xmlsec") return SignOnce<TXmlsecPeer>(args[1]);
    if (!args.empty() && args.size() <= 2 && args[0] == "compare")
      return Compare(args.size() == 2 ? args[1] : "");
    if (!args.empty() && args.size() <= 3 && args[0] == "attachment")
      return Attachment(args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 100,
                        args.size() == 3 ? args[2] : "");
  } catch (const kx::Exception& e) {
    std::fprintf(stderr, "kx_bench_peak_memory: %s\n", e.Message().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_bench_peak_memory: %s\n", e.what());
    return 1;
  }
  return Usage();
}
