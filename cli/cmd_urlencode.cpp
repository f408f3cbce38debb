// kxsoap urlencode / urldecode: percent encoding of URL parts and form fields, standard input to
// standard output.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/request/kxHttpRequest.h>
#include <kxsoap/text/kxUriUtils.h>

#include <memory>
#include <ostream>

namespace kx::cli {

namespace {

// The encoder and the character set of one run; without a character set the input bytes are
// taken as they are.
struct TPercentOptions {
  std::unique_ptr<TkxPercentEncoder> Encoder;
  std::string CharSet;
};

TPercentOptions ParseOptions(TCliArgs& Args) {
  TPercentOptions options;
  if (Args.Has("form")) {
    options.Encoder = std::make_unique<TkxFormFieldEncoder>();
  } else {
    options.Encoder = std::make_unique<TkxUrlEncoder>();
  }
  options.CharSet = Args.Value("charset");
  Args.CheckAllUsed();
  return options;
}

int RunUrlEncode(TCliArgs& Args, TCliIO& IO) {
  TPercentOptions options = ParseOptions(Args);
  const std::string input = ReadAll(IO.In);
  const std::string output =
      options.CharSet.empty()
          ? options.Encoder->EncodeBytes(TkxByteArray(input.begin(), input.end()))
          : options.Encoder->EncodeText(input, options.CharSet);
  IO.Out << output;
  return ecSuccess;
}

int RunUrlDecode(TCliArgs& Args, TCliIO& IO) {
  TPercentOptions options = ParseOptions(Args);
  const std::string input = ReadAll(IO.In);
  if (options.CharSet.empty()) {
    const TkxByteArray bytes = options.Encoder->DecodeBytes(input);
    IO.Out.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
  } else {
    IO.Out << options.Encoder->DecodeText(input, options.CharSet);
  }
  return ecSuccess;
}

const TCliCommandRegistration UrlEncodeCommand({
    "urlencode",
    "percent-encode standard input for a URL or a form field",
    "kxsoap urlencode [--form] [--charset NAME]",
    "Percent-encodes standard input and writes the result to standard output. Every byte is\n"
    "encoded, a final line feed included.\n",
    {
        FlagOption("form",
                   "form-field encoding (application/x-www-form-urlencoded): a blank becomes '+', "
                   "and ! \" # $ "
                   "% & ' ( ) + , / : ; < = > ? @ [ \\ ] ^ ` { | } ~ are escaped; without it URL "
                   "encoding: "
                   "blanks and < > \" # % { } | \\ ^ ~ [ ] ` are escaped and existing %XX escapes "
                   "are kept"),
        cliopt::Charset().WithHelp(
            "read the input as text and encode its bytes in the character set NAME "
            "(for example utf-8); without it the input bytes are encoded as they are"),
    },
    "Control bytes and bytes from 127 up are always escaped as %XX.\n",
    RunUrlEncode,
});

const TCliCommandRegistration UrlDecodeCommand({
    "urldecode",
    "decode percent-encoded standard input",
    "kxsoap urldecode [--form] [--charset NAME]",
    "Turns %XX escapes of standard input into bytes and writes them to standard output; an\n"
    "incomplete escape is copied as it stands.\n",
    {
        FlagOption("form", "form-field decoding: '+' also becomes a blank"),
        cliopt::Charset().WithHelp(
            "the decoded bytes are text in the character set NAME; write them as "
            "native (UTF-8) text (the text ends at a decoded zero byte); without it "
            "the decoded bytes are written as they are"),
    },
    "",
    RunUrlDecode,
});

}  // namespace

}  // namespace kx::cli
