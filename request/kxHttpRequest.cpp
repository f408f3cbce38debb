// The request document: change handling, body composition, header update and events; and the
// form-field encoder. The items are in kxHttpRequestItems.cpp, the parsing of received bodies in
// kxHttpRequestParse.cpp.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>

#include <cstdint>

namespace kx {

// ---- TkxFormFieldEncoder

TkxFormFieldEncoder::TkxFormFieldEncoder() {
  SetUnsafeChars("!\"#$%&'()+,/:;<=>?@[\\]^`{|}~");
  SetKeepEscapes(false);
}

char TkxFormFieldEncoder::DecodeChar(char Value) {
  return Value == '+' ? ' ' : TkxPercentEncoder::DecodeChar(Value);
}

char TkxFormFieldEncoder::EncodeChar(char Value) {
  return Value == ' ' ? '+' : TkxPercentEncoder::EncodeChar(Value);
}

std::string TkxFormFieldEncoder::FormFieldEncode(const std::string& Text,
                                                 const std::string& CharSet) {
  TkxFormFieldEncoder encoder;
  return encoder.EncodeText(Text, CharSet);
}

std::string TkxFormFieldEncoder::FormFieldDecode(const std::string& Text,
                                                 const std::string& CharSet) {
  TkxFormFieldEncoder encoder;
  return encoder.DecodeText(Text, CharSet);
}

// ---- TkxHttpRequest

namespace {

constexpr const char* kFormUrlEncoded = "application/x-www-form-urlencoded";
constexpr const char* kMultipartFormData = "multipart/form-data";

std::unique_ptr<TStream> BytesStream(const std::string& Bytes) {
  return std::make_unique<TStringStream>(Bytes);
}

}  // namespace

TkxHttpRequest::TkxHttpRequest(TComponent* AOwner)
    : TComponent(AOwner), FRequestSource(std::make_unique<TStringList>()) {
  FItems = std::make_unique<TkxHttpRequestItemList>(*this);
  InitHeader();
}

TkxHttpRequest::~TkxHttpRequest() {
  Destroying();
  FSaveDataStream.reset();
  std::unique_ptr<TkxHttpRequestHeader> header = std::move(FHeader);
  header.reset();
  // With no header and the destroying flag set, clearing the items runs no change handling.
  FItems.reset();
  FRequestSource.reset();
}

void TkxHttpRequest::KeepingHeaderFields(const std::function<void()>& ABody) {
  const bool previous = FKeepHeaderFields;
  FKeepHeaderFields = true;
  try {
    ABody();
  } catch (...) {
    FKeepHeaderFields = previous;
    throw;
  }
  FKeepHeaderFields = previous;
}

void TkxHttpRequest::InitHeader() {
  std::unique_ptr<TkxHttpRequestHeader> header = CreateHeader();
  header->ClearFields();
  header->OnChange = [this](TkxHttpEntityHeader&) { HeaderChanged(); };
  FHeader = std::move(header);
}

std::unique_ptr<TkxHttpRequestHeader> TkxHttpRequest::CreateHeader() {
  return std::make_unique<TkxHttpRequestHeader>();
}

void TkxHttpRequest::Assign(const TPersistent& Source) {
  const auto* source = dynamic_cast<const TkxHttpRequest*>(&Source);
  if (!source) {
    TComponent::Assign(Source);  // the copy error
    return;
  }
  if (source == this) return;  // copying would clear the items it copies from
  InUpdate(*this, [&] {
    ResetContent();
    FItems->Assign(*source->FItems);
    FHeader->Assign(*source->FHeader);
  });
}

void TkxHttpRequest::DefineProperties(TFiler& Filer) {
  FItems->DefineProperties(Filer);
  Filer.ObjectProperty("Header", *FHeader);
  Filer.IntProperty("BatchSize", FBatchSize, 8192, [this](int64_t V) {
    if (V < INT32_MIN || V > INT32_MAX) Raise(rtl_err::InvalidPropertyValue);
    FBatchSize = static_cast<int32_t>(V);
  });
  auto event = [this, &Filer](const char* Name, std::string& HandlerName) {
    Filer.IdentProperty(Name, HandlerName,
                        [this, &Filer, Name, &HandlerName](const std::string& V) {
                          HandlerName = V;
                          if (!V.empty() && Filer.Root()) Filer.Root()->BindEvent(*this, Name, V);
                        });
  };
  event("OnChanged", FOnChangedName);
  event("OnSaveData", FOnSaveDataName);
  event("OnLoadData", FOnLoadDataName);
  event("OnDataAdded", FOnDataAddedName);
  event("OnGetHtmlForm", FOnGetHtmlFormName);
}

// -- Change handling

void TkxHttpRequest::BeginUpdate() { ++FUpdateLevel; }

void TkxHttpRequest::EndUpdate() {
  if (FUpdateLevel > 0) --FUpdateLevel;
  Changed();
}

void TkxHttpRequest::HeaderChanged() { Changed(); }

void TkxHttpRequest::Changed() {
  if (IsDestroying() || IsLoading() || IsDesigning() || FUpdateLevel > 0) return;
  // A boundary belongs to one composition; with a non-empty boundary this runs the change
  // handling once more, nested, before going on.
  if (!FKeepHeaderFields && FHeader) FHeader->SetBoundary(std::string());
  FRequestSource->Clear();
  for (int i = 0; i < FItems->Count(); ++i) FItems->Items(i)->ResetDataSize();
  DoChanged();
}

void TkxHttpRequest::UpdateContentType() {
  if (IsLoading() || FKeepHeaderFields || !FHeader) return;
  FHeader->SetContentType(GetItemsContentType());
}

std::string TkxHttpRequest::GetItemsContentType() {
  const int count = FItems->Count();
  for (int i = 0; i < count; ++i) {
    if (dynamic_cast<TkxSubmitFileRequestItem*>(FItems->Items(i))) return kMultipartFormData;
  }
  if (count == 0) return std::string();
  for (int i = 0; i < count; ++i) {
    if (!dynamic_cast<TkxFormFieldRequestItem*>(FItems->Items(i))) return std::string();
  }
  return kFormUrlEncoded;
}

bool TkxHttpRequest::IsMultipart() const {
  return LowerCase(FHeader->ContentType()).find("multipart/") != std::string::npos;
}

bool TkxHttpRequest::IsFormUrlEncoded() const {
  return SameText(FHeader->ContentType(), kFormUrlEncoded);
}

// -- Items

TkxBinaryRequestItem* TkxHttpRequest::AddBinaryItem() {
  TkxBinaryRequestItem* item = nullptr;
  InUpdate(*this, [&] { item = FItems->AddItem<TkxBinaryRequestItem>(); });
  return item;
}

TkxTextRequestItem* TkxHttpRequest::AddTextItem(const std::string& AText) {
  TkxTextRequestItem* item = nullptr;
  InUpdate(*this, [&] {
    item = FItems->AddItem<TkxTextRequestItem>();
    item->SetText(AText);
  });
  return item;
}

TkxFormFieldRequestItem* TkxHttpRequest::AddFormField(const std::string& AName,
                                                      const std::string& AValue) {
  TkxFormFieldRequestItem* item = nullptr;
  InUpdate(*this, [&] {
    item = FItems->AddItem<TkxFormFieldRequestItem>();
    item->SetName(AName);
    item->SetValue(AValue);
  });
  return item;
}

TkxSubmitFileRequestItem* TkxHttpRequest::AddSubmitFile(const std::string& AName,
                                                        const std::string& AFilePath) {
  TkxSubmitFileRequestItem* item = nullptr;
  InUpdate(*this, [&] {
    item = FItems->AddItem<TkxSubmitFileRequestItem>();
    item->SetFilePath(AFilePath);
    item->SetName(AName);
  });
  return item;
}

void TkxHttpRequest::SetItems(const TkxHttpRequestItemList& Value) { FItems->Assign(Value); }

void TkxHttpRequest::SetHeader(const TkxHttpRequestHeader& Value) {
  KeepingHeaderFields([&] { FHeader->Assign(Value); });
}

void TkxHttpRequest::ResetContent() {
  InUpdate(*this, [this] {
    FItems->Clear();
    FHeader->ClearFields();
  });
}

void TkxHttpRequest::Clear() {
  InUpdate(*this, [this] {
    const std::string charSet = FHeader->CharSet();
    ResetContent();
    FHeader->SetCharSet(charSet);
  });
}

// -- Composition

std::string TkxHttpRequest::GenerateBoundary() {
  const TDateTime now = Now();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(now, year, month, day);
  DecodeTime(now, hour, minute, second, msec);
  std::string stamp;
  for (int part : {month, day, hour, minute, second, msec})
    stamp += IntToHex(static_cast<uint64_t>(part), 2);
  return std::string(27, '-') + stamp.substr(0, 12);
}

void TkxHttpRequest::UpdateBoundary() {
  if (IsMultipart()) {
    if (FHeader->Boundary().empty()) FHeader->SetBoundary(GenerateBoundary());
  } else {
    FHeader->SetBoundary(std::string());
  }
}

std::unique_ptr<TkxMultiStream> TkxHttpRequest::CreateBodyStream() {
  KeepingHeaderFields([this] { UpdateBoundary(); });
  auto stream = std::make_unique<TkxMultiStream>();
  ComposeBody(*stream);  // on an error the stream and what it holds so far are freed
  stream->SetPosition(0);
  return stream;
}

void TkxHttpRequest::ComposeBody(TkxMultiStream& AStream) {
  const bool multipart = IsMultipart();
  const bool urlEncoded = IsFormUrlEncoded();
  const std::string boundary = FHeader->Boundary();
  for (int i = 0; i < FItems->Count(); ++i) {
    std::string delimiter;
    if (multipart) {
      delimiter = (i > 0 ? "\r\n--" : "--") + boundary + "\r\n";
    } else if (i > 0 && urlEncoded) {
      delimiter = "&";
    }
    if (!delimiter.empty()) AStream.AddStream(BytesStream(delimiter));
    AStream.AddStream(FItems->Items(i)->OpenDataStream());
  }
  if (multipart) AStream.AddStream(BytesStream("\r\n--" + boundary + "--\r\n"));
}

int64_t TkxHttpRequest::CalculateBodySize() {
  const int64_t count = FItems->Count();
  int64_t size = 0;
  for (int i = 0; i < count; ++i) size += FItems->Items(i)->GetDataSize();
  if (IsMultipart()) {
    const std::string& boundary = FHeader->Boundary();
    const int64_t length =
        static_cast<int64_t>(boundary.empty() ? GenerateBoundary().size() : boundary.size());
    size += count > 0 ? count * (length + 6) + length + 6 : length + 8;
  } else if (IsFormUrlEncoded() && count > 0) {
    size += count - 1;
  }
  return size;
}

const TStringList& TkxHttpRequest::RequestSource() {
  if (FRequestSource->IsEmpty()) {
    std::unique_ptr<TkxMultiStream> body = CreateBodyStream();
    TkxStringsUtils::StreamToLines(*FRequestSource, *body, FHeader->CharSet());
  }
  return *FRequestSource;
}

void TkxHttpRequest::UpdateHeader() {
  UpdateBoundary();
  const std::string length = IntToStr(CalculateBodySize());
  FHeader->SetContentLength(length == "0" ? std::string() : length);
}

std::unique_ptr<TkxMultiStream> TkxHttpRequest::ComposeRequest(TStringList& AHeaderLines) {
  // The header fields are kept throughout: any change notification in between would drop the
  // boundary that the header lines name.
  std::unique_ptr<TkxMultiStream> body;
  KeepingHeaderFields([&] {
    UpdateHeader();
    AHeaderLines.Clear();
    TkxHeaderFieldList fields;
    fields.Parse(0, AHeaderLines);
    FHeader->AssignFields(fields);
    body = CreateBodyStream();
  });
  return body;
}

// -- Dispatchers

void TkxHttpRequest::DoSaveData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData) {
  if (OnSaveData) OnSaveData(*this, AItem, AData);
}

void TkxHttpRequest::DoLoadData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData) {
  if (OnLoadData) OnLoadData(*this, AItem, AData);
}

void TkxHttpRequest::DoDataAdded(TkxHttpRequestItem& AItem, TStream& AData) {
  if (OnDataAdded) OnDataAdded(*this, AItem, AData);
}

void TkxHttpRequest::DoGetHtmlForm(TkxHtmlParser& AParser, TkxHtmlForm*& AForm) {
  if (OnGetHtmlForm) OnGetHtmlForm(*this, AParser, AForm);
}

void TkxHttpRequest::DoChanged() {
  if (OnChanged) OnChanged(*this);
}

}  // namespace kx
