// SOAP message parts: part header values, XML text and attachment bytes, composed and received.
#include <kxsoap/soap/kxSoapMessageParts.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/text/kxStreams.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxsoap/text/kxUtils.h>

#include <algorithm>

namespace kx {

namespace {

std::unique_ptr<TStream> BytesStream(TkxByteArray Bytes) {
  return std::make_unique<TMemoryStream>(std::move(Bytes));
}

}  // namespace

// ---- TkxSoapMessageItem

TkxSoapMessageItem::TkxSoapMessageItem(TkxHttpRequestItemList& AItemList)
    : TkxHttpRequestItem(AItemList),
      FContentType("text/xml"),
      FKnownFieldNames(std::make_unique<TStringList>()),
      FExtraFields(std::make_unique<TStringList>()) {
  FExtraFields->OnChange = [this](TStringList&) { Changed(); };
  RegisterKnownFields();
}

TkxSoapMessageItem::~TkxSoapMessageItem() { FExtraFields->OnChange = nullptr; }

void TkxSoapMessageItem::RegisterKnownFields() {
  for (const char* name :
       {"Content-Type", "Content-ID", "Content-Location", "Content-Transfer-Encoding"}) {
    if (FKnownFieldNames->IndexOf(name) < 0) FKnownFieldNames->Add(name);  // the list ignores case
  }
}

TkxSoapMessage* TkxSoapMessageItem::Message() const {
  return dynamic_cast<TkxSoapMessage*>(&Request());
}

void TkxSoapMessageItem::Assign(const TPersistent& Source) {
  InUpdate(*this, [&] {
    if (const auto* source = dynamic_cast<const TkxSoapMessageItem*>(&Source)) {
      SetContentType(source->FContentType);
      SetSubType(source->FSubType);
      SetCharSet(source->FCharSet);
      SetContentID(source->FContentID);
      SetContentLocation(source->FContentLocation);
      SetContentTransferEncoding(source->FContentTransferEncoding);
      SetExtraFields(*source->FExtraFields);
    }
    TkxHttpRequestItem::Assign(Source);
  });
}

void TkxSoapMessageItem::WriteData(TWriter& Writer) {
  TkxHttpRequestItem::WriteData(Writer);
  for (const std::string* value : {&FContentType, &FSubType, &FCharSet, &FContentID,
                                   &FContentLocation, &FContentTransferEncoding})
    Writer.WriteString(*value);
  Writer.WriteString(FExtraFields->Text());
}

void TkxSoapMessageItem::ReadData(TReader& Reader) {
  InUpdate(*this, [&] {
    TkxHttpRequestItem::ReadData(Reader);
    SetContentType(Reader.ReadString());
    SetSubType(Reader.ReadString());
    SetCharSet(Reader.ReadString());
    SetContentID(Reader.ReadString());
    SetContentLocation(Reader.ReadString());
    SetContentTransferEncoding(Reader.ReadString());
    TStringList lines;
    lines.SetText(Reader.ReadString());
    SetExtraFields(lines);
  });
}

void TkxSoapMessageItem::ParseHeader(TkxHeaderFieldList& AFields) {
  InUpdate(*this, [&] {
    TkxHttpRequestItem::ParseHeader(AFields);
    const std::string value = AFields.GetFieldValue("Content-Type");
    SetContentType(AFields.GetItemValue(value, std::string()));
    SetCharSet(AFields.GetItemValue(value, "charset"));
    SetSubType(AFields.GetItemValue(value, "type"));
    SetContentID(AFields.GetFieldValue("Content-ID"));
    SetContentLocation(AFields.GetFieldValue("Content-Location"));
    SetContentTransferEncoding(AFields.GetFieldValue("Content-Transfer-Encoding"));
    ParseExtraFields(AFields);
  });
}

void TkxSoapMessageItem::ParseExtraFields(TkxHeaderFieldList& AFields) {
  TStringList lines;
  for (int i = 0; i < AFields.FieldCount(); ++i) {
    const std::string name = AFields.GetFieldName(i);
    if (FKnownFieldNames->IndexOf(name) >= 0) continue;
    lines.Add(name + ": " + AFields.GetFieldValueAt(i));
  }
  SetExtraFields(lines);
}

std::unique_ptr<TStream> TkxSoapMessageItem::ComposePartHeader() {
  TStringList lines;
  TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  fields.AddField("Content-Type", FContentType);
  if (!FContentType.empty()) {
    fields.AddFieldItem("Content-Type", "charset", FCharSet);
    fields.AddFieldItem("Content-Type", "type", FSubType);
  }
  fields.AddField("Content-ID", FContentID);
  fields.AddField("Content-Location", FContentLocation);
  fields.AddField("Content-Transfer-Encoding", FContentTransferEncoding);
  fields.AddFields(*FExtraFields);
  fields.AddEndOfHeader();
  auto stream = std::make_unique<TMemoryStream>();
  TkxStringsUtils::LinesToStream(lines, *stream, FCharSet);
  stream->SetPosition(0);
  return stream;
}

std::unique_ptr<TStream> TkxSoapMessageItem::GetDataStream() {
  if (Request().IsMultipart()) return ComposePartHeader();
  return std::make_unique<TMemoryStream>();
}

std::string TkxSoapMessageItem::GetCharSet() {
  return FCharSet.empty() ? TkxHttpRequestItem::GetCharSet() : FCharSet;
}

void TkxSoapMessageItem::SetContentType(const std::string& Value) {
  SetString(FContentType, Value);
}
void TkxSoapMessageItem::SetSubType(const std::string& Value) { SetString(FSubType, Value); }
void TkxSoapMessageItem::SetCharSet(const std::string& Value) { SetString(FCharSet, Value); }
void TkxSoapMessageItem::SetContentID(const std::string& Value) { SetString(FContentID, Value); }
void TkxSoapMessageItem::SetContentLocation(const std::string& Value) {
  SetString(FContentLocation, Value);
}
void TkxSoapMessageItem::SetContentTransferEncoding(const std::string& Value) {
  SetString(FContentTransferEncoding, Value);
}

void TkxSoapMessageItem::SetExtraFields(const TStringList& Value) {
  if (&Value == FExtraFields.get() || *FExtraFields == Value) return;
  FExtraFields->Assign(Value);
}

// ---- TkxXmlItem

void TkxXmlItem::Assign(const TPersistent& Source) {
  InUpdate(*this, [&] {
    if (const auto* source = dynamic_cast<const TkxXmlItem*>(&Source)) SetXmlText(source->FXmlText);
    TkxSoapMessageItem::Assign(Source);
  });
}

void TkxXmlItem::WriteData(TWriter& Writer) {
  TkxSoapMessageItem::WriteData(Writer);
  Writer.WriteString(FXmlText);
}

void TkxXmlItem::ReadData(TReader& Reader) {
  InUpdate(*this, [&] {
    TkxSoapMessageItem::ReadData(Reader);
    SetXmlText(Reader.ReadString());
  });
}

void TkxXmlItem::AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) {
  std::string text = DecodeChunk(FPendingBytes, ABuffer, AIndex, ACount, CharSet());
  AppendString(FXmlText, text);
}

void TkxXmlItem::AfterAddData() {
  std::string rest = FlushChunks(FPendingBytes, CharSet());
  AppendString(FXmlText, rest);
  // The received envelope decides the message's version, whatever its part was created with.
  if (TkxSoapMessage* message = Message();
      message && !FXmlText.empty() && message->FirstXmlPart() == this)
    message->SetSoapVersion(message->IsSoap12Envelope(FXmlText) ? svSoap1_2 : svSoap1_1);
  std::unique_ptr<TStream> stream = BytesStream(TkxTranslator::GetBytes(FXmlText, CharSet()));
  Request().DoDataAdded(*this, *stream);
}

std::unique_ptr<TStream> TkxXmlItem::GetDataStream() {
  auto stream = std::make_unique<TkxMultiStream>();
  stream->AddStream(TkxSoapMessageItem::GetDataStream());
  stream->AddStream(BytesStream(TkxTranslator::GetBytes(FXmlText, CharSet())));
  stream->SetPosition(0);
  return stream;
}

const TkxHttpRequestItemClass& TkxXmlItem::ItemClass() const {
  return TkxHttpRequestItemClass::Of<TkxXmlItem>();
}

void TkxXmlItem::SetXmlText(const std::string& Value) { SetString(FXmlText, Value); }

void TkxXmlItem::SetXmlText(std::string&& Value) {
  if (FXmlText == Value) return;
  FXmlText = std::move(Value);
  Changed();
}

// ---- TkxAttachmentItem

void TkxAttachmentItem::AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) {
  TkxHttpRequest& request = Request();
  if (!request.SaveDataStream()) {
    std::unique_ptr<TStream> stream;
    request.DoSaveData(*this, stream);  // a message's dispatcher adds OnSaveAttachment
    request.SetSaveDataStream(std::move(stream));
  }
  TStream* stream = request.SaveDataStream();
  if (!stream || !ClampRange(ABuffer, AIndex, ACount)) return;
  // AfterAddData rewinds the shared stream for its readers; every chunk of every attachment
  // goes after the bytes already received, never over them.
  stream->Seek(0, TSeekOrigin::soEnd);
  stream->WriteBuffer(ABuffer.data() + AIndex, ACount);
}

void TkxAttachmentItem::AfterAddData() {
  TkxSoapMessage* message = Message();
  TStream* stream = Request().SaveDataStream();
  if (!message || !stream) return;
  stream->SetPosition(0);
  message->DoDataAdded(*this, *stream);
}

std::unique_ptr<TStream> TkxAttachmentItem::GetDataStream() {
  auto stream = std::make_unique<TkxMultiStream>();
  stream->AddStream(TkxSoapMessageItem::GetDataStream());
  std::unique_ptr<TStream> data;
  Request().DoLoadData(*this, data);  // a message's dispatcher adds OnLoadAttachment
  if (data) {
    data->SetPosition(0);
    stream->AddStream(std::move(data));
  }
  stream->SetPosition(0);
  return stream;
}

const TkxHttpRequestItemClass& TkxAttachmentItem::ItemClass() const {
  return TkxHttpRequestItemClass::Of<TkxAttachmentItem>();
}

}  // namespace kx
