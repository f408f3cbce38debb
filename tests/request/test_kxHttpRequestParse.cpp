// Request document, received bodies: items for received parts, url-encoded and single-part
// bodies, the multipart reader (layout, chunking, hostile input), whole-request round trips, and
// what curl composes for the same form.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/request/kxHeaderFieldList.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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

// A stream over bytes that hands out at most Step bytes per read, so that line breaks and
// delimiters arrive cut at every possible place.
class TTrickleStream : public TStringStream {
 public:
  TTrickleStream(std::string Data, int64_t Step) : TStringStream(std::move(Data)), FStep(Step) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    return TStringStream::Read(Buffer, std::min(Count, FStep));
  }

 private:
  int64_t FStep;
};

// What a received request turned into: one line per item, and the bytes reported per item.
struct TReceived {
  TkxHttpRequest Request;
  std::vector<std::string> Added;  // OnDataAdded, per call: the stream's bytes
  int SaveRequests = 0;
  TReceived() {
    Request.OnSaveData = [this](TkxHttpRequest&, TkxHttpRequestItem&,
                                std::unique_ptr<TStream>& AData) {
      ++SaveRequests;
      AData = std::make_unique<TMemoryStream>();
    };
    Request.OnDataAdded = [this](TkxHttpRequest&, TkxHttpRequestItem&, TStream& AData) {
      EXPECT_EQ(AData.Position(), 0);
      Added.push_back(ReadAll(AData));
    };
  }
};

std::string Describe(TkxHttpRequestItem& Item) {
  if (auto* text = dynamic_cast<TkxTextRequestItem*>(&Item)) return "text[" + text->Text() + "]";
  if (auto* field = dynamic_cast<TkxFormFieldRequestItem*>(&Item))
    return "field[" + field->Name() + "=" + field->Value() + "]";
  if (auto* file = dynamic_cast<TkxSubmitFileRequestItem*>(&Item))
    return "file[" + file->Name() + "|" + file->FilePath() + "|" + file->MimeType() + "]";
  return "binary";
}

std::vector<std::string> Describe(TkxHttpRequest& Request) {
  std::vector<std::string> items;
  for (int i = 0; i < Request.Items().Count(); ++i)
    items.push_back(Describe(*Request.Items().Items(i)));
  return items;
}

TkxHttpRequestItem* CreateFromHeader(TkxHttpRequest& Request, const std::string& HeaderText) {
  TStringList lines;
  lines.SetText(HeaderText);
  TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  TkxHttpRequestItem* item = Request.CreateItem(fields);
  item->ParseHeader(fields);
  return item;
}

TEST(TkxHttpRequestParse, CreateItemFromPartHeaders) {
  struct TCase {
    const char* Header;
    const char* Item;
  };
  const TCase cases[] = {
      {"", "binary"},
      {"Content-Type: Text/Plain", "binary"},  // the search is case-sensitive
      {"Content-Type: text/plain", "text[]"},
      {"Content-Type: application/soap+xml", "text[]"},
      {"Content-Type: application/json", "text[]"},
      {"Content-Type: image/png", "binary"},
      {"Content-Disposition: attachment; filename=x.bin", "binary"},
      {"Content-Disposition: form-data; name=\"a\"", "field[a=]"},
      {"Content-Disposition: Form-Data; name=f; filename=x.txt", "file[f|x.txt|]"},
      {"Content-Type: image/png\r\nContent-Disposition: form-data; name=\"pic\"; "
       "filename=\"a.png\"",
       "file[pic|a.png|image/png]"},
      // Received file names never name a folder of this machine.
      {"Content-Disposition: form-data; name=u; filename=\"../../etc/passwd\"", "file[u|passwd|]"},
      {"Content-Disposition: form-data; name=u; filename=\"C:\\dir\\a.txt\"", "file[u|a.txt|]"},
  };
  for (const TCase& c : cases) {
    TkxHttpRequest request;
    EXPECT_EQ(Describe(*CreateFromHeader(request, c.Header)), c.Item) << c.Header;
    EXPECT_EQ(request.Items().Count(), 1);
  }
}

TEST(TkxHttpRequestParse, FormFields) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Items;
  };
  const TCase cases[] = {
      {"a=1&b=2", {"field[a=1]", "field[b=2]"}},
      {"a=1&&b=2", {"field[a=1]", "field[=]", "field[b=2]"}},
      {"a=1&", {"field[a=1]"}},
      {"&", {"field[=]"}},
      {"", {}},
      {"novalue", {"field[novalue=]"}},
      {" a = b c ", {"field[a=b c]"}},
      {"x%3Dy+z=1%262=3", {"field[x=y z=1&2=3]"}},
      {"e=%C3%A9", {"field[e=\xC3\xA9]"}},
  };
  for (const TCase& c : cases) {
    TkxHttpRequest request;
    request.ParseFormFields(c.Text);
    EXPECT_EQ(Describe(request), c.Items) << c.Text;
  }
}

TEST(TkxHttpRequestParse, SingleBodies) {
  {
    TReceived received;
    received.Request.Header().SetContentType("application/x-www-form-urlencoded");
    TStringStream body("q=a+b&lang=en");
    received.Request.ParseBody(body);
    EXPECT_EQ(Describe(received.Request),
              (std::vector<std::string>{"field[q=a b]", "field[lang=en]"}));
    EXPECT_EQ(received.Added, (std::vector<std::string>{"a b", "en"}));
    EXPECT_EQ(received.Request.Header().ContentType(), "application/x-www-form-urlencoded");
  }
  {
    TReceived received;
    received.Request.Header().SetCharSet("ISO-8859-1");
    TStringStream body("caf\xE9");
    body.SetPosition(1);  // from the stream's position on
    received.Request.ParseBody(body);
    EXPECT_EQ(Describe(received.Request), std::vector<std::string>{"text[af\xC3\xA9]"});
    EXPECT_EQ(received.Added, std::vector<std::string>{"af\xE9"});
  }
  {
    TReceived received;
    TStringStream empty;
    received.Request.ParseBody(empty);
    EXPECT_EQ(received.Request.Items().Count(), 0);
  }
}

const std::string kB = "simple boundary";

struct TMultipartCase {
  const char* Name;
  std::string Body;
  std::vector<std::string> Items;
  std::vector<std::string> Added;
};

TEST(TkxHttpRequestParse, MultipartLayouts) {
  const TMultipartCase cases[] = {
      {"form fields and a file",
       "--" + kB + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + kB +
           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\nContent-Type: "
           "image/png\r\n\r\n"
           "\x89PNG\r\n\r\n--" +
           kB + "--\r\n",
       {"field[a=1]", "file[f|x.bin|image/png]"},
       {"1", "\x89PNG\r\n"}},
      {"RFC 2046 example: preamble, implicit text/plain, explicit type, epilogue",
       "This is the preamble.\r\n--" + kB +
           "\r\n\r\nThis is implicitly typed plain US-ASCII text.\r\nIt does NOT end "
           "with a linebreak.\r\n--" +
           kB +
           "\r\nContent-type: text/plain; charset=us-ascii\r\n\r\nThis is explicitly "
           "typed plain US-ASCII text.\r\nIt DOES end with a linebreak.\r\n\r\n--" +
           kB + "--\r\n\r\nThis is the epilogue.",
       {"binary",
        "text[This is explicitly typed plain US-ASCII text.\r\nIt DOES end with a linebreak.\r\n]"},
       {"This is implicitly typed plain US-ASCII text.\r\nIt does NOT end with a linebreak.",
        "This is explicitly typed plain US-ASCII text.\r\nIt DOES end with a linebreak.\r\n"}},
      {"padding after the boundary, LF line breaks, no break after the close delimiter",
       "--" + kB + " \t\nContent-Type: text/xml\n\n<a/>\n--" + kB + "--",
       {"text[<a/>]"},
       {"<a/>"}},
      {"a longer word starting with the delimiter is content",
       "--" + kB + "\r\nContent-Type: text/plain\r\n\r\nx\r\n--" + kB + "xyz\r\n--" + kB +
           "-\r\n--" + kB + "--\r\n",
       {"text[x\r\n--" + kB + "xyz\r\n--" + kB + "-]"},
       {"x\r\n--" + kB + "xyz\r\n--" + kB + "-"}},
      {"empty parts and a part that is all header",
       "--" + kB + "\r\n--" + kB + "\r\n\r\n--" + kB + "\r\nContent-Type: text/plain\r\n--" + kB +
           "--\r\n",
       {"binary", "binary", "text[]"},
       {""}},
      {"no parts", "--" + kB + "--\r\n", {}, {}},
      {"our own empty multipart body", "\r\n--" + kB + "--\r\n", {}, {}},
  };
  for (const TMultipartCase& c : cases) {
    for (int64_t step : {int64_t{1}, int64_t{2}, int64_t{5}, int64_t{1} << 20}) {
      TReceived received;
      TTrickleStream body(c.Body, step);
      received.Request.ParseMultipartBody(body, kB);
      SCOPED_TRACE(std::string(c.Name) + ", step " + std::to_string(step));
      EXPECT_EQ(Describe(received.Request), c.Items);
      // Binary parts that received no bytes have no save stream to report.
      EXPECT_EQ(received.Added, c.Added);
      EXPECT_LE(received.SaveRequests, 1);
    }
  }
}

TEST(TkxHttpRequestParse, LargePartsArriveWhole) {
  // A value longer than many chunks, with two- to four-byte characters at every offset, and
  // binary data full of CR, LF and near-delimiters, without line breaks for long stretches.
  std::string value;
  while (value.size() < 300000) value += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::mt19937 random(7);
  std::string binary;
  while (binary.size() < 400000) {
    switch (random() % 5) {
      case 0:
        binary += "\r\n--" + kB.substr(0, random() % kB.size());
        break;
      case 1:
        binary += std::string(70000, static_cast<char>('A' + random() % 26));
        break;
      case 2:
        binary += '\r';
        break;
      case 3:
        binary += "\n--";
        break;
      default:
        binary += static_cast<char>(random());
        break;
    }
  }
  const std::string body =
      "--" + kB + "\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n" + value + "\r\n--" + kB +
      "\r\nContent-Type: application/octet-stream\r\n\r\n" + binary + "\r\n--" + kB + "--\r\n";
  for (int64_t step : {int64_t{4093}, int64_t{65536}, int64_t{1} << 22}) {
    TReceived received;
    received.Request.Header().SetCharSet("utf-8");  // a character cut in two would not decode
    TTrickleStream stream(body, step);
    received.Request.ParseMultipartBody(stream, kB);
    ASSERT_EQ(received.Request.Items().Count(), 2);
    auto* field = dynamic_cast<TkxFormFieldRequestItem*>(received.Request.Items().Items(0));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->Value() == value) << "step " << step;
    ASSERT_EQ(received.Added.size(), 2u);
    EXPECT_TRUE(received.Added[1] == binary) << "step " << step;
  }
}

// A binary item that records how many bytes each AddData call brings.
class TChunkRecordingItem : public TkxBinaryRequestItem {
 public:
  using TkxBinaryRequestItem::TkxBinaryRequestItem;
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override {
    Counts.push_back(ACount);
    TkxBinaryRequestItem::AddData(ABuffer, AIndex, ACount);
  }
  const TkxHttpRequestItemClass& ItemClass() const override {
    return TkxHttpRequestItemClass::Of<TChunkRecordingItem>();
  }
  std::vector<int32_t> Counts;
};

class TChunkRecordingRequest : public TkxHttpRequest {
 public:
  TkxHttpRequestItem* CreateItem(TkxHeaderFieldList&) override {
    return Items().AddItem<TChunkRecordingItem>();
  }
};

// A part's bytes go to the item in chunks of 64 KiB, less the start of a UTF-8 sequence that
// the chunk cuts off. F8..FF lead no sequence: a chunk ending in one is passed on whole.
TEST(TkxHttpRequestParse, ChunksHoldBackOnlyACutOffSequence) {
  constexpr int32_t kChunk = 64 * 1024;
  struct TCase {
    const char* Name;
    std::string End;  // the last bytes of the first chunk
    int32_t Held;
  };
  const TCase cases[] = {
      {"ASCII", "ab", 0},
      {"a whole character", "\xE2\x82\xAC", 0},
      {"two of three bytes", "a\xE2\x82", 2},
      {"a four-byte lead", "ab\xF0", 1},
      {"F8", "ab\xF8", 0},
      {"FB after continuation bytes", "\xFB\xBF\xBF", 0},
      {"FF", "ab\xFF", 0},
  };
  for (const TCase& c : cases) {
    // A line of exactly one chunk goes to the item in one piece when its break is read.
    const std::string content =
        std::string(kChunk - c.End.size(), 'x') + c.End + "\n" + std::string(100, 'y');
    TChunkRecordingRequest request;
    TStringStream body("--" + kB + "\r\nContent-Type: application/octet-stream\r\n\r\n" + content +
                       "\r\n--" + kB + "--\r\n");
    request.ParseMultipartBody(body, kB);
    ASSERT_EQ(request.Items().Count(), 1) << c.Name;
    const auto* item = dynamic_cast<TChunkRecordingItem*>(request.Items().Items(0));
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(item->Counts.empty()) << c.Name;
    EXPECT_EQ(item->Counts.front(), kChunk - c.Held) << c.Name;
    int64_t total = 0;
    for (int32_t count : item->Counts) total += count;
    EXPECT_EQ(total, static_cast<int64_t>(content.size())) << c.Name;
  }
}

TEST(TkxHttpRequestParse, HostileMultipartBodies) {
  struct TCase {
    const char* Name;
    std::string Body;
    std::string Boundary;
  };
  const TCase failing[] = {
      {"a boundary that never closes", "--" + kB + "\r\nContent-Type: text/plain\r\n\r\nunfinished",
       kB},
      {"an open part after a delimiter at the very end", "--" + kB + "\r\n\r\nx\r\n--" + kB, kB},
      {"no delimiter at all", "just text\r\n-- " + kB + "\r\n", kB},
      {"an empty body", "", kB},
      {"a missing boundary", "--\r\n\r\nx\r\n----\r\n", ""},
  };
  for (const TCase& c : failing) {
    TReceived received;
    TStringStream body(c.Body);
    EXPECT_THROW(received.Request.ParseMultipartBody(body, c.Boundary), EReadError) << c.Name;
    EXPECT_EQ(received.Request.UpdateLevel(), 0);
    EXPECT_FALSE(received.Request.KeepHeaderFields());
  }

  // A body of only delimiters: one empty binary part each, all in one notification.
  std::string delimiters;
  for (int i = 0; i < 100000; ++i) delimiters += "--B\r\n";
  delimiters += "--B--\r\n";
  TReceived many;
  int changes = 0;
  many.Request.OnChanged = [&](TkxHttpRequest&) { ++changes; };
  TStringStream manyBody(delimiters);
  many.Request.ParseMultipartBody(manyBody, "B");
  EXPECT_EQ(many.Request.Items().Count(), 100000);
  EXPECT_EQ(changes, 1);

  // Huge part headers: one field of 4 MB, and 200000 fields.
  const std::string longValue(4 << 20, 'v');
  std::string manyFields;
  for (int i = 0; i < 200000; ++i) manyFields += "X-" + std::to_string(i) + ": y\r\n";
  for (const std::string& header : {"Content-Type: text/" + longValue + "\r\n", manyFields}) {
    TReceived received;
    TStringStream body("--B\r\n" + header + "\r\nbody\r\n--B--");
    received.Request.ParseMultipartBody(body, "B");
    ASSERT_EQ(received.Request.Items().Count(), 1);
  }

  // Many empty form fields in one url-encoded body.
  TkxHttpRequest fields;
  fields.Header().SetContentType("application/x-www-form-urlencoded");
  TStringStream ampersands(std::string(100000, '&'));
  fields.ParseBody(ampersands);
  EXPECT_EQ(fields.Items().Count(), 100000);
  EXPECT_EQ(fields.Header().ContentType(), "application/x-www-form-urlencoded");
}

TEST(TkxHttpRequestParse, ContentTypeAfterAMultipartBody) {
  // Outside ParseRequest the content type follows the items, as after any change of the list.
  TkxHttpRequest request;
  request.Header().SetContentType("multipart/form-data");
  TStringStream body("--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B--\r\n");
  request.ParseMultipartBody(body, "B");
  EXPECT_EQ(request.Header().ContentType(), "application/x-www-form-urlencoded");
}

// Composes Source, parses the header lines and body into a new request, and returns it.
void RoundTrip(TkxHttpRequest& Source, TReceived& Target, std::string& Body) {
  TStringList lines;
  std::unique_ptr<TkxMultiStream> body = Source.ComposeRequest(lines);
  Body = ReadAll(*body);
  body->SetPosition(0);
  Target.Request.ParseRequest(lines, *body);
}

TEST(TkxHttpRequestParse, WholeRequestsRoundTrip) {
  TkxHttpRequest source;
  source.Header().SetHost("example.org");
  source.Header().SetCharSet("utf-8");
  source.AddFormField("name", "J\xC3\xA9r\xC3\xB4me & co");
  source.AddFormField("empty", "");
  source.AddSubmitFile("upload", "/home/user/report.pdf")->SetMimeType("application/pdf");
  source.AddFormField("multi", "line one\r\nline two\r\n");
  source.AddSubmitFile("second", "notes.txt")->SetMimeType("text/plain");
  const std::vector<std::string> files = {std::string("%PDF\0\r\n--x\r\n", 12), "notes\r\n"};
  // The file bytes, supplied by the name of the file item.
  const TkxGetDataStreamEvent loadFiles = [&](TkxHttpRequest&, TkxHttpRequestItem& AItem,
                                              std::unique_ptr<TStream>& AData) {
    const auto& file = dynamic_cast<TkxSubmitFileRequestItem&>(AItem);
    AData = std::make_unique<TStringStream>(files[file.Name() == "upload" ? 0 : 1]);
  };
  source.OnLoadData = loadFiles;

  TReceived target;
  std::string body;
  RoundTrip(source, target, body);
  EXPECT_EQ(Describe(target.Request),
            (std::vector<std::string>{"field[name=J\xC3\xA9r\xC3\xB4me & co]", "field[empty=]",
                                      "file[upload|report.pdf|application/pdf]",
                                      "field[multi=line one\r\nline two\r\n]",
                                      "file[second|notes.txt|text/plain]"}));
  // The file parts share one save stream: the second is appended to the first.
  ASSERT_EQ(target.Added.size(), 5u);
  EXPECT_EQ(target.Added[2], files[0]);
  EXPECT_EQ(target.Added[4], files[0] + files[1]);
  EXPECT_EQ(target.Request.Header().ContentType(), "multipart/form-data");
  EXPECT_EQ(target.Request.Header().Boundary(), source.Header().Boundary());
  EXPECT_EQ(target.Request.Header().Host(), "example.org");
  EXPECT_EQ(target.Request.Header().ContentLength(), std::to_string(body.size()));

  // Composed again (the file bytes supplied once more), the received request gives the same body.
  target.Request.OnLoadData = loadFiles;
  std::unique_ptr<TkxMultiStream> again = target.Request.CreateBodyStream();
  EXPECT_TRUE(ReadAll(*again) == body);

  // Url-encoded and single-part requests.
  TkxHttpRequest form;
  form.AddFormField("q", "a b");
  form.AddFormField("x", "1=2");
  TReceived formTarget;
  RoundTrip(form, formTarget, body);
  EXPECT_EQ(body, "q=a+b&x=1%3D2");
  EXPECT_EQ(Describe(formTarget.Request),
            (std::vector<std::string>{"field[q=a b]", "field[x=1=2]"}));

  TkxHttpRequest text;
  text.AddTextItem("<doc/>");
  text.Header().SetContentType("text/xml");
  TReceived textTarget;
  RoundTrip(text, textTarget, body);
  EXPECT_EQ(Describe(textTarget.Request), std::vector<std::string>{"text[<doc/>]"});
  EXPECT_EQ(textTarget.Request.Header().ContentType(), "text/xml");
}

TEST(TkxHttpRequestParse, ParseRequestReplacesTheContent) {
  TkxHttpRequest request;
  request.AddTextItem("old");
  request.Header().SetUserAgent("old agent");
  TStringList lines;
  lines.SetText("Content-Type: multipart/form-data; boundary=B\r\n\r\n");
  TStringStream body("--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B--\r\n");
  int changes = 0;
  request.OnChanged = [&](TkxHttpRequest&) { ++changes; };
  request.ParseRequest(lines, body);
  EXPECT_EQ(Describe(request), std::vector<std::string>{"field[a=1]"});
  EXPECT_EQ(request.Header().UserAgent(), "");
  EXPECT_EQ(request.Header().Boundary(), "B");
  EXPECT_EQ(changes, 1);
  // A truncated body reports its error; the header fields are no longer kept.
  TStringStream truncated("--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1");
  EXPECT_THROW(request.ParseRequest(lines, truncated), EReadError);
  EXPECT_FALSE(request.KeepHeaderFields());
  EXPECT_EQ(request.UpdateLevel(), 0);
}

// ---- curl as an independent composer of multipart/form-data

// Listens on a loopback port, runs curl against it and returns the request curl sent.
std::string CaptureCurlRequest(const std::vector<std::string>& CurlArguments) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload";

  std::vector<std::string> arguments = {"curl",       "-s", "-o", "/dev/null",
                                        "--max-time", "20", "-H", "Expect:"};
  arguments.insert(arguments.end(), CurlArguments.begin(), CurlArguments.end());
  arguments.push_back(url);
  kxtest::TChildProcess curl(arguments);
  std::string request;
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, 20000) == 1) {
    const int connection = accept(listener, nullptr, nullptr);
    char buffer[65536];
    size_t needed = std::string::npos;
    while (request.size() < needed) {
      pollfd readable{connection, POLLIN, 0};
      if (poll(&readable, 1, 20000) != 1) break;
      const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      request.append(buffer, static_cast<size_t>(count));
      const size_t end = request.find("\r\n\r\n");
      const size_t field = request.find("Content-Length: ");
      if (end != std::string::npos && field != std::string::npos && field < end) {
        needed = end + 4 + std::stoul(request.substr(field + 16));
      }
    }
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(send(connection, response.data(), response.size(), 0),
              static_cast<ssize_t>(response.size()));
    close(connection);
  }
  close(listener);
  EXPECT_EQ(curl.Wait(), 0) << "curl could not run";
  return request;
}

TEST(TkxHttpRequestParse, CurlFormsMatchOurs) {
  std::optional<kxtest::TScratchDir> folder(std::in_place, "kxreq-curl");
  const std::string path = folder->File("report.pdf");
  const std::string fileBytes("%PDF-1.4\r\n\0\xFF binary\r\n--x", 24);
  kxtest::WriteFile(path, fileBytes);

  const std::string sent = CaptureCurlRequest(
      {"-F", "q=a b", "-F", "lang=en", "-F", "upload=@" + path + ";type=application/octet-stream"});
  folder.reset();
  const size_t end = sent.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << sent;
  TStringList lines;
  lines.SetText(sent.substr(0, end));
  lines.Delete(0);  // the request line

  // Parsed with our reader: the same fields and file.
  TReceived received;
  TStringStream body(sent.substr(end + 4));
  received.Request.ParseRequest(lines, body);
  EXPECT_EQ(Describe(received.Request),
            (std::vector<std::string>{"field[q=a b]", "field[lang=en]",
                                      "file[upload|report.pdf|application/octet-stream]"}));
  ASSERT_EQ(received.Added.size(), 3u);
  EXPECT_TRUE(received.Added[2] == fileBytes);

  // Composed by us with curl's boundary: byte for byte what curl sent.
  TkxHttpRequest ours;
  ours.AddFormField("q", "a b");
  ours.AddFormField("lang", "en");
  ours.AddSubmitFile("upload", "/elsewhere/report.pdf");
  ours.OnLoadData = [&](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TStringStream>(fileBytes);
  };
  ours.Header().SetBoundary(received.Request.Header().Boundary());
  std::unique_ptr<TkxMultiStream> composed = ours.CreateBodyStream();
  EXPECT_TRUE(ReadAll(*composed) == sent.substr(end + 4));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Two binary items received one after the other share the SaveDataStream: the second one's bytes
// follow the first one's instead of overwriting them after the first report rewound the stream.
TEST(TkxHttpRequestParse, BinaryItemsAppendToTheSharedStream) {
  TReceived r;
  auto* first = r.Request.Items().AddItem<TkxBinaryRequestItem>();
  auto* second = r.Request.Items().AddItem<TkxBinaryRequestItem>();
  TkxByteArray a{'o', 'n', 'e'}, b{'t', 'w', 'o'};
  first->AddData(a, 0, 3);
  first->AfterAddData();
  second->AddData(b, 0, 3);
  second->AfterAddData();
  EXPECT_EQ(r.SaveRequests, 1);
  EXPECT_EQ(r.Added, (std::vector<std::string>{"one", "onetwo"}));
}

// A character split between two chunks arrives whole; a part ending inside one gives U+FFFD.
TEST(TkxHttpRequestParse, TextAcrossChunks) {
  TReceived r;
  r.Request.Header().SetCharSet("utf-8");
  auto* text = r.Request.Items().AddItem<TkxTextRequestItem>();
  auto* field = r.Request.Items().AddItem<TkxFormFieldRequestItem>();
  const std::string euro = "\xE2\x82\xAC";
  TkxByteArray bytes(euro.begin(), euro.end());
  for (TkxHttpRequestItem* item :
       {static_cast<TkxHttpRequestItem*>(text), static_cast<TkxHttpRequestItem*>(field)}) {
    item->AddData(bytes, 0, 1);
    item->AddData(bytes, 1, 2);
    item->AddData(bytes, 0, 2);  // cut off for good
    item->AfterAddData();
  }
  EXPECT_EQ(text->Text(), euro + "\xEF\xBF\xBD");
  EXPECT_EQ(field->Value(), euro + "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kx
