// kxsoap translate: native UTF-8 text to the bytes of a character set, and back.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/text/kxTranslator.h>

#include <ostream>

namespace {

int Run(kx::cli::TCliArgs& Args, kx::cli::TCliIO& IO) {
  std::vector<std::string> toValues = Args.Values("to"), fromValues = Args.Values("from");
  bool to = !toValues.empty();
  if (to == !fromValues.empty()) {
    throw kx::cli::ECliUsageError("give exactly one of --to CHARSET and --from CHARSET");
  }
  std::string charSet = to ? toValues.back() : fromValues.back();
  Args.CheckAllUsed();

  std::string input = kx::cli::ReadAll(IO.In);
  std::string output;
  if (to) {
    kx::TkxByteArray bytes = kx::TkxTranslator::GetBytes(input, charSet);
    output.assign(bytes.begin(), bytes.end());
  } else {
    output =
        kx::TkxTranslator::GetString(input.data(), static_cast<int64_t>(input.size()), charSet);
  }
  IO.Out.write(output.data(), static_cast<std::streamsize>(output.size()));
  return kx::cli::ecSuccess;
}

kx::cli::TCliCommandRegistration Registration({
    "translate",
    "convert text to and from a character set",
    "kxsoap translate --to CHARSET   < text > bytes\n"
    "       kxsoap translate --from CHARSET < bytes > text",
    "Converts standard input to standard output, bytes exact (no line-end changes).\n",
    {
        kx::cli::ValueOption("to", kx::cli::TCliValueType::Text, "CHARSET",
                             "read UTF-8 text, write it in CHARSET"),
        kx::cli::ValueOption("from", kx::cli::TCliValueType::Text, "CHARSET",
                             "read bytes in CHARSET, write them as UTF-8 text"),
    },
    "CHARSET is compared ignoring case: utf-8, or one of ISO-8859-1, ISO-8859-2, Windows-1250,\n"
    "ibm866, ISO-8859-5, koi8-r, koi8-u, KOI8-WIN, WIN-KOI8, Windows-1251, x-mac-cyrillic,\n"
    "Latin1. Any other name leaves the bytes unchanged.\n"
    "Conversion ends at the first zero byte. Malformed UTF-8 becomes U+FFFD; characters the\n"
    "character set lacks become '?'.\n",
    &Run,
});

}  // namespace
