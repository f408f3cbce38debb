// Received bodies of the request document: items for received parts, url-encoded and single-part
// bodies, the reader of whole multipart bodies, and the reading of a whole received request.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/request/kxRequestErrors.h>
#include <kxsoap/text/kxTranslator.h>

#include <cstring>
#include <string_view>

namespace kx {

namespace {

// Bytes read from the body at a time, and the most bytes handed to one AddData call.
constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kChunkSize = 64 * 1024;

// The length of the longest start of Bytes that does not end inside a UTF-8 sequence, so that
// text items decoding chunk by chunk never see a character cut in two. Other bytes are cut
// anywhere (at most three bytes are held back; F8..FF lead no sequence and are never held).
size_t Utf8SafeCut(const TkxByteArray& Bytes) {
  return Bytes.size() - TkxTranslator::IncompleteUtf8Tail(Bytes);
}

// Splits a multipart body (RFC 2046) into its parts while reading it, line by line. A delimiter
// line is "--" and the boundary followed by blanks only; the close delimiter is "--", the
// boundary and "--". The line break before a delimiter belongs to it. What precedes the first
// delimiter (the preamble) and follows the close delimiter (the epilogue) is ignored. A part's
// header ends at its first empty line; a part without one is all header. Lines end at LF or
// CR LF. Content lines are never held whole: long ones go to the item in chunks.
class TMultipartReader {
 public:
  TMultipartReader(TkxHttpRequest& ARequest, const std::string& ABoundary)
      : FRequest(ARequest), FDelimiter("--" + ABoundary) {}

  void Read(TStream& AStream) {
    std::string buffer(kReadSize, '\0');
    while (FState != TState::Epilogue) {
      const int64_t count = AStream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (count <= 0) break;
      Feed(std::string_view(buffer.data(), static_cast<size_t>(count)));
    }
    if (FState != TState::Epilogue && !FLine.empty()) {
      CompleteLine(std::string_view());
    }
    if (FState != TState::Epilogue) Raise(request_err::MultipartUnterminated);
  }

 private:
  enum class TState { Preamble, Header, Body, Epilogue };

  void Feed(std::string_view AData) {
    while (!AData.empty() && FState != TState::Epilogue) {
      const size_t lf = AData.find('\n');
      if (lf == std::string_view::npos) {
        FLine.append(AData);
        FlushLongLine();
        return;
      }
      FLine.append(AData.substr(0, lf));
      AData.remove_prefix(lf + 1);
      const bool crlf = !FLine.empty() && FLine.back() == '\r';
      if (crlf) FLine.pop_back();
      CompleteLine(crlf ? std::string_view("\r\n") : std::string_view("\n"));
    }
  }

  // A whole line is in FLine (without its break); ABreak is the break that ended it (empty at
  // the end of the body).
  void CompleteLine(std::string_view ABreak) {
    const std::string line = std::move(FLine);
    FLine.clear();
    const bool partial = FLinePartial;
    FLinePartial = false;
    bool close = false;
    if (!partial && IsDelimiter(line, close)) {
      if (FState == TState::Header || FState == TState::Body) EndPart();
      if (close) {
        FState = TState::Epilogue;
      } else {
        BeginPart();
      }
      return;
    }
    switch (FState) {
      case TState::Preamble:
      case TState::Epilogue:
        break;
      case TState::Header:
        if (line.empty()) {
          EndHeader();
        } else {
          FHeaderLines.Add(line);
        }
        break;
      case TState::Body:
        if (!partial) Emit(FPendingBreak);
        Emit(line);
        FPendingBreak = ABreak;
        break;
    }
  }

  // A line longer than a chunk that cannot be a delimiter any more leaves the buffer: body
  // bytes go to the item, preamble bytes are dropped. A trailing CR stays, since it may belong
  // to the line break.
  void FlushLongLine() {
    if (FLine.size() < kChunkSize || FState == TState::Header) return;
    if (!FLinePartial && MayBeDelimiter(FLine)) return;
    const bool carriageReturn = FLine.back() == '\r';
    if (FState == TState::Body) {
      if (!FLinePartial) Emit(FPendingBreak);
      Emit(std::string_view(FLine).substr(0, FLine.size() - (carriageReturn ? 1 : 0)));
    }
    FLine = carriageReturn ? "\r" : "";
    FLinePartial = true;
  }

  bool IsDelimiter(std::string_view ALine, bool& AClose) const {
    if (ALine.substr(0, FDelimiter.size()) != FDelimiter) return false;
    std::string_view rest = ALine.substr(FDelimiter.size());
    if (rest.substr(0, 2) == "--") {
      AClose = true;
      return true;
    }
    return rest.find_first_not_of(" \t") == std::string_view::npos;
  }

  // Could the start of a line, once complete, still be a delimiter?
  bool MayBeDelimiter(std::string_view AStart) const {
    const size_t common = std::min(AStart.size(), FDelimiter.size());
    if (AStart.substr(0, common) != std::string_view(FDelimiter).substr(0, common)) return false;
    if (AStart.size() <= FDelimiter.size()) return true;
    std::string_view rest = AStart.substr(FDelimiter.size());
    if (rest == "-" || rest.substr(0, 2) == "--") return true;
    return rest.find_first_not_of(" \t\r") == std::string_view::npos;
  }

  void BeginPart() {
    FState = TState::Header;
    FHeaderLines.Clear();
    FItem = nullptr;
    FPendingBreak = std::string_view();
  }

  void EndHeader() {
    TkxHeaderFieldList fields;
    fields.Parse(0, FHeaderLines);
    FItem = FRequest.CreateItem(fields);
    if (!FItem) Raise(request_err::NoBodyPartItem);
    FItem->ParseHeader(fields);
    FState = TState::Body;
  }

  void EndPart() {
    if (FState == TState::Header) EndHeader();  // a part that is all header
    FlushChunk(true);
    FItem->AfterAddData();
    FItem = nullptr;
  }

  void Emit(std::string_view ABytes) {
    FChunk.insert(FChunk.end(), ABytes.begin(), ABytes.end());
    if (FChunk.size() >= kChunkSize) FlushChunk(false);
  }

  void FlushChunk(bool AAll) {
    const size_t count = AAll ? FChunk.size() : Utf8SafeCut(FChunk);
    if (count == 0) return;
    FItem->AddData(FChunk, 0, static_cast<int32_t>(count));
    FChunk.erase(FChunk.begin(), FChunk.begin() + static_cast<std::ptrdiff_t>(count));
  }

  TkxHttpRequest& FRequest;
  const std::string FDelimiter;
  TState FState = TState::Preamble;
  std::string FLine;          // the line being read, without its break
  bool FLinePartial = false;  // the start of the line has already been passed on
  std::string_view FPendingBreak;
  TStringList FHeaderLines;
  TkxHttpRequestItem* FItem = nullptr;  // the item of the part being read, owned by the list
  TkxByteArray FChunk;
};

std::string ReadToEnd(TStream& AStream) {
  std::string bytes;
  std::string buffer(kReadSize, '\0');
  for (;;) {
    const int64_t count = AStream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (count <= 0) break;
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
  return bytes;
}

bool Contains(const std::string& Text, const char* Part) {
  return Text.find(Part) != std::string::npos;
}

// The file-name part of a received file name: RFC 7578 has receivers drop any folder a sender
// puts there, so that a received name never points elsewhere on this machine.
std::string ReceivedFileName(const std::string& FileName) {
  const size_t cut = FileName.find_last_of("\\:/");
  return cut == std::string::npos ? FileName : FileName.substr(cut + 1);
}

}  // namespace

TkxHttpRequestItem* TkxHttpRequest::CreateItem(TkxHeaderFieldList& AFields) {
  const std::string disposition = AFields.GetFieldValue("Content-Disposition");
  if (LowerCase(AFields.GetItemValue(disposition, std::string())) != "form-data") {
    const std::string contentType = AFields.GetFieldValue("Content-Type");
    if (Contains(contentType, "json") || Contains(contentType, "text") ||
        Contains(contentType, "html") || Contains(contentType, "xml")) {
      return AddTextItem(std::string());
    }
    return AddBinaryItem();
  }
  const std::string name = AFields.GetItemValue(disposition, "name");
  const std::string fileName = AFields.GetItemValue(disposition, "filename");
  if (!fileName.empty()) return AddSubmitFile(name, ReceivedFileName(fileName));
  return AddFormField(name, std::string());
}

void TkxHttpRequest::ParseBody(TStream& AStream) {
  const std::string bytes = ReadToEnd(AStream);
  if (bytes.empty()) return;
  const std::string text = TkxTranslator::GetString(
      bytes.data(), static_cast<int64_t>(bytes.size()), FHeader->CharSet());
  if (IsFormUrlEncoded()) {
    // One content-type update for all the fields, not one per field.
    InUpdate(*this, [&] {
      KeepingHeaderFields([&] { ParseFormFields(text); });
      UpdateContentType();
    });
  } else {
    AddTextItem(text)->AfterAddData();
  }
}

void TkxHttpRequest::ParseFormFields(const std::string& AText) {
  size_t start = 0;
  for (;;) {
    const size_t amp = AText.find('&', start);
    if (amp == std::string::npos) break;
    ParseFormField(AText.substr(start, amp - start));
    start = amp + 1;
  }
  if (start < AText.size()) ParseFormField(AText.substr(start));
}

void TkxHttpRequest::ParseFormField(const std::string& APair) {
  const size_t eq = APair.find('=');
  std::string name = eq == std::string::npos ? APair : APair.substr(0, eq);
  std::string value = eq == std::string::npos ? std::string() : APair.substr(eq + 1);
  const std::string& charSet = FHeader->CharSet();
  name = TkxFormFieldEncoder::FormFieldDecode(Trim(name), charSet);
  value = TkxFormFieldEncoder::FormFieldDecode(Trim(value), charSet);
  AddFormField(name, value)->AfterAddData();
}

void TkxHttpRequest::ParseMultipartBody(TStream& AStream, const std::string& ABoundary) {
  if (ABoundary.empty()) Raise(request_err::MultipartWithoutBoundary);
  // One content-type update and one change notification for all the parts.
  InUpdate(*this, [&] {
    KeepingHeaderFields([&] { TMultipartReader(*this, ABoundary).Read(AStream); });
    UpdateContentType();
  });
}

void TkxHttpRequest::ParseRequest(TStringList& AHeaderLines, TStream& ABody) {
  TkxHeaderFieldList fields;
  fields.Parse(0, AHeaderLines);
  std::unique_ptr<TkxHttpRequestHeader> received = CreateHeader();
  received->ParseFields(fields);
  // Header fields are kept until the final notification: the received content type and
  // boundary stay while the items are added.
  KeepingHeaderFields([&] {
    InUpdate(*this, [&] {
      ResetContent();
      FHeader->Assign(*received);
      if (IsMultipart()) {
        ParseMultipartBody(ABody, FHeader->Boundary());
      } else {
        ParseBody(ABody);
      }
    });
  });
}

}  // namespace kx
