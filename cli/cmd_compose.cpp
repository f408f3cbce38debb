// kxsoap compose and kxsoap parse: a SOAP message as transport header lines and body, single
// part or multipart/related with attachments (SOAP with attachments), and the reverse: such a
// message read back into parts, listed or composed again.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlUtf8.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/text/kxStreams.h>
#include <kxsoap/text/kxTranslator.h>

#include <map>
#include <ostream>
#include <string_view>

namespace kx::cli {
namespace {

// The Content-ID of the envelope part of a multipart message.
constexpr const char* EnvelopeContentId = "<soap-envelope>";
constexpr const char* DefaultAttachmentType = "application/octet-stream";

std::string BaseName(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// FILE or FILE:CONTENT-TYPE; a content type has a '/', so a ':' before a text without one
// belongs to the file name.
void SplitAttachment(const std::string& Arg, std::string& File, std::string& ContentType) {
  const size_t colon = Arg.find_last_of(':');
  if (colon != std::string::npos && colon > 0 && Arg.find('/', colon) != std::string::npos) {
    File = Arg.substr(0, colon);
    ContentType = Arg.substr(colon + 1);
  } else {
    File = Arg;
    ContentType = DefaultAttachmentType;
  }
}

std::unique_ptr<TStream> BytesStream(const std::string& Bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(Bytes);
  stream->SetPosition(0);
  return stream;
}

// The envelope file's bytes. The message holds the envelope as UTF-8 text, which ends at a NUL
// byte and carries U+FFFD for bytes that are not UTF-8, so such a file would be sent cut short
// or altered: it is refused, naming the offset (from 0) of the first such byte. Any other file
// goes into the message byte for byte, a byte order mark included.
std::string ReadEnvelopeFile(TCliIO& IO, const std::string& FileName) {
  std::string bytes = ReadInput(IO, {"--xml", FileName, "a SOAP envelope"});
  const size_t nul = bytes.find('\0');
  const size_t invalid = utf8::FirstInvalid(bytes);
  if (nul < invalid)
    throw Exception("kxsoap compose: " + FileName + ": holds a NUL byte at offset " +
                    std::to_string(nul));
  if (invalid != std::string_view::npos)
    throw Exception("kxsoap compose: " + FileName + ": byte at offset " + std::to_string(invalid) +
                    " is not valid UTF-8");
  return bytes;
}

// Header lines, an empty line and the body, as a transport sends them.
void WriteComposed(TkxSoapMessage& Message, std::ostream& Out) {
  TStringList headerLines;
  std::unique_ptr<TkxMultiStream> body = Message.ComposeRequest(headerLines);
  Out << headerLines.Text() << "\r\n";
  char buffer[64 * 1024];
  for (int64_t n; (n = body->Read(buffer, sizeof buffer)) > 0;) Out.write(buffer, n);
}

int RunCompose(TCliArgs& Args, TCliIO& IO) {
  const std::string xml = Args.Value("xml");
  const std::vector<std::string> attachments = Args.Values("attach");
  if (xml.empty()) throw ECliUsageError("--xml FILE is needed");
  Args.CheckAllUsed();

  TkxSoapMessage message;
  TkxXmlItem* envelope = message.AddXmlPart(ReadEnvelopeFile(IO, xml));
  envelope->SetCharSet(message.Header().CharSet());
  envelope->SetContentType(SoapContentTypes[message.SoapVersion()]);
  // Each attachment is read once, before anything is written: a missing file is reported
  // first, and standard input can be an attachment too.
  std::map<const TkxAttachmentItem*, std::string> contents;
  for (const std::string& arg : attachments) {
    std::string file, contentType;
    SplitAttachment(arg, file, contentType);
    const std::string contentId = "<" + BaseName(file) + ">";
    for (const auto& [item, other] : contents) {
      if (item->ContentID() == contentId)
        throw ECliUsageError("two attachments named " + BaseName(file));
    }
    std::string bytes = ReadInput(IO, {"--attach", file, "an attachment"});
    TkxAttachmentItem* item = message.AddAttachmentPart();
    item->SetContentType(contentType);
    item->SetContentID(contentId);
    contents[item] = std::move(bytes);
  }
  if (!contents.empty()) envelope->SetContentID(EnvelopeContentId);
  message.OnLoadAttachment = [&contents](TkxSoapMessage&, TkxAttachmentItem& AItem,
                                         const std::string&, std::unique_ptr<TStream>& AData) {
    AData = BytesStream(contents.at(&AItem));
  };
  WriteComposed(message, IO.Out);
  return ecSuccess;
}

int RunParse(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const bool recompose = Args.Has("recompose");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  Args.CheckAllUsed();

  const TCliInput input{"--in", in, "a composed message"};
  const std::string bytes = ReadInput(IO, input);
  size_t split = bytes.find("\r\n\r\n");
  size_t bodyStart = split == std::string::npos ? std::string::npos : split + 4;
  if (const size_t lf = bytes.find("\n\n"); lf != std::string::npos && lf < split) {
    split = lf;
    bodyStart = lf + 2;
  }
  if (split == std::string::npos) throw Exception("No empty line after the header lines in " + in);
  TStringList headerLines;
  headerLines.SetText(bytes.substr(0, split));
  TMemoryStream body;
  body.WriteString(bytes.substr(bodyStart));
  body.SetPosition(0);

  // Every attachment's bytes go to the one receiving stream of the message; each part's share
  // is what it added.
  TkxSoapMessage message;
  std::map<const TkxAttachmentItem*, std::string> received;
  int64_t taken = 0;
  message.OnSaveAttachment = [](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TMemoryStream>();
  };
  message.OnAttachmentSaved = [&](TkxSoapMessage&, TkxAttachmentItem& AItem, const std::string&,
                                  TStream& AData) {
    const int64_t size = AData.Size();
    std::string share(static_cast<size_t>(size - taken), '\0');
    AData.SetPosition(taken);
    AData.ReadBuffer(share.data(), size - taken);
    received[&AItem] = std::move(share);
    taken = size;
  };
  WithInputContext(input, [&] { message.ParseRequest(headerLines, body); });

  if (recompose) {
    message.OnLoadAttachment = [&received](TkxSoapMessage&, TkxAttachmentItem& AItem,
                                           const std::string&, std::unique_ptr<TStream>& AData) {
      const auto found = received.find(&AItem);
      if (found != received.end()) AData = BytesStream(found->second);
    };
    WriteComposed(message, IO.Out);
    return ecSuccess;
  }
  const TkxSoapMessageHeader& header = message.Header();
  IO.Out << "Content-Type: " << header.ContentType() << "\n";
  if (!header.Boundary().empty()) IO.Out << "Boundary: " << header.Boundary() << "\n";
  if (!header.Start().empty()) IO.Out << "Start: " << header.Start() << "\n";
  if (!header.SubType().empty()) IO.Out << "Type: " << header.SubType() << "\n";
  for (int i = 0; i < message.Items().Count(); ++i) {
    const auto* part = dynamic_cast<const TkxSoapMessageItem*>(message.Items().Items(i));
    if (!part) continue;
    const auto* xmlPart = dynamic_cast<const TkxXmlItem*>(part);
    int64_t size = 0;
    if (xmlPart) {
      size =
          static_cast<int64_t>(TkxTranslator::GetBytes(xmlPart->XmlText(), part->CharSet()).size());
    } else if (const auto found = received.find(static_cast<const TkxAttachmentItem*>(part));
               found != received.end()) {
      size = static_cast<int64_t>(found->second.size());
    }
    IO.Out << "Part " << (i + 1) << ": " << (xmlPart ? "xml" : "attachment") << "\n";
    IO.Out << "  Content-Type: " << part->ContentType() << "\n";
    if (!part->CharSet().empty()) IO.Out << "  Charset: " << part->CharSet() << "\n";
    if (!part->ContentID().empty()) IO.Out << "  Content-ID: " << part->ContentID() << "\n";
    IO.Out << "  Size: " << size << "\n";
  }
  return ecSuccess;
}

TCliCommandRegistration ComposeRegistration({
    "compose",
    "compose a SOAP message, with attachments as multipart/related",
    "kxsoap compose --xml FILE [--attach FILE[:CONTENT-TYPE] ...]",
    "Writes the transport form of a SOAP message: its header lines (Content-Type, with the\n"
    "boundary, type and start parameters of a multipart/related message, and Content-Length),\n"
    "an empty line and the body. Without attachments the body is the envelope itself; with\n"
    "them it is multipart/related, the envelope first (Content-ID <soap-envelope>), then each\n"
    "attachment with Content-ID <FILE NAME>.\n",
    {
        ValueOption("xml", TCliValueType::Path, "FILE",
                    "the SOAP envelope, its bytes as they are: UTF-8 without NUL bytes"),
        RepeatableOption(
            "attach", TCliValueType::Path, "FILE[:CONTENT-TYPE]",
            "an attachment (default type application/octet-stream), in the order given"),
    },
    "An envelope file that holds a NUL byte or bytes that are not UTF-8 is refused with exit\n"
    "code 1, naming the offset (from 0) of the first such byte; nothing is written then.\n",
    RunCompose,
});

TCliCommandRegistration ParseRegistration({
    "parse",
    "read a composed SOAP message back into its parts",
    "kxsoap parse --in FILE [--recompose]",
    "Reads a message in the form kxsoap compose writes (header lines, an empty line, the body)\n"
    "and lists the message's content type and multipart parameters and, per part, its kind (xml\n"
    "or attachment), content type, charset, Content-ID and size in bytes.\n",
    {
        cliopt::In().WithHelp("the composed message"),
        FlagOption("recompose",
                   "instead of the list, compose the parsed message again (same form)"),
    },
    "",
    RunParse,
});

}  // namespace
}  // namespace kx::cli
