// kxsoap encode / decode: transfer encodings from standard input to standard output.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <istream>
#include <ostream>

namespace kx::cli {

namespace {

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

int RunEncode(const std::vector<std::string>& Arguments, TCliIO& IO) {
  TCliArgs args(Arguments);
  TkxEncoder encoder;
  encoder.SetEncodeMethod(ParseMethod(args));
  encoder.SetSuppressCrlf(args.Has("single-line"));
  const std::vector<std::string> lineLength = args.Values("chars-per-line");
  if (!lineLength.empty()) {
    int32_t chars = 0;
    if (!TryStrToInt(lineLength.back(), chars)) {
      throw ECliUsageError("--chars-per-line needs a whole number");
    }
    encoder.SetCharsPerLine(chars);
  }
  const bool text = !args.Value("charset").empty();
  encoder.SetCharSet(args.Value("charset"));
  args.CheckAllUsed();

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
  return 0;
}

int RunDecode(const std::vector<std::string>& Arguments, TCliIO& IO) {
  TCliArgs args(Arguments);
  TkxEncoder encoder;
  encoder.SetEncodeMethod(ParseMethod(args));
  encoder.SetErrorProcessing(args.Has("continue-on-error") ? epContinue : epStop);
  const std::string charSet = args.Value("charset");
  encoder.SetCharSet(charSet);
  args.CheckAllUsed();

  TStringStream source(ReadAll(IO.In));
  TMemoryStream decoded;
  encoder.Decode(source, decoded);
  if (charSet.empty()) {
    WriteBytes(IO.Out, decoded.Memory(), static_cast<size_t>(decoded.Size()));
  } else if (decoded.Size() > 0) {
    // The decoded bytes are text in the named character set, written as native text.
    const std::string text =
        TkxTranslator::GetString(decoded.Memory(), decoded.Size(), charSet);
    WriteBytes(IO.Out, text.data(), text.size());
  }
  return 0;
}

const TCliCommandRegistration EncodeCommand({
    "encode",
    "encode standard input as Base64, Quoted-Printable or UUEncode",
    "Usage: kxsoap encode [--method base64|qp|uu|none] [--single-line] [--chars-per-line N]\n"
    "                     [--charset NAME]\n\n"
    "Encodes standard input and writes the encoded text to standard output.\n\n"
    "  --method M            base64 (default), qp (Quoted-Printable), uu (UUEncode) or none\n"
    "                        (a plain copy)\n"
    "  --single-line         no line breaks (Base64: one line; UUEncode: one length character\n"
    "                        followed by the data)\n"
    "  --chars-per-line N    requested line length (default 76); Base64 takes 64 or more,\n"
    "                        rounded to a multiple of 4, Quoted-Printable and UUEncode 4 or 3\n"
    "                        to 132\n"
    "  --charset NAME        read the input as text and encode its bytes in the character set\n"
    "                        NAME (for example utf-8, koi8-r); without it the input bytes are\n"
    "                        encoded as they are\n\n"
    "Base64 lines end with CR LF after every 76 characters, with no break after the last line.\n",
    RunEncode,
});

const TCliCommandRegistration DecodeCommand({
    "decode",
    "decode Base64, Quoted-Printable or UUEncode from standard input",
    "Usage: kxsoap decode [--method base64|qp|uu|none] [--continue-on-error] [--charset NAME]\n\n"
    "Decodes standard input and writes the decoded bytes to standard output.\n\n"
    "  --method M            base64 (default), qp (Quoted-Printable), uu (UUEncode) or none\n"
    "                        (a plain copy)\n"
    "  --continue-on-error   Base64: stop quietly at a character outside the alphabet and\n"
    "                        keep what was decoded before it (exit code 0); without it such a\n"
    "                        character is an error (\"Wrong symbols in source stream.\")\n"
    "  --charset NAME        the decoded bytes are text in the character set NAME; write them\n"
    "                        as native (UTF-8) text (the text ends at a decoded zero byte)\n\n"
    "Base64 input may hold line breaks, blanks and '=' anywhere; they are ignored.\n",
    RunDecode,
});

}  // namespace

}  // namespace kx::cli
