// kxsoap encode / decode: transfer encodings from standard input to standard output.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxTranslator.h>

#include <istream>
#include <ostream>

namespace kx::cli {

namespace {

// --method of both subcommands.
TCliOption MethodOption() {
  return ChoiceOption(
      "method", "M", {"base64", "qp", "uu", "none"},
      "base64 (default), qp (Quoted-Printable), uu (UUEncode) or none (a plain copy)");
}

TkxEncodeMethod ParseMethod(TCliArgs& Args) {
  const std::string name = Args.Value("method", "base64");
  if (name == "base64") return cmBase64;
  if (name == "qp") return cmQuotedPrintable;
  if (name == "uu") return cmUUEncode;
  if (name == "none") return cmNone;
  throw ECliUsageError("unknown method '" + name + "' (base64, qp, uu or none)");
}

void WriteBytes(std::ostream& Out, const void* Data, size_t Size) {
  Out.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

int RunEncode(TCliArgs& Args, TCliIO& IO) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(ParseMethod(Args));
  encoder.SetSuppressCrlf(Args.Has("single-line"));
  const std::vector<std::string> lineLength = Args.Values("chars-per-line");
  if (!lineLength.empty()) {
    int32_t chars = 0;
    if (!TryStrToInt(lineLength.back(), chars)) {
      throw ECliUsageError("--chars-per-line needs a whole number");
    }
    encoder.SetCharsPerLine(chars);
  }
  const bool text = !Args.Value("charset").empty();
  encoder.SetCharSet(Args.Value("charset"));
  Args.CheckAllUsed();

  std::string input = ReadAll(IO.In);
  if (text) {
    // The input is native text, turned into the named character set before encoding.
    const std::string encoded = encoder.EncodeString(input);
    WriteBytes(IO.Out, encoded.data(), encoded.size());
  } else {
    TStringStream source(std::move(input));
    TMemoryStream encoded;
    encoder.Encode(source, encoded);
    WriteBytes(IO.Out, encoded.Memory(), static_cast<size_t>(encoded.Size()));
  }
  return ecSuccess;
}

int RunDecode(TCliArgs& Args, TCliIO& IO) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(ParseMethod(Args));
  encoder.SetErrorProcessing(Args.Has("continue-on-error") ? epContinue : epStop);
  const std::string charSet = Args.Value("charset");
  encoder.SetCharSet(charSet);
  Args.CheckAllUsed();

  TStringStream source(ReadAll(IO.In));
  TMemoryStream decoded;
  encoder.Decode(source, decoded);
  if (charSet.empty()) {
    WriteBytes(IO.Out, decoded.Memory(), static_cast<size_t>(decoded.Size()));
  } else if (decoded.Size() > 0) {
    // The decoded bytes are text in the named character set, written as native text.
    const std::string text = TkxTranslator::GetString(decoded.Memory(), decoded.Size(), charSet);
    WriteBytes(IO.Out, text.data(), text.size());
  }
  return ecSuccess;
}

const TCliCommandRegistration EncodeCommand({
    "encode",
    "encode standard input as Base64, Quoted-Printable or UUEncode",
    "kxsoap encode [--method base64|qp|uu|none] [--single-line] [--chars-per-line N]\n"
    "                     [--charset NAME]",
    "Encodes standard input and writes the encoded text to standard output.\n",
    {
        MethodOption(),
        FlagOption("single-line",
                   "no line breaks (Base64: one line; UUEncode: one length character followed by "
                   "the data)"),
        ValueOption(
            "chars-per-line", TCliValueType::Number, "N",
            "requested line length (default 76); Base64 takes 64 or more, rounded to a multiple of "
            "4, Quoted-Printable and UUEncode 4 or 3 to 132"),
        cliopt::Charset().WithHelp(
            "read the input as text and encode its bytes in the character set NAME "
            "(for example utf-8, koi8-r); without it the input bytes are encoded as "
            "they are"),
    },
    "Base64 lines end with CR LF after every 76 characters, with no break after the last line.\n",
    RunEncode,
});

const TCliCommandRegistration DecodeCommand({
    "decode",
    "decode Base64, Quoted-Printable or UUEncode from standard input",
    "kxsoap decode [--method base64|qp|uu|none] [--continue-on-error] [--charset NAME]",
    "Decodes standard input and writes the decoded bytes to standard output.\n",
    {
        MethodOption(),
        FlagOption(
            "continue-on-error",
            "Base64: stop quietly at a character outside the alphabet and keep what was decoded "
            "before it (exit code 0); without it such a character is an error (\"Wrong symbols in "
            "source stream.\")"),
        cliopt::Charset().WithHelp(
            "the decoded bytes are text in the character set NAME; write them as "
            "native (UTF-8) text (the text ends at a decoded zero byte)"),
    },
    "Base64 input may hold line breaks, blanks and '=' anywhere; they are ignored.\n",
    RunDecode,
});

}  // namespace

}  // namespace kx::cli
