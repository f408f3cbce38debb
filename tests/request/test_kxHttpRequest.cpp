// Request document: change handling, content types, boundaries, body composition, body size,
// request source, header composition, copies and the file-upload item's data.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/html/kxHtmlParser.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/request/kxHeaderFieldList.h>

#include <kxtest/kxFiles.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

std::string ReadAll(TStream& Stream) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const int64_t count = Stream.Read(buffer, sizeof buffer);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

std::string Body(TkxHttpRequest& Request) {
  std::unique_ptr<TkxMultiStream> body = Request.CreateBodyStream();
  return ReadAll(*body);
}

std::vector<std::string> Lines(const TStringList& List) {
  std::vector<std::string> lines;
  for (int i = 0; i < List.Count(); ++i) lines.push_back(List[i]);
  return lines;
}

// A request that counts its change notifications.
struct TCountingRequest {
  TkxHttpRequest Request;
  int Changes = 0;
  TCountingRequest() {
    Request.OnChanged = [this](TkxHttpRequest& Sender) {
      EXPECT_EQ(&Sender, &Request);
      ++Changes;
    };
  }
};

// A file in a fresh scratch folder, removed with the fixture.
class TTempFile {
 public:
  explicit TTempFile(const std::string& Bytes, const std::string& Name = "upload.bin")
      : FDir("kxreq"), FPath(FDir.File(Name)) {
    kxtest::WriteFile(FPath, Bytes);
  }
  const std::string& Path() const { return FPath; }

 private:
  kxtest::TScratchDir FDir;
  std::string FPath;
};

TEST(TkxHttpRequest, NewRequestIsEmpty) {
  TkxHttpRequest request;
  EXPECT_EQ(request.Items().Count(), 0);
  EXPECT_EQ(request.Header().ContentType(), "");
  EXPECT_EQ(request.Header().Accept(), "*/*");
  EXPECT_EQ(request.BatchSize(), 8192);
  EXPECT_TRUE(request.RequestSource().IsEmpty());
  EXPECT_EQ(request.CalculateBodySize(), 0);
  request.UpdateHeader();
  EXPECT_EQ(request.Header().ContentLength(), "");  // "0" becomes empty
}

TEST(TkxHttpRequest, ContentTypeFollowsTheItems) {
  TkxHttpRequest request;
  request.AddFormField("a", "1");
  request.AddFormField("b", "2");
  EXPECT_EQ(request.Header().ContentType(), "application/x-www-form-urlencoded");
  EXPECT_EQ(Body(request), "a=1&b=2");
  EXPECT_EQ(request.Header().Boundary(), "");

  request.AddSubmitFile("f", "/nonexistent/x.bin");
  EXPECT_EQ(request.Header().ContentType(), "multipart/form-data");
  request.OnLoadData = [](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TStringStream>("F");
  };
  const std::string body = Body(request);
  const std::string boundary = request.Header().Boundary();
  ASSERT_EQ(boundary.size(), 39u);
  EXPECT_EQ(body, "--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\nF\r\n--" +
                      boundary + "--\r\n");

  // A text item among form fields: no form content type, and the fields contribute nothing.
  TkxHttpRequest mixed;
  mixed.AddTextItem("hello");
  mixed.AddFormField("a", "1");
  EXPECT_EQ(mixed.Header().ContentType(), "");
  EXPECT_EQ(Body(mixed), "hello");

  // A content type set by hand stays until the item list changes.
  mixed.Header().SetContentType("text/plain");
  EXPECT_EQ(Body(mixed), "hello");
  mixed.AddTextItem("!");
  EXPECT_EQ(mixed.Header().ContentType(), "");
  mixed.Items().Clear();
  EXPECT_EQ(mixed.Items().Count(), 0);
}

TEST(TkxHttpRequest, MultipartLayoutOfTwoTextItems) {
  TkxHttpRequest request;
  request.AddTextItem("P1");
  request.AddTextItem("P2");
  request.Header().SetContentType("multipart/mixed");
  const int64_t size = request.CalculateBodySize();
  const std::string body = Body(request);
  const std::string& b = request.Header().Boundary();
  ASSERT_EQ(b.size(), 39u);
  EXPECT_EQ(body, "--" + b + "\r\nP1\r\n--" + b + "\r\nP2\r\n--" + b + "--\r\n");
  EXPECT_EQ(size, static_cast<int64_t>(body.size()));
  // A second composition keeps the boundary; a change drops it.
  EXPECT_EQ(Body(request), body);
  request.Items().Items(0)->SetEncodeValues(false);
  EXPECT_EQ(request.Header().Boundary(), "");
}

TEST(TkxHttpRequest, MultipartWithoutItemsIsTheCloseDelimiter) {
  TkxHttpRequest request;
  request.Header().SetContentType("multipart/mixed");
  const int64_t size = request.CalculateBodySize();
  const std::string body = Body(request);
  EXPECT_EQ(body, "\r\n--" + request.Header().Boundary() + "--\r\n");
  EXPECT_EQ(size, 47);  // L + 8
}

TEST(TkxHttpRequest, FormFieldEncoding) {
  TkxHttpRequest request;
  TkxFormFieldRequestItem* q = request.AddFormField("q", "a b");
  TkxFormFieldRequestItem* lang = request.AddFormField("lang", "en");
  EXPECT_EQ(Body(request), "q=a+b&lang=en");
  q->SetEncodeValues(false);
  lang->SetEncodeValues(false);
  EXPECT_EQ(Body(request), "q=a b&lang=en");
  // Names and values are converted to the header's character set before encoding.
  q->SetEncodeValues(true);
  q->SetValue("\xC3\xA9&");
  request.Header().SetCharSet("ISO-8859-1");
  EXPECT_EQ(Body(request), "q=%E9%26&lang=en");
}

TEST(TkxHttpRequest, TextItemsUseTheCharSet) {
  TkxHttpRequest request;
  request.AddTextItem("\xC3\xA9");  // é
  EXPECT_EQ(Body(request), "\xC3\xA9");
  request.Header().SetCharSet("ISO-8859-1");
  EXPECT_EQ(Body(request), "\xE9");
  EXPECT_EQ(request.CalculateBodySize(), 1);
  EXPECT_EQ(Lines(request.RequestSource()), std::vector<std::string>{"\xC3\xA9"});
}

TEST(TkxHttpRequest, BoundaryFromTheLocalClock) {
  setenv("TZ", "UTC0", 1);
  tzset();
  struct TCase {
    int MSec;
    const char* Suffix;
  };
  // 5 March 2024, 14:07:09 UTC, with two millisecond values: below 256 ms the millisecond
  // gives two digits, from 256 ms three, of which the first two are kept.
  const TCase cases[] = {{123, "03050E07097B"}, {300, "03050E070912"}, {5, "03050E070905"}};
  for (const TCase& c : cases) {
    SetClockOverride([&c] { return 1709647629.0 + c.MSec / 1000.0; });
    EXPECT_EQ(TkxHttpRequest::GenerateBoundary(), std::string(27, '-') + c.Suffix) << c.MSec;
  }
  SetClockOverride(nullptr);
  EXPECT_EQ(TkxHttpRequest::GenerateBoundary().size(), 39u);
}

TEST(TkxHttpRequest, ChangeNotifications) {
  TCountingRequest counted;
  TkxHttpRequest& request = counted.Request;
  TkxTextRequestItem* text = request.AddTextItem("a");
  EXPECT_EQ(counted.Changes, 1);  // one notification for the whole AddTextItem bracket
  text->SetText("a");
  EXPECT_EQ(counted.Changes, 1);  // unchanged values notify nothing
  text->SetText("b");
  EXPECT_EQ(counted.Changes, 2);

  request.BeginUpdate();
  text->SetText("c");
  request.AddTextItem("d");
  request.Header().SetHost("h");
  EXPECT_EQ(counted.Changes, 2);
  request.EndUpdate();
  EXPECT_EQ(counted.Changes, 3);

  // The cached source and item sizes go with any change.
  EXPECT_EQ(Lines(request.RequestSource()), std::vector<std::string>{"cd"});
  EXPECT_EQ(text->DataSize(), 1);
  text->SetText("xyz");
  EXPECT_EQ(text->DataSize(), 0);
  EXPECT_EQ(Lines(request.RequestSource()), std::vector<std::string>{"xyzd"});
}

TEST(TkxHttpRequest, BoundarySetByHandIsKept) {
  TCountingRequest counted;
  TkxHttpRequest& request = counted.Request;
  request.AddTextItem("x");
  request.Header().SetContentType("multipart/mixed");
  const int before = counted.Changes;
  request.Header().SetBoundary("B");
  EXPECT_EQ(request.Header().Boundary(), "B");
  EXPECT_GT(counted.Changes, before);
  EXPECT_EQ(Body(request), "--B\r\nx\r\n--B--\r\n");
  // Copying a header through SetHeader keeps its boundary too.
  TkxHttpRequestHeader other;
  other.SetContentType("multipart/mixed");
  other.SetBoundary("C");
  request.SetHeader(other);
  EXPECT_EQ(request.Header().Boundary(), "C");
  EXPECT_FALSE(request.KeepHeaderFields());
}

TEST(TkxHttpRequest, ClearAndResetContent) {
  TkxHttpRequest request;
  request.AddFormField("a", "1");
  request.Header().SetCharSet("utf-8");
  request.Header().SetAccept("text/html");
  request.Header().SetHost("example.org");
  request.Clear();
  EXPECT_EQ(request.Items().Count(), 0);
  EXPECT_EQ(request.Header().CharSet(), "utf-8");
  EXPECT_EQ(request.Header().Accept(), "*/*");
  EXPECT_EQ(request.Header().Host(), "");
  EXPECT_EQ(request.Header().ContentType(), "");
  request.ResetContent();
  EXPECT_EQ(request.Header().CharSet(), "");
}

TEST(TkxHttpRequest, BinaryItemsAndLoadData) {
  TkxHttpRequest request;
  TkxBinaryRequestItem* item = request.AddBinaryItem();
  // Without a handler a binary item contributes nothing and is measured each time.
  EXPECT_EQ(request.CalculateBodySize(), 0);
  EXPECT_EQ(item->DataSize(), 0);
  int loads = 0;
  request.OnLoadData = [&](TkxHttpRequest&, TkxHttpRequestItem& AItem,
                           std::unique_ptr<TStream>& AData) {
    EXPECT_EQ(&AItem, item);
    ++loads;
    auto stream = std::make_unique<TStringStream>("bytes");
    stream->SetPosition(3);  // handed over at any position; composed from the start
    AData = std::move(stream);
  };
  EXPECT_EQ(request.CalculateBodySize(), 5);
  EXPECT_EQ(request.CalculateBodySize(), 5);
  EXPECT_EQ(loads, 1);  // the size is cached until a change
  EXPECT_EQ(Body(request), "bytes");
  EXPECT_EQ(loads, 2);
}

TEST(TkxHttpRequest, FileItemData) {
  TTempFile file(std::string("file\0bytes\r\n", 12));
  TkxHttpRequest request;
  TkxSubmitFileRequestItem* item = request.AddSubmitFile("upload", file.Path());
  EXPECT_EQ(item->Name(), "upload");
  EXPECT_EQ(item->FilePath(), file.Path());
  EXPECT_EQ(item->MimeType(), "application/octet-stream");
  request.Header().SetBoundary("B");
  const std::string part =
      "Content-Disposition: form-data; name=\"upload\"; filename=\"upload.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string("file\0bytes\r\n", 12);
  const std::string body = "--B\r\n" + part + "\r\n--B--\r\n";
  EXPECT_EQ(request.CalculateBodySize(), static_cast<int64_t>(body.size()));
  EXPECT_EQ(Body(request), body);

  // The file is shared for reading while the body is held: other readers get in, writers not.
  {
    std::unique_ptr<TkxMultiStream> body = request.CreateBodyStream();
    TFileStream reader(file.Path(), fmOpenRead | fmShareDenyWrite);
    EXPECT_THROW(TFileStream(file.Path(), fmOpenWrite), EFOpenError);
  }
  // A Windows path: the file name is what follows the last '\'; the handler's bytes are used
  // and the file is never opened.
  item->SetFilePath("C:\\data\\report.pdf");
  request.OnLoadData = [](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TStringStream>("%PDF");
  };
  request.Header().SetBoundary("B");
  EXPECT_EQ(Body(request),
            "--B\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"report.pdf\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n%PDF\r\n--B--\r\n");
  // Outside a multipart request a file item contributes nothing.
  request.Header().SetContentType("application/octet-stream");
  EXPECT_EQ(Body(request), "");
  EXPECT_EQ(request.CalculateBodySize(), 0);
}

TEST(TkxHttpRequest, MissingFileReachesTheCaller) {
  TkxHttpRequest request;
  request.AddTextItem("before");
  request.AddSubmitFile("f", "/nonexistent/dir/none.bin");
  EXPECT_THROW(request.CreateBodyStream(), EFOpenError);
  EXPECT_THROW(request.CalculateBodySize(), EFOpenError);
  EXPECT_THROW(request.RequestSource(), EFOpenError);
  EXPECT_FALSE(request.KeepHeaderFields());
  EXPECT_EQ(request.UpdateLevel(), 0);
  // A failing handler is the same: its error reaches the caller unchanged.
  request.OnLoadData = [](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>&) {
    throw EConvertError("handler failed");
  };
  EXPECT_THROW(request.CreateBodyStream(), EConvertError);
}

TEST(TkxHttpRequest, RequestSourceLines) {
  TkxHttpRequest request;
  request.AddTextItem("one\r\ntwo\nthree\r\n");
  EXPECT_EQ(Lines(request.RequestSource()), (std::vector<std::string>{"one", "two", "three"}));
  request.AddTextItem("four");
  EXPECT_EQ(Lines(request.RequestSource()),
            (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(TkxHttpRequest, BodySizeEqualsTheComposedLengthForRandomMixes) {
  std::mt19937 random(20240305);
  TTempFile file(std::string(3000, 'f'));
  const char* contentTypes[] = {nullptr, "multipart/mixed", "application/x-www-form-urlencoded",
                                "text/plain"};
  const char* charSets[] = {"", "utf-8", "ISO-8859-1", "windows-1251"};
  const char* texts[] = {
      "", "a", "a b&c=d", "\xC3\xA9t\xC3\xA9", "line\r\nline\n", "\xD0\x96\xD0\xB8"};
  for (int round = 0; round < 300; ++round) {
    TkxHttpRequest request;
    std::vector<std::string> binaries;
    request.OnLoadData = [&](TkxHttpRequest& Sender, TkxHttpRequestItem& AItem,
                             std::unique_ptr<TStream>& AData) {
      for (int i = 0; i < Sender.Items().Count(); ++i) {
        if (Sender.Items().Items(i) == &AItem && !binaries[static_cast<size_t>(i)].empty()) {
          AData = std::make_unique<TStringStream>(binaries[static_cast<size_t>(i)]);
        }
      }
    };
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const std::string text = texts[random() % std::size(texts)];
      binaries.emplace_back();
      switch (random() % 4) {
        case 0:
          request.AddTextItem(text);
          break;
        case 1:
          request.AddFormField(text, texts[random() % std::size(texts)])
              ->SetEncodeValues(random() % 2 == 0);
          break;
        case 2:
          request.AddBinaryItem();
          binaries.back() = std::string(random() % 200, static_cast<char>(random()));
          break;
        default:
          // Either the file on disk or the handler's bytes.
          request.AddSubmitFile(text, file.Path());
          if (random() % 2) binaries.back() = std::string(random() % 100, 'h');
          break;
      }
    }
    if (const char* type = contentTypes[random() % std::size(contentTypes)])
      request.Header().SetContentType(type);
    request.Header().SetCharSet(charSets[random() % std::size(charSets)]);
    if (random() % 3 == 0) request.Header().SetBoundary(std::string(1 + random() % 70, 'x'));
    const int64_t before = request.CalculateBodySize();
    std::unique_ptr<TkxMultiStream> body = request.CreateBodyStream();
    const std::string bytes = ReadAll(*body);
    SCOPED_TRACE("round " + std::to_string(round) + ", content type " +
                 request.Header().ContentType());
    EXPECT_EQ(before, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(request.CalculateBodySize(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(body->Size(), static_cast<int64_t>(bytes.size()));
  }
}

TEST(TkxHttpRequest, ComposeRequestNamesTheBodysBoundaryAndLength) {
  TkxHttpRequest request;
  request.Header().SetHost("example.org");
  request.AddFormField("a", "1");
  request.AddSubmitFile("f", "x.txt");
  request.OnLoadData = [](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TStringStream>("data");
  };
  TStringList lines;
  lines.Add("stale line");
  std::unique_ptr<TkxMultiStream> body = request.ComposeRequest(lines);
  const std::string bytes = ReadAll(*body);
  const std::string boundary = request.Header().Boundary();
  ASSERT_EQ(boundary.size(), 39u);
  EXPECT_EQ(Lines(lines),
            (std::vector<std::string>{"Accept: */*", "Host: example.org",
                                      "Content-Length: " + std::to_string(bytes.size()),
                                      "Content-Type: multipart/form-data; boundary=" + boundary}));
  EXPECT_EQ(bytes.substr(0, boundary.size() + 4), "--" + boundary + "\r\n");
  EXPECT_FALSE(request.KeepHeaderFields());
  // Url-encoded and empty requests: no boundary; an empty body gives no Content-Length.
  TkxHttpRequest form;
  form.AddFormField("q", "1");
  form.ComposeRequest(lines);
  EXPECT_EQ(Lines(lines),
            (std::vector<std::string>{"Accept: */*", "Content-Length: 3",
                                      "Content-Type: application/x-www-form-urlencoded"}));
  TkxHttpRequest empty;
  empty.ComposeRequest(lines);
  EXPECT_EQ(Lines(lines), std::vector<std::string>{"Accept: */*"});
}

TEST(TkxHttpRequest, CopyAssignment) {
  TkxHttpRequest source;
  source.Header().SetHost("h");
  source.Header().SetCharSet("utf-8");
  source.SetBatchSize(100);
  source.AddTextItem("t")->SetEncodeValues(false);
  source.AddFormField("n", "v");
  source.AddSubmitFile("f", "/p/x.bin")->SetMimeType("image/png");
  source.AddBinaryItem();

  TCountingRequest counted;
  TkxHttpRequest& copy = counted.Request;
  copy.AddTextItem("old");
  counted.Changes = 0;
  copy.Assign(source);
  EXPECT_EQ(counted.Changes, 1);
  ASSERT_EQ(copy.Items().Count(), 4);
  auto* text = dynamic_cast<TkxTextRequestItem*>(copy.Items().Items(0));
  auto* field = dynamic_cast<TkxFormFieldRequestItem*>(copy.Items().Items(1));
  auto* file = dynamic_cast<TkxSubmitFileRequestItem*>(copy.Items().Items(2));
  ASSERT_TRUE(text && field && file && dynamic_cast<TkxBinaryRequestItem*>(copy.Items().Items(3)));
  EXPECT_EQ(text->Text(), "t");
  EXPECT_FALSE(text->EncodeValues());
  EXPECT_EQ(field->Name(), "n");
  EXPECT_EQ(field->Value(), "v");
  EXPECT_EQ(file->Name(), "f");
  EXPECT_EQ(file->FilePath(), "/p/x.bin");
  EXPECT_EQ(file->MimeType(), "image/png");
  EXPECT_EQ(&file->Request(), &copy);
  EXPECT_EQ(copy.Header().Host(), "h");
  EXPECT_EQ(copy.Header().ContentType(), "multipart/form-data");
  EXPECT_EQ(copy.BatchSize(), 8192);  // not copied
  EXPECT_TRUE(static_cast<bool>(copy.OnChanged));

  // Copying a request or a list onto itself keeps everything.
  copy.Assign(copy);
  copy.Items().Assign(copy.Items());
  EXPECT_EQ(copy.Items().Count(), 4);
  // Items copy between classes only as far as the base goes.
  text->Assign(*field);
  EXPECT_EQ(text->Text(), "t");
  EXPECT_TRUE(text->EncodeValues());

  // Incompatible sources: the copy error, nothing changed.
  TStringList lines;
  EXPECT_THROW(copy.Assign(lines), EConvertError);
  EXPECT_THROW(copy.Items().Assign(lines), EConvertError);
  EXPECT_THROW(text->Assign(lines), EConvertError);
  EXPECT_EQ(copy.Items().Count(), 4);
  EXPECT_EQ(copy.UpdateLevel(), 0);
}

TEST(TkxHttpRequest, ItemListRules) {
  TkxHttpRequest request;
  TkxHttpRequest other;
  EXPECT_THROW(request.Items().Items(0), EListError);
  EXPECT_THROW(request.Items().AttachItem(std::make_unique<TkxTextRequestItem>(other.Items())),
               EInvalidOperation);
  TkxHttpRequestItem* item =
      request.Items().AttachItem(std::make_unique<TkxTextRequestItem>(request.Items()));
  EXPECT_EQ(request.Items().Items(0), item);
  EXPECT_EQ(&item->ItemList(), &request.Items());
  TkxHttpRequestItem* added =
      request.Items().AddItem(TkxHttpRequestItemClass::Of<TkxFormFieldRequestItem>());
  EXPECT_NE(dynamic_cast<TkxFormFieldRequestItem*>(added), nullptr);
  EXPECT_EQ(TkxHttpRequestItemClass::Of<TkxFormFieldRequestItem>().Name(),
            "TkxFormFieldRequestItem");
  EXPECT_EQ(added->ItemClass().Name(), "TkxFormFieldRequestItem");
}

TEST(TkxHttpRequest, DispatchersReachTheEvents) {
  TkxHttpRequest request;
  TkxHttpRequestItem* item = request.AddBinaryItem();
  std::vector<std::string> calls;
  request.OnSaveData = [&](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>& AData) {
    calls.push_back("save");
    AData = std::make_unique<TMemoryStream>();
  };
  request.OnDataAdded = [&](TkxHttpRequest&, TkxHttpRequestItem&, TStream& AData) {
    calls.push_back("added " + ReadAll(AData));
  };
  request.OnGetHtmlForm = [&](TkxHttpRequest&, TkxHtmlParser&, TkxHtmlForm*& AForm) {
    calls.push_back(AForm ? "form" : "no form");
  };
  const TkxByteArray bytes = {'a', 'b', 'c', 'd'};
  item->AddData(bytes, 1, 2);
  item->AddData(bytes, 3, 100);  // cut to the buffer
  item->AddData(bytes, -1, 2);   // nothing
  item->AfterAddData();
  ASSERT_NE(request.SaveDataStream(), nullptr);
  TkxHtmlParser parser;
  TkxHtmlForm* form = nullptr;
  request.DoGetHtmlForm(parser, form);
  EXPECT_EQ(calls, (std::vector<std::string>{"save", "added bcd", "no form"}));
}

// A request whose header is a subclass: the documented pattern of calling InitHeader again.
class TOwnHeader : public TkxHttpRequestHeader {};
class TOwnHeaderRequest : public TkxHttpRequest {
 public:
  TOwnHeaderRequest() { InitHeader(); }
  std::unique_ptr<TkxHttpRequestHeader> CreateHeader() override {
    return std::make_unique<TOwnHeader>();
  }
};

TEST(TkxHttpRequest, SubclassHeader) {
  TOwnHeaderRequest request;
  EXPECT_NE(dynamic_cast<TOwnHeader*>(&request.Header()), nullptr);
  int changes = 0;
  request.OnChanged = [&](TkxHttpRequest&) { ++changes; };
  request.Header().SetHost("x");
  EXPECT_EQ(changes, 1);
}

TEST(TkxHttpRequest, LoadingKeepsTheContentType) {
  TkxHttpRequest request;
  request.Header().SetContentType("text/plain");
  request.BeginLoading();
  int changes = 0;
  request.OnChanged = [&](TkxHttpRequest&) { ++changes; };
  request.AddFormField("a", "1");
  EXPECT_EQ(request.Header().ContentType(), "text/plain");
  EXPECT_EQ(changes, 0);
  request.EndLoading();
  request.AddFormField("b", "2");
  EXPECT_EQ(request.Header().ContentType(), "application/x-www-form-urlencoded");
}

}  // namespace
}  // namespace kx
