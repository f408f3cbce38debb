// Request document, persistence: the stored value "Items" with every item class, the request's
// own properties, reading while loading, and class names that are not registered item classes.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

std::string Describe(TkxHttpRequestItem& Item) {
  const std::string encode = Item.EncodeValues() ? "" : " (raw)";
  if (auto* text = dynamic_cast<TkxTextRequestItem*>(&Item))
    return "text[" + text->Text() + "]" + encode;
  if (auto* field = dynamic_cast<TkxFormFieldRequestItem*>(&Item))
    return "field[" + field->Name() + "=" + field->Value() + "]" + encode;
  if (auto* file = dynamic_cast<TkxSubmitFileRequestItem*>(&Item))
    return "file[" + file->Name() + "|" + file->FilePath() + "|" + file->MimeType() + "]" + encode;
  return "binary" + encode;
}

std::vector<std::string> Describe(TkxHttpRequest& Request) {
  std::vector<std::string> items;
  for (int i = 0; i < Request.Items().Count(); ++i)
    items.push_back(Describe(*Request.Items().Items(i)));
  return items;
}

// A request with every item class, values that need quoting, and a few header values.
void Fill(TkxHttpRequest& Request) {
  Request.AddBinaryItem()->SetEncodeValues(false);
  Request.AddTextItem("line 'one'\r\nline two\x01");
  Request.AddFormField("q", "a b")->SetEncodeValues(false);
  Request.AddSubmitFile("upload", "/tmp/r\xC3\xA9port.pdf")->SetMimeType("application/pdf");
  Request.AddTextItem("");
  Request.Header().SetHost("example.org");
  Request.Header().SetCharSet("utf-8");
  Request.SetBatchSize(1024);
}

const std::vector<std::string> kFilled = {
    "binary (raw)", "text[line 'one'\r\nline two\x01]", "field[q=a b] (raw)",
    "file[upload|/tmp/r\xC3\xA9port.pdf|application/pdf]", "text[]"};

TEST(TkxHttpRequestPersist, ItemClassesAreRegisteredAtStartUp) {
  for (const char* name : {"TkxBinaryRequestItem", "TkxTextRequestItem", "TkxSubmitFileRequestItem",
                           "TkxFormFieldRequestItem"}) {
    TPersistentFactory factory = FindClass(name);
    ASSERT_TRUE(static_cast<bool>(factory)) << name;
    std::unique_ptr<TPersistent> made = factory();
    auto* itemClass = dynamic_cast<TkxHttpRequestItemClass*>(made.get());
    ASSERT_NE(itemClass, nullptr);
    EXPECT_EQ(itemClass->Name(), name);
  }
}

TEST(TkxHttpRequestPersist, RoundTripWithEveryItemClass) {
  TkxHttpRequest source;
  Fill(source);
  const std::string text = WriteObjectProperties(source);
  // The items are one list value: class name, then the item's values in their fixed order.
  const TPropertyList stored = ParseProperties(text);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored[0].Name, "Items");
  ASSERT_EQ(stored[0].Value.Type, TValueType::vaList);
  const std::vector<TPersistValue>& values = stored[0].Value.List;
  ASSERT_EQ(values.size(), 17u);
  EXPECT_EQ(values[0].Str, "TkxBinaryRequestItem");
  EXPECT_EQ(values[1].Type, TValueType::vaFalse);
  EXPECT_EQ(values[2].Str, "TkxTextRequestItem");
  EXPECT_EQ(values[9].Str, "TkxSubmitFileRequestItem");
  EXPECT_EQ(values[11].Str, "upload");
  EXPECT_EQ(values[12].Str, "/tmp/r\xC3\xA9port.pdf");
  EXPECT_EQ(values[13].Str, "application/pdf");
  EXPECT_NE(text.find("Header.Host = 'example.org'"), std::string::npos) << text;
  EXPECT_NE(text.find("BatchSize = 1024"), std::string::npos) << text;

  TkxHttpRequest target;
  target.AddTextItem("replaced");
  ReadObjectProperties(text, target);
  EXPECT_EQ(Describe(target), kFilled);
  EXPECT_EQ(target.Header().Host(), "example.org");
  EXPECT_EQ(target.BatchSize(), 1024);
  EXPECT_EQ(WriteObjectProperties(target), text);

  // Defaults are not stored: an empty request writes nothing.
  TkxHttpRequest empty;
  EXPECT_EQ(WriteObjectProperties(empty), "");
}

TEST(TkxHttpRequestPersist, LoadedComponentKeepsItsStoredHeader) {
  TkxHttpRequest source;
  source.SetName("request");
  Fill(source);
  // A content type and boundary that the items would not give.
  source.Header().SetContentType("multipart/mixed");
  source.Header().SetBoundary("stored");
  const std::string text = WriteComponentToText(source);

  TkxHttpRequest target;
  target.SetName("request");
  int changes = 0;
  target.OnChanged = [&](TkxHttpRequest&) { ++changes; };
  ReadComponentFromText(text, target);
  EXPECT_EQ(Describe(target), kFilled);
  EXPECT_EQ(target.Header().ContentType(), "multipart/mixed");
  EXPECT_EQ(target.Header().Boundary(), "stored");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(target.IsLoading());
}

TEST(TkxHttpRequestPersist, EventHandlerNamesAreStored) {
  // A root that knows one handler name for each event of the request.
  struct TRoot : TComponent {
    std::vector<std::string> Bound;
    bool BindEvent(TComponent&, const std::string& EventName,
                   const std::string& MethodName) override {
      Bound.push_back(EventName + "=" + MethodName);
      return true;
    }
  };
  TRoot root;
  root.SetName("root");
  TkxHttpRequest request(&root);
  request.SetName("request");
  const std::string text =
      "object root: TRoot\n  object request: TkxHttpRequest\n    OnChanged = RequestChanged\n"
      "    OnSaveData = SaveData\n    OnLoadData = LoadData\n    OnDataAdded = DataAdded\n"
      "    OnGetHtmlForm = GetForm\n  end\nend\n";
  ReadComponentFromText(text, root);
  EXPECT_EQ(root.Bound, (std::vector<std::string>{"OnChanged=RequestChanged", "OnSaveData=SaveData",
                                                  "OnLoadData=LoadData", "OnDataAdded=DataAdded",
                                                  "OnGetHtmlForm=GetForm"}));
  EXPECT_EQ(WriteComponentToText(root), text);
}

TEST(TkxHttpRequestPersist, InvalidStoredItems) {
  // Not a test of the item classes: a registered persistent class that is no item class.
  RegisterClass("TTestNotAnItem",
                [] { return std::unique_ptr<TPersistent>(std::make_unique<TStringList>()); });
  const char* invalid[] = {
      "Items = ('TkxNoSuchItem' True 'x')",   // unregistered: True is then read as a class name
      "Items = ('TTestNotAnItem' True)",      // registered, but not an item class
      "Items = ('TkxTextRequestItem' 'x')",   // a string where the Boolean belongs
      "Items = ('TkxTextRequestItem' True)",  // the text is missing
      "Items = 5",                            // not a list
      "BatchSize = 4294967296",               // out of the 32-bit range
  };
  for (const char* text : invalid) {
    TkxHttpRequest request;
    try {
      ReadObjectProperties(text, request);
      ADD_FAILURE() << "no error for " << text;
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), rtlmsg::InvalidPropertyValue) << text;
    }
    EXPECT_EQ(request.UpdateLevel(), 0);
  }
  UnRegisterClass("TTestNotAnItem");
}

}  // namespace
}  // namespace kx
