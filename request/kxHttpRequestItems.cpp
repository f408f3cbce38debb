// The body items of the request document: the item base, the item list with its stored value
// "Items", the binary, text, form-field and file-upload items, and their class registration.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/request/kxRequestErrors.h>
#include <kxsoap/text/kxTranslator.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kx {

namespace {

std::unique_ptr<TStream> TextStream(const std::string& Text, const std::string& CharSet) {
  auto stream = std::make_unique<TMemoryStream>();
  const TkxByteArray bytes = TkxTranslator::GetBytes(Text, CharSet);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Received bytes of a binary or file item go to the request's one SaveDataStream; when there is
// none yet, OnSaveData is asked, and without an answer the bytes are dropped.
void SaveReceivedBytes(TkxHttpRequestItem& Item, const TkxByteArray& ABuffer, int32_t AIndex,
                       int32_t ACount) {
  TkxHttpRequest& request = Item.Request();
  if (!request.SaveDataStream()) {
    std::unique_ptr<TStream> stream;
    request.DoSaveData(Item, stream);
    request.SetSaveDataStream(std::move(stream));
  }
  if (TStream* stream = request.SaveDataStream();
      stream && TkxHttpRequestItem::ClampRange(ABuffer, AIndex, ACount)) {
    // Items share the stream and are reported from its start: every chunk goes to its end, so a
    // later item's bytes follow the earlier ones instead of overwriting them.
    stream->Seek(0, TSeekOrigin::soEnd);
    stream->WriteBuffer(ABuffer.data() + AIndex, ACount);
  }
}

void ReportSavedBytes(TkxHttpRequestItem& Item) {
  TkxHttpRequest& request = Item.Request();
  if (TStream* stream = request.SaveDataStream()) {
    stream->SetPosition(0);
    request.DoDataAdded(Item, *stream);
  }
}

// The file-name part of a path: the text after the last '\', ':' or '/'.
std::string FileNamePart(const std::string& Path) {
  const size_t cut = Path.find_last_of("\\:/");
  return cut == std::string::npos ? Path : Path.substr(cut + 1);
}

}  // namespace

// ---- chunk helpers

bool TkxHttpRequestItem::ClampRange(const TkxByteArray& ABuffer, int32_t& AIndex, int32_t& ACount) {
  const int64_t size = static_cast<int64_t>(ABuffer.size());
  if (AIndex < 0 || AIndex >= size || ACount <= 0) return false;
  ACount = static_cast<int32_t>(std::min<int64_t>(ACount, size - AIndex));
  return true;
}

std::string TkxHttpRequestItem::DecodeChunk(TkxByteArray& Pending, const TkxByteArray& ABuffer,
                                            int32_t AIndex, int32_t ACount,
                                            const std::string& CharSet) {
  if (!ClampRange(ABuffer, AIndex, ACount)) return std::string();
  TkxByteArray bytes = std::move(Pending);
  Pending.clear();
  bytes.insert(bytes.end(), ABuffer.begin() + AIndex, ABuffer.begin() + AIndex + ACount);
  if (TkxTranslator::IsUtf8(CharSet)) {
    const size_t tail = TkxTranslator::IncompleteUtf8Tail(bytes);
    Pending.assign(bytes.end() - static_cast<std::ptrdiff_t>(tail), bytes.end());
    bytes.resize(bytes.size() - tail);
  }
  return bytes.empty() ? std::string() : TkxTranslator::GetString(bytes, CharSet);
}

std::string TkxHttpRequestItem::FlushChunks(TkxByteArray& Pending, const std::string& CharSet) {
  if (Pending.empty()) return std::string();
  TkxByteArray rest = std::move(Pending);
  Pending.clear();
  return TkxTranslator::GetString(rest, CharSet);
}

// ---- TkxHttpRequestItemClass

TkxHttpRequestItemClass::TkxHttpRequestItemClass(std::string AName, TCreateProc ACreate)
    : FName(std::move(AName)), FCreate(ACreate) {}

std::unique_ptr<TkxHttpRequestItem> TkxHttpRequestItemClass::Create(
    TkxHttpRequestItemList& AItemList) const {
  return FCreate(AItemList);
}

void RegisterRequestItemClass(const TkxHttpRequestItemClass& AClass) {
  const TkxHttpRequestItemClass* itemClass = &AClass;
  RegisterClass(AClass.Name(), [itemClass] {
    return std::unique_ptr<TPersistent>(
        std::make_unique<TkxHttpRequestItemClass>(itemClass->Name(), itemClass->CreateProc()));
  });
}

// ---- TkxHttpRequestItem

TkxHttpRequestItem::TkxHttpRequestItem(TkxHttpRequestItemList& AItemList) : FItemList(AItemList) {}

TkxHttpRequestItem::~TkxHttpRequestItem() = default;

TkxHttpRequest& TkxHttpRequestItem::Request() const { return FItemList.Request(); }

void TkxHttpRequestItem::BeginUpdate() { Request().BeginUpdate(); }

void TkxHttpRequestItem::EndUpdate() { Request().EndUpdate(); }

void TkxHttpRequestItem::Changed() {
  ResetDataSize();
  Request().BeginUpdate();
  Request().EndUpdate();
}

void TkxHttpRequestItem::SetString(std::string& Field, const std::string& Value) {
  if (Field == Value) return;
  Field = Value;
  Changed();
}

void TkxHttpRequestItem::AppendString(std::string& Field, const std::string& Tail) {
  if (Tail.empty()) return;
  Field += Tail;
  Changed();
}

void TkxHttpRequestItem::SetEncodeValues(bool Value) {
  if (FEncodeValues == Value) return;
  FEncodeValues = Value;
  Changed();
}

void TkxHttpRequestItem::Assign(const TPersistent& Source) {
  const auto* source = dynamic_cast<const TkxHttpRequestItem*>(&Source);
  if (!source) {
    TPersistent::Assign(Source);  // the copy error
    return;
  }
  SetEncodeValues(source->FEncodeValues);
}

void TkxHttpRequestItem::ResetDataSize() { FDataSize = 0; }

void TkxHttpRequestItem::ReadData(TReader& Reader) {
  InUpdate(*this, [&] { SetEncodeValues(Reader.ReadBoolean()); });
}

void TkxHttpRequestItem::WriteData(TWriter& Writer) { Writer.WriteBoolean(FEncodeValues); }

void TkxHttpRequestItem::ParseHeader(TkxHeaderFieldList&) {}

std::string TkxHttpRequestItem::GetCharSet() { return Request().Header().CharSet(); }

std::unique_ptr<TStream> TkxHttpRequestItem::OpenDataStream() {
  std::unique_ptr<TStream> stream = GetDataStream();
  FDataSize = stream ? stream->Size() : 0;
  return stream;
}

int64_t TkxHttpRequestItem::GetDataSize() {
  if (FDataSize > 0) return FDataSize;
  OpenDataStream();  // measured, then freed
  return FDataSize;
}

std::string TkxHttpRequestItem::EncodeValue(const std::string& AValue) {
  return FEncodeValues ? TkxFormFieldEncoder::FormFieldEncode(AValue, GetCharSet()) : AValue;
}

// ---- TkxHttpRequestItemList

TkxHttpRequestItemList::TkxHttpRequestItemList(TkxHttpRequest& ARequest) : FRequest(ARequest) {}

TkxHttpRequestItemList::~TkxHttpRequestItemList() { Clear(); }

TkxHttpRequestItem* TkxHttpRequestItemList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(rtl_err::ListIndexError, Index);
  return FItems[static_cast<size_t>(Index)].get();
}

TkxHttpRequestItem* TkxHttpRequestItemList::AddItem(const TkxHttpRequestItemClass& AClass) {
  return InUpdate(FRequest, [&] { return AttachItem(AClass.Create(*this)); });
}

TkxHttpRequestItem* TkxHttpRequestItemList::AttachItem(std::unique_ptr<TkxHttpRequestItem> AItem) {
  if (!AItem) return nullptr;
  if (&AItem->ItemList() != this) Raise(request_err::ItemOfAnotherList);
  TkxHttpRequestItem* item = AItem.get();
  InUpdate(FRequest, [&] {
    FItems.push_back(std::move(AItem));
    FRequest.UpdateContentType();
  });
  return item;
}

void TkxHttpRequestItemList::Clear() {
  InUpdate(FRequest, [&] {
    // Freed in order; the list is empty before any item goes.
    std::vector<std::unique_ptr<TkxHttpRequestItem>> items = std::move(FItems);
    FItems.clear();
    for (auto& item : items) item.reset();
    FRequest.UpdateContentType();
  });
}

void TkxHttpRequestItemList::Assign(const TPersistent& Source) {
  const auto* source = dynamic_cast<const TkxHttpRequestItemList*>(&Source);
  if (!source) {
    TPersistent::Assign(Source);  // the copy error
    return;
  }
  if (source == this) return;  // clearing first would lose the items to copy
  InUpdate(FRequest, [&] {
    Clear();
    for (const auto& sourceItem : source->FItems) {
      AddItem(sourceItem->ItemClass())->Assign(*sourceItem);
    }
  });
}

void TkxHttpRequestItemList::DefineProperties(TFiler& Filer) {
  Filer.DefineProperty(
      "Items", [this](TReader& Reader) { ReadItems(Reader); },
      [this](TWriter& Writer) { WriteItems(Writer); }, Count() > 0);
}

void TkxHttpRequestItemList::WriteItems(TWriter& Writer) const {
  Writer.WriteListBegin();
  for (const auto& item : FItems) {
    Writer.WriteString(item->ItemClass().Name());
    item->WriteData(Writer);
  }
  Writer.WriteListEnd();
}

void TkxHttpRequestItemList::ReadItems(TReader& Reader) {
  Reader.ReadListBegin();
  Clear();
  while (!Reader.EndOfList()) {
    const std::string className = Reader.ReadString();
    // An unknown name creates nothing: the item's own values are then read as the next class
    // name, which fails with the reader's invalid-value error.
    TPersistentFactory factory = FindClass(className);
    if (!factory) continue;
    std::unique_ptr<TPersistent> found = factory();
    const auto* itemClass = dynamic_cast<const TkxHttpRequestItemClass*>(found.get());
    if (!itemClass) continue;
    AddItem(*itemClass)->ReadData(Reader);
  }
  Reader.ReadListEnd();
}

// ---- TkxBinaryRequestItem

void TkxBinaryRequestItem::AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) {
  SaveReceivedBytes(*this, ABuffer, AIndex, ACount);
}

void TkxBinaryRequestItem::AfterAddData() { ReportSavedBytes(*this); }

std::unique_ptr<TStream> TkxBinaryRequestItem::GetDataStream() {
  std::unique_ptr<TStream> stream;
  Request().DoLoadData(*this, stream);
  if (!stream) stream = std::make_unique<TkxNonPersistentStream>();
  stream->SetPosition(0);
  return stream;
}

const TkxHttpRequestItemClass& TkxBinaryRequestItem::ItemClass() const {
  return TkxHttpRequestItemClass::Of<TkxBinaryRequestItem>();
}

// ---- TkxTextRequestItem

void TkxTextRequestItem::Assign(const TPersistent& Source) {
  InUpdate(*this, [&] {
    if (const auto* source = dynamic_cast<const TkxTextRequestItem*>(&Source))
      SetText(source->FText);
    TkxHttpRequestItem::Assign(Source);
  });
}

void TkxTextRequestItem::ReadData(TReader& Reader) {
  TkxHttpRequestItem::ReadData(Reader);
  SetText(Reader.ReadString());
}

void TkxTextRequestItem::WriteData(TWriter& Writer) {
  TkxHttpRequestItem::WriteData(Writer);
  Writer.WriteString(FText);
}

void TkxTextRequestItem::AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) {
  std::string text = DecodeChunk(FPendingBytes, ABuffer, AIndex, ACount, GetCharSet());
  AppendString(FText, text);
}

void TkxTextRequestItem::AfterAddData() {
  std::string rest = FlushChunks(FPendingBytes, GetCharSet());
  AppendString(FText, rest);
  std::unique_ptr<TStream> stream = GetDataStream();
  Request().DoDataAdded(*this, *stream);
}

std::unique_ptr<TStream> TkxTextRequestItem::GetDataStream() {
  return TextStream(FText, GetCharSet());
}

const TkxHttpRequestItemClass& TkxTextRequestItem::ItemClass() const {
  return TkxHttpRequestItemClass::Of<TkxTextRequestItem>();
}

void TkxTextRequestItem::SetText(const std::string& Value) { SetString(FText, Value); }

// ---- TkxFormFieldRequestItem

void TkxFormFieldRequestItem::Assign(const TPersistent& Source) {
  InUpdate(*this, [&] {
    if (const auto* source = dynamic_cast<const TkxFormFieldRequestItem*>(&Source)) {
      SetName(source->FName);
      SetValue(source->FValue);
    }
    TkxHttpRequestItem::Assign(Source);
  });
}

void TkxFormFieldRequestItem::ReadData(TReader& Reader) {
  TkxHttpRequestItem::ReadData(Reader);
  SetName(Reader.ReadString());
  SetValue(Reader.ReadString());
}

void TkxFormFieldRequestItem::WriteData(TWriter& Writer) {
  TkxHttpRequestItem::WriteData(Writer);
  Writer.WriteString(FName);
  Writer.WriteString(FValue);
}

void TkxFormFieldRequestItem::AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) {
  std::string text = DecodeChunk(FPendingBytes, ABuffer, AIndex, ACount, GetCharSet());
  AppendString(FValue, text);
}

void TkxFormFieldRequestItem::AfterAddData() {
  std::string rest = FlushChunks(FPendingBytes, GetCharSet());
  AppendString(FValue, rest);
  std::unique_ptr<TStream> stream = TextStream(FValue, GetCharSet());
  Request().DoDataAdded(*this, *stream);
}

std::unique_ptr<TStream> TkxFormFieldRequestItem::GetDataStream() {
  std::string text;
  if (Request().IsMultipart()) {
    text = "Content-Disposition: form-data; name=\"" + FName + "\"\r\n\r\n" + FValue;
  } else if (Request().IsFormUrlEncoded()) {
    text = EncodeValue(FName) + "=" + EncodeValue(FValue);
  }
  return TextStream(text, GetCharSet());
}

const TkxHttpRequestItemClass& TkxFormFieldRequestItem::ItemClass() const {
  return TkxHttpRequestItemClass::Of<TkxFormFieldRequestItem>();
}

void TkxFormFieldRequestItem::SetName(const std::string& Value) { SetString(FName, Value); }

void TkxFormFieldRequestItem::SetValue(const std::string& Value) { SetString(FValue, Value); }

// ---- TkxSubmitFileRequestItem

TkxSubmitFileRequestItem::TkxSubmitFileRequestItem(TkxHttpRequestItemList& AItemList)
    : TkxHttpRequestItem(AItemList), FMimeType("application/octet-stream") {}

void TkxSubmitFileRequestItem::Assign(const TPersistent& Source) {
  InUpdate(*this, [&] {
    if (const auto* source = dynamic_cast<const TkxSubmitFileRequestItem*>(&Source)) {
      SetName(source->FName);
      SetFilePath(source->FFilePath);
      SetMimeType(source->FMimeType);
    }
    TkxHttpRequestItem::Assign(Source);
  });
}

void TkxSubmitFileRequestItem::ReadData(TReader& Reader) {
  TkxHttpRequestItem::ReadData(Reader);
  SetName(Reader.ReadString());
  SetFilePath(Reader.ReadString());
  SetMimeType(Reader.ReadString());
}

void TkxSubmitFileRequestItem::WriteData(TWriter& Writer) {
  TkxHttpRequestItem::WriteData(Writer);
  Writer.WriteString(FName);
  Writer.WriteString(FFilePath);
  Writer.WriteString(FMimeType);
}

void TkxSubmitFileRequestItem::ParseHeader(TkxHeaderFieldList& AFields) {
  InUpdate(*this, [&] {
    SetMimeType(AFields.GetFieldValue("Content-Type"));
    SetName(AFields.GetItemValue(AFields.GetFieldValue("Content-Disposition"), "name"));
  });
}

void TkxSubmitFileRequestItem::AddData(const TkxByteArray& ABuffer, int32_t AIndex,
                                       int32_t ACount) {
  SaveReceivedBytes(*this, ABuffer, AIndex, ACount);
}

void TkxSubmitFileRequestItem::AfterAddData() { ReportSavedBytes(*this); }

std::unique_ptr<TStream> TkxSubmitFileRequestItem::GetDataStream() {
  if (!Request().IsMultipart()) return std::make_unique<TkxNonPersistentStream>();
  auto stream = std::make_unique<TkxMultiStream>();
  // The part header goes into the body as its native bytes, unconverted.
  stream->AddStream(std::make_unique<TStringStream>(
      "Content-Disposition: form-data; name=\"" + FName + "\"; filename=\"" +
      FileNamePart(FFilePath) + "\"\r\nContent-Type: " + FMimeType + "\r\n\r\n"));
  std::unique_ptr<TStream> data;
  Request().DoLoadData(*this, data);
  if (!data) data = std::make_unique<TFileStream>(FFilePath, fmOpenRead | fmShareDenyWrite);
  stream->AddStream(std::move(data));
  stream->SetPosition(0);
  return stream;
}

const TkxHttpRequestItemClass& TkxSubmitFileRequestItem::ItemClass() const {
  return TkxHttpRequestItemClass::Of<TkxSubmitFileRequestItem>();
}

void TkxSubmitFileRequestItem::SetFilePath(const std::string& Value) {
  SetString(FFilePath, Value);
}

void TkxSubmitFileRequestItem::SetName(const std::string& Value) { SetString(FName, Value); }

void TkxSubmitFileRequestItem::SetMimeType(const std::string& Value) {
  SetString(FMimeType, Value);
}

// ---- Unit start-up: the item classes, registered by name

namespace {

void RegisterItemClasses() {
  RegisterRequestItemClass(TkxHttpRequestItemClass::Of<TkxBinaryRequestItem>());
  RegisterRequestItemClass(TkxHttpRequestItemClass::Of<TkxTextRequestItem>());
  RegisterRequestItemClass(TkxHttpRequestItemClass::Of<TkxSubmitFileRequestItem>());
  RegisterRequestItemClass(TkxHttpRequestItemClass::Of<TkxFormFieldRequestItem>());
}

void UnRegisterItemClasses() {
  for (const char* name : {"TkxBinaryRequestItem", "TkxTextRequestItem", "TkxSubmitFileRequestItem",
                           "TkxFormFieldRequestItem"}) {
    UnRegisterClass(name);
  }
}

TUnitRegistration Unit("kxHttpRequest", {}, &RegisterItemClasses, &UnRegisterItemClasses);

}  // namespace

}  // namespace kx
