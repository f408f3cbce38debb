// SOAP message parts: the composed single-part and multipart/related bodies byte for byte,
// attachments supplied through the events, received multipart/related bodies with XML and
// attachment parts and the SOAP version of the envelope that arrived, chunked XML text with
// characters cut between chunks, and part copies.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/text/kxStreams.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

std::string ReadAll(TStream& Stream) {
  std::string bytes;
  char buffer[4096];
  while (int64_t n = Stream.Read(buffer, sizeof buffer))
    bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

std::string Body(TkxSoapMessage& Message) { return ReadAll(*Message.CreateBodyStream()); }

TkxByteArray Bytes(const std::string& Text) { return TkxByteArray(Text.begin(), Text.end()); }

// A message with an XML part and an attachment part whose data comes from OnLoadAttachment.
class SoapParts : public ::testing::Test {
 protected:
  void SetUp() override {
    Xml = Message.AddXmlPart("<e>\xc3\xa9</e>");
    Xml->SetCharSet("iso-8859-1");
    Xml->SetContentID("<root@x>");
    Attachment = Message.AddAttachmentPart();
    Attachment->SetContentID("<att@x>");
    Attachment->SetContentType("image/png");
    Attachment->SetCharSet("");
    Message.Header().SetBoundary("BOUNDARY");
  }

  TkxSoapMessage Message;
  TkxXmlItem* Xml = nullptr;
  TkxAttachmentItem* Attachment = nullptr;
};

TEST_F(SoapParts, SinglePartBodyIsTheTextInItsCharSet) {
  TkxSoapMessage single;
  TkxXmlItem* part = single.AddXmlPart("<e>\xc3\xa9</e>");
  part->SetContentID("<ignored>");
  part->SetCharSet("iso-8859-1");
  EXPECT_EQ(Body(single), "<e>\xe9</e>");
  EXPECT_EQ(single.CalculateBodySize(), 8);
  part->SetCharSet("utf-8");
  EXPECT_EQ(Body(single), "<e>\xc3\xa9</e>");
}

TEST_F(SoapParts, MultipartBodyWithAttachment) {
  int asked = 0;
  Message.OnLoadAttachment = [&](TkxSoapMessage& Sender, TkxAttachmentItem& AItem,
                                 const std::string& AContentID, std::unique_ptr<TStream>& AData) {
    ++asked;
    EXPECT_EQ(&Sender, &Message);
    EXPECT_EQ(&AItem, Attachment);
    EXPECT_EQ(AContentID, "<att@x>");
    AData = std::make_unique<TStringStream>("PNGDATA");
    AData->SetPosition(3);  // read from its start whatever its position
  };
  const std::string expected =
      "--BOUNDARY\r\n"
      "Content-Type: text/xml; charset=iso-8859-1\r\n"
      "Content-ID: <root@x>\r\n"
      "\r\n"
      "<e>\xe9</e>\r\n"
      "--BOUNDARY\r\n"
      "Content-Type: image/png\r\n"
      "Content-ID: <att@x>\r\n"
      "\r\n"
      "PNGDATA\r\n"
      "--BOUNDARY--\r\n";
  EXPECT_EQ(Body(Message), expected);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Message.CalculateBodySize(), static_cast<int64_t>(expected.size()));

  // OnLoadData answers first; OnLoadAttachment is then not asked.
  Message.OnLoadData = [&](TkxHttpRequest&, TkxHttpRequestItem&, std::unique_ptr<TStream>& AData) {
    AData = std::make_unique<TStringStream>("OTHER");
  };
  EXPECT_NE(Body(Message).find("\r\n\r\nOTHER\r\n--BOUNDARY--"), std::string::npos);
  EXPECT_EQ(asked, 1);
}

TEST_F(SoapParts, PartHeaderLines) {
  // Without a handler the attachment contributes its header lines only.
  const std::string body = Body(Message);
  EXPECT_NE(body.find("Content-Type: image/png\r\nContent-ID: <att@x>\r\n\r\n\r\n--BOUNDARY--\r\n"),
            std::string::npos)
      << body;

  Attachment->SetSubType("application/octet-stream");
  Attachment->SetCharSet("utf-8");
  Attachment->SetContentLocation("cid:att");
  Attachment->SetContentTransferEncoding("binary");
  Attachment->ExtraFields().Add("X-One: 1");
  Attachment->ExtraFields().Add("X-Two: 2");
  EXPECT_EQ(ReadAll(*Attachment->ComposePartHeader()),
            "Content-Type: image/png; charset=utf-8; type=application/octet-stream\r\n"
            "Content-ID: <att@x>\r\n"
            "Content-Location: cid:att\r\n"
            "Content-Transfer-Encoding: binary\r\n"
            "X-One: 1\r\n"
            "X-Two: 2\r\n"
            "\r\n");
  Attachment->SetContentType("");  // no content type, no parameters
  EXPECT_EQ(ReadAll(*Attachment->ComposePartHeader()).rfind("Content-ID: <att@x>\r\n", 0), 0u);
}

TEST_F(SoapParts, CopiesKeepEveryValue) {
  Attachment->SetContentLocation("cid:att");
  Attachment->ExtraFields().Add("X-One: 1");
  TkxSoapMessage copy;
  copy.Assign(Message);
  ASSERT_EQ(copy.Items().Count(), 2);
  auto* xml = dynamic_cast<TkxXmlItem*>(copy.Items().Items(0));
  auto* att = dynamic_cast<TkxAttachmentItem*>(copy.Items().Items(1));
  ASSERT_TRUE(xml && att);
  EXPECT_EQ(xml->XmlText(), Xml->XmlText());
  EXPECT_EQ(xml->CharSet(), "iso-8859-1");
  EXPECT_EQ(xml->ContentID(), "<root@x>");
  EXPECT_EQ(att->ContentType(), "image/png");
  EXPECT_EQ(att->ContentLocation(), "cid:att");
  EXPECT_EQ(att->ExtraFields().Text(), "X-One: 1\r\n");
  EXPECT_EQ(xml->Message(), &copy);
}

// ---- receiving

// A received multipart/related request: header lines and body.
struct TReceived {
  std::string Header;
  std::string Body;
};

TReceived MultipartRelated(const std::string& Start, const std::vector<std::string>& Parts) {
  TReceived r;
  r.Header = "Content-Type: multipart/related; boundary=\"b1\"; type=\"application/xop+xml\"" +
             (Start.empty() ? std::string() : "; start=\"" + Start + "\"") + "\r\n";
  for (const std::string& part : Parts) r.Body += "--b1\r\n" + part + "\r\n";
  r.Body += "--b1--\r\n";
  return r;
}

void Receive(TkxSoapMessage& Message, const TReceived& R) {
  TStringList header;
  header.SetText(R.Header);
  TStringStream body(R.Body);
  Message.ParseRequest(header, body);
}

TEST(SoapReceive, PartsByContentTypeAndStart) {
  struct Row {
    const char* Name;
    const char* Start;
    std::vector<std::string> Parts;
    std::vector<const char*> Kinds;  // "xml" or "att" per part
  };
  const Row rows[] = {
      {"types ignore case",
       "",
       {"Content-Type: APPLICATION/XOP+XML\r\n\r\n<a/>", "Content-Type: image/png\r\n\r\nPNG",
        "Content-Type: Application/Soap+Xml\r\n\r\n<b/>"},
       {"xml", "att", "xml"}},
      {"with start only the root is XML",
       "<root>",
       {"Content-Type: text/xml\r\nContent-ID: <other>\r\n\r\n<a/>",
        "Content-Type: text/xml\r\nContent-ID: <ROOT>\r\n\r\n<b/>",
        "Content-Type: application/xml\r\n\r\n<c/>"},
       {"att", "xml", "att"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapMessage message;
    Receive(message, MultipartRelated(r.Start, r.Parts));
    ASSERT_EQ(message.Items().Count(), static_cast<int>(r.Kinds.size()));
    for (size_t i = 0; i < r.Kinds.size(); ++i) {
      const bool xml =
          dynamic_cast<TkxXmlItem*>(message.Items().Items(static_cast<int>(i))) != nullptr;
      EXPECT_EQ(xml ? "xml" : "att", std::string(r.Kinds[i])) << "part " << i;
    }
  }
}

TEST(SoapReceive, VersionFollowsTheEnvelopeThatArrives) {
  const std::string soap11 =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>";
  const std::string soap12 =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body/></s:Envelope>";
  const std::string png = "Content-Type: image/png\r\n\r\nPNG";
  struct Row {
    const char* Name;
    std::vector<std::string> Parts;
    TkxSoapVersion Expected;
  };
  const Row rows[] = {
      {"SOAP 1.2 envelope",
       {"Content-Type: application/soap+xml\r\n\r\n" + soap12, png},
       svSoap1_2},
      {"SOAP 1.2 envelope in a part labelled text/xml",
       {"Content-Type: text/xml\r\n\r\n" + soap12, png},
       svSoap1_2},
      {"SOAP 1.1 envelope in a part labelled SOAP 1.2",
       {"Content-Type: application/soap+xml\r\n\r\n" + soap11, png},
       svSoap1_1},
      {"an empty root: its content type",
       {"Content-Type: Application/Soap+Xml\r\n\r\n", png},
       svSoap1_2},
      {"an empty XOP root: its type parameter",
       {"Content-Type: application/xop+xml; type=\"application/soap+xml\"\r\n\r\n", png},
       svSoap1_2},
      {"an empty text/xml root", {"Content-Type: text/xml\r\n\r\n", png}, svSoap1_1},
      {"a later XML part leaves the envelope's version",
       {"Content-Type: application/soap+xml\r\n\r\n" + soap12,
        "Content-Type: text/xml\r\n\r\n" + soap11},
       svSoap1_2},
      {"a later XML part leaves the envelope's version (SOAP 1.1)",
       {"Content-Type: text/xml\r\n\r\n" + soap11,
        "Content-Type: application/soap+xml\r\n\r\n<x/>"},
       svSoap1_1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapMessage message;
    // Handlers of the received envelope already see its version.
    std::vector<TkxSoapVersion> seen;
    message.OnDataAdded = [&](TkxHttpRequest&, TkxHttpRequestItem& AItem, TStream&) {
      if (&AItem == message.Items().Items(0)) seen.push_back(message.SoapVersion());
    };
    Receive(message, MultipartRelated("", r.Parts));
    ASSERT_EQ(message.Items().Count(), 2);
    EXPECT_EQ(message.SoapVersion(), r.Expected);
    EXPECT_EQ(seen, std::vector<TkxSoapVersion>{r.Expected});
    EXPECT_EQ(message.Header().ContentType(), "multipart/related");
  }
}

TEST(SoapReceive, XmlPartHeaderAndText) {
  TkxSoapMessage message;
  std::vector<std::string> added;
  message.OnDataAdded = [&](TkxHttpRequest&, TkxHttpRequestItem&, TStream& AData) {
    added.push_back(ReadAll(AData));
  };
  Receive(message,
          MultipartRelated(
              "<root>", {"Content-Type: application/xop+xml; charset=utf-8; type=\"text/xml\"\r\n"
                         "Content-ID: <root>\r\n"
                         "content-transfer-encoding: 8bit\r\n"
                         "X-Custom: v\r\n"
                         "\r\n"
                         "<e>\xc3\xa9</e>"}));
  ASSERT_EQ(message.Items().Count(), 1);
  auto& xml = static_cast<TkxXmlItem&>(*message.Items().Items(0));
  EXPECT_EQ(xml.ContentType(), "application/xop+xml");
  EXPECT_EQ(xml.CharSet(), "utf-8");
  EXPECT_EQ(xml.SubType(), "text/xml");
  EXPECT_EQ(xml.ContentID(), "<root>");
  EXPECT_EQ(xml.ContentTransferEncoding(), "8bit");
  EXPECT_EQ(xml.ExtraFields().Text(), "X-Custom: v\r\n");  // known names, any case, are not copied
  EXPECT_EQ(xml.XmlText(), "<e>\xc3\xa9</e>");
  EXPECT_EQ(added, std::vector<std::string>{"<e>\xc3\xa9</e>"});
  EXPECT_EQ(message.Header().Start(), "<root>");
  EXPECT_EQ(message.Header().SubType(), "application/xop+xml");
}

TEST(SoapReceive, AttachmentsShareOneStream) {
  const TReceived received =
      MultipartRelated("", {"Content-Type: text/xml\r\n\r\n<a/>",
                            "Content-Type: image/png\r\nContent-ID: <p1>\r\n\r\nFIRST",
                            "Content-Type: image/png\r\nContent-ID: <p2>\r\n\r\nSECOND"});
  // Without a handler the bytes are dropped and nothing is reported saved.
  TkxSoapMessage dropped;
  int saved = 0;
  dropped.OnAttachmentSaved = [&](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                  TStream&) { ++saved; };
  Receive(dropped, received);
  EXPECT_EQ(dropped.Items().Count(), 3);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(dropped.SaveDataStream(), nullptr);

  // With OnSaveAttachment: asked once, both parts' bytes one after the other, reported twice.
  TkxSoapMessage message;
  int asked = 0;
  std::vector<std::string> reports;
  message.OnSaveAttachment = [&](TkxSoapMessage&, TkxAttachmentItem&, const std::string& AContentID,
                                 std::unique_ptr<TStream>& AData) {
    ++asked;
    EXPECT_EQ(AContentID, "<p1>");
    AData = std::make_unique<TMemoryStream>();
  };
  std::vector<std::string> dataAdded;
  message.OnDataAdded = [&](TkxHttpRequest&, TkxHttpRequestItem& AItem, TStream&) {
    dataAdded.push_back(dynamic_cast<TkxAttachmentItem*>(&AItem) ? "att" : "xml");
  };
  message.OnAttachmentSaved = [&](TkxSoapMessage&, TkxAttachmentItem&,
                                  const std::string& AContentID, TStream& AData) {
    // Looked at without moving the position, as a handler that copies the bytes later would.
    EXPECT_EQ(AData.Position(), 0);
    reports.push_back(AContentID + "=" + static_cast<TMemoryStream&>(AData).ToString());
  };
  Receive(message, received);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reports, (std::vector<std::string>{"<p1>=FIRST", "<p2>=FIRSTSECOND"}));
  EXPECT_EQ(dataAdded, (std::vector<std::string>{"xml", "att", "att"}));
}

TEST(SoapReceive, XmlTextAcrossChunks) {
  // "é" (C3 A9), "€" (E2 82 AC) and "😀" (F0 9F 98 80), each cut at every possible place.
  const std::string text = "<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>";
  for (size_t cut = 1; cut < text.size(); ++cut) {
    SCOPED_TRACE(cut);
    TkxSoapMessage message;
    TkxXmlItem* part = message.AddXmlPart("");
    part->SetCharSet("utf-8");
    std::string reported;
    message.OnDataAdded = [&](TkxHttpRequest&, TkxHttpRequestItem&, TStream& AData) {
      reported = ReadAll(AData);
    };
    part->AddData(Bytes(text.substr(0, cut)), 0, static_cast<int32_t>(cut));
    const TkxByteArray rest = Bytes("xx" + text.substr(cut));
    part->AddData(rest, 2, static_cast<int32_t>(rest.size()) - 2);
    part->AfterAddData();
    EXPECT_EQ(part->XmlText(), text);
    EXPECT_EQ(reported, text);
  }
  // A part that ends inside a character keeps a replacement character for it.
  TkxSoapMessage message;
  TkxXmlItem* part = message.AddXmlPart("");
  part->SetCharSet("utf-8");
  part->AddData(Bytes("<a/>\xe2\x82"), 0, 6);
  part->AfterAddData();
  EXPECT_EQ(part->XmlText(), "<a/>\xef\xbf\xbd");
  // A single-byte character set has nothing to carry over.
  part->SetXmlText("");
  part->SetCharSet("iso-8859-1");
  part->AddData(Bytes("\xe9\xc3"), 0, 2);
  EXPECT_EQ(part->XmlText(), "\xc3\xa9\xc3\x83");
}

TEST(SoapReceive, SinglePartBodies) {
  struct Row {
    const char* ContentType;
    bool XmlPart;
  };
  constexpr Row rows[] = {
      {"text/xml; charset=iso-8859-1", true},
      {"Application/Soap+Xml; charset=iso-8859-1", true},
      {"", true},
      {"text/plain; charset=iso-8859-1", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ContentType);
    TkxSoapMessage message;
    int added = 0;
    message.OnDataAdded = [&](TkxHttpRequest&, TkxHttpRequestItem&, TStream&) { ++added; };
    TStringList header;
    if (*r.ContentType) header.Add(std::string("Content-Type: ") + r.ContentType);
    TStringStream body("<e>\xe9</e>");
    message.ParseRequest(header, body);
    ASSERT_EQ(message.Items().Count(), 1);
    EXPECT_EQ(added, 1);
    auto* xml = dynamic_cast<TkxXmlItem*>(message.Items().Items(0));
    ASSERT_EQ(xml != nullptr, r.XmlPart);
    if (!xml) continue;
    // Without a Content-Type there is no character set: the bytes are taken as they are.
    const std::string expected = *r.ContentType ? "<e>\xc3\xa9</e>" : "<e>\xe9</e>";
    EXPECT_EQ(xml->XmlText(), expected);
    EXPECT_EQ(xml->CharSet(), message.Header().CharSet());
  }
  // An empty body still gives an (empty) XML part.
  TkxSoapMessage empty;
  TStringList header;
  header.Add("Content-Type: text/xml");
  TStringStream body("");
  empty.ParseRequest(header, body);
  ASSERT_EQ(empty.Items().Count(), 1);
  EXPECT_EQ(static_cast<TkxXmlItem&>(*empty.Items().Items(0)).XmlText(), "");
}

}  // namespace
}  // namespace kx
