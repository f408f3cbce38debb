// Loading the request of kxsoap send: an envelope or a composed message.
#include <kxsoap/cli/kxCliRequest.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <string_view>

namespace kx::cli {

namespace {

// Whether the bytes start as XML does: '<' after an optional UTF-8 byte order mark and blanks.
bool LooksLikeXml(std::string_view Bytes) {
  if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
  const size_t first = Bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && Bytes[first] == '<';
}

// A stream over bytes that stay where they are (the kept attachment), for one composition.
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(const std::string& Bytes) : FBytes(Bytes) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t left = static_cast<int64_t>(FBytes.size()) - FPos;
    const int64_t n = Count < left ? Count : left;
    if (n <= 0) return 0;
    FBytes.copy(static_cast<char*>(Buffer), static_cast<size_t>(n), static_cast<size_t>(FPos));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t size = static_cast<int64_t>(FBytes.size());
    FPos = Origin == TSeekOrigin::soBeginning ? Offset
           : Origin == TSeekOrigin::soCurrent ? FPos + Offset
                                              : size + Offset;
    return FPos;
  }
  int64_t GetSize() override { return static_cast<int64_t>(FBytes.size()); }

 private:
  const std::string& FBytes;
  int64_t FPos = 0;
};

}  // namespace

TCliRequestMessage::TCliRequestMessage() : FMessage(std::make_unique<TkxSoapMessage>()) {}

TCliRequestMessage::~TCliRequestMessage() = default;

void TCliRequestMessage::Load(TCliIO& IO, const TCliInput& Input, const std::string& SoapAction) {
  std::string bytes = ReadInput(IO, Input);
  if (LooksLikeXml(bytes)) {
    WithInputContext(Input, [&] { FMessage->LoadEnvelopeText(std::move(bytes), SoapAction); });
    FMessage->Header().SetSoapAction(SoapAction);
    return;
  }
  size_t split = bytes.find("\r\n\r\n");
  size_t bodyStart = split == std::string::npos ? std::string::npos : split + 4;
  if (const size_t lf = bytes.find("\n\n"); lf != std::string::npos && lf < split) {
    split = lf;
    bodyStart = lf + 2;
  }
  if (split == std::string::npos)
    throw Exception("No SOAP envelope and no empty line after header lines in " + Input.FileName);
  TStringList headerLines;
  headerLines.SetText(bytes.substr(0, split));
  TMemoryStream body;
  body.WriteBuffer(bytes.data() + bodyStart, static_cast<int64_t>(bytes.size() - bodyStart));
  body.SetPosition(0);
  std::string().swap(bytes);

  // Every attachment's bytes go to the one receiving stream of the message; each part's share
  // is what it added, kept for composing.
  int64_t taken = 0;
  FMessage->OnSaveAttachment = [](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                  std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TMemoryStream>();
  };
  FMessage->OnAttachmentSaved = [&](TkxSoapMessage&, TkxAttachmentItem& AItem, const std::string&,
                                    TStream& AData) {
    const int64_t size = AData.Size();
    std::string share(static_cast<size_t>(size - taken), '\0');
    AData.SetPosition(taken);
    AData.ReadBuffer(share.data(), size - taken);
    FAttachments[&AItem] = std::move(share);
    taken = size;
  };
  WithInputContext(Input, [&] { FMessage->ParseRequest(headerLines, body); });
  FMessage->OnSaveAttachment = nullptr;
  FMessage->OnAttachmentSaved = nullptr;
  if (!FMessage->FirstXmlPart())
    throw Exception("No SOAP envelope in " + Input.FileName + ": its content type is \"" +
                    FMessage->Header().ContentType() + "\"");
  if (!SoapAction.empty()) FMessage->Header().SetSoapAction(SoapAction);
  FMessage->OnLoadAttachment = [this](TkxSoapMessage&, TkxAttachmentItem& AItem, const std::string&,
                                      std::unique_ptr<TStream>& AData) {
    const auto found = FAttachments.find(&AItem);
    if (found != FAttachments.end()) AData = std::make_unique<TBytesStream>(found->second);
  };
}

}  // namespace kx::cli
