// Header objects: defaults, known field names, change notification, copy-assignment, field
// composition and parsing, and persistence.
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/request/kxHttpHeader.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using TSetter = void (TkxHttpRequestHeader::*)(const std::string&);
using TGetter = const std::string& (TkxHttpRequestHeader::*)() const;

// Every string property of the request header, entity part first, in persisted order.
struct TProperty {
  const char* Name;
  TGetter Get;
  TSetter Set;
};
#define KX_PROP(P) \
  { #P, &TkxHttpRequestHeader::P, &TkxHttpRequestHeader::Set##P }
const TProperty kEntityProperties[] = {
    KX_PROP(Boundary),        KX_PROP(CharSet),
    KX_PROP(CacheControl),    KX_PROP(Connection),
    KX_PROP(ContentEncoding), KX_PROP(ContentLanguage),
    KX_PROP(ContentLength),   KX_PROP(ContentType),
    KX_PROP(ContentVersion),  KX_PROP(Date),
    KX_PROP(Expires),         KX_PROP(LastModified),
    KX_PROP(ProxyConnection), KX_PROP(TransferEncoding),
};
const TProperty kRequestProperties[] = {
    KX_PROP(Accept),
    KX_PROP(AcceptCharSet),
    KX_PROP(AcceptEncoding),
    KX_PROP(AcceptLanguage),
    KX_PROP(Authorization),
    KX_PROP(Host),
    KX_PROP(ProxyAuthorization),
    KX_PROP(Range),
    KX_PROP(Referer),
    KX_PROP(UserAgent),
};
#undef KX_PROP

// Gives every property a distinct value derived from its name.
void FillAll(TkxHttpRequestHeader& H, const std::string& Tag) {
  for (const auto& p : kEntityProperties) (H.*p.Set)(Tag + p.Name);
  for (const auto& p : kRequestProperties) (H.*p.Set)(Tag + p.Name);
  TStringList extra;
  extra.Add("X-" + Tag + ": 1");
  H.SetExtraFields(extra);
}

struct TCounted {
  TkxHttpRequestHeader Header;
  int Changes = 0;
  TCounted() {
    Header.OnChange = [this](TkxHttpEntityHeader& Sender) {
      EXPECT_EQ(&Sender, &Header);
      ++Changes;
    };
  }
};

std::vector<std::string> Compose(TkxHttpEntityHeader& H) {
  TStringList lines;
  TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  H.AssignFields(fields);
  std::vector<std::string> result;
  for (int i = 0; i < lines.Count(); ++i) result.push_back(lines[i]);
  return result;
}

TEST(TkxHttpHeader, StartsEmptyWithAcceptAll) {
  TkxHttpRequestHeader h;
  for (const auto& p : kEntityProperties) EXPECT_EQ((h.*p.Get)(), "") << p.Name;
  EXPECT_EQ(h.Accept(), "*/*");
  for (const auto& p : kRequestProperties) {
    if (std::string(p.Name) != "Accept") {
      EXPECT_EQ((h.*p.Get)(), "") << p.Name;
    }
  }
  EXPECT_EQ(h.ExtraFields().Count(), 0);
  EXPECT_EQ(h.UpdateLevel(), 0);
}

TEST(TkxHttpHeader, KnownFieldNames) {
  TkxHttpEntityHeader entity;
  EXPECT_EQ(
      entity.KnownFieldNames().CommaText(),
      "Cache-Control,Connection,Content-Encoding,Content-Language,Content-Length,Content-Type,"
      "Content-Version,Date,Expires,Last-Modified,Proxy-Connection,Transfer-Encoding");
  TkxHttpRequestHeader request;
  EXPECT_EQ(request.KnownFieldNames().Count(), 22);
  EXPECT_EQ(request.KnownFieldNames()[12], "Accept");
  EXPECT_EQ(request.KnownFieldNames()[21], "User-Agent");
  request.AddKnownField("user-agent");
  request.AddKnownField("SOAPAction");
  EXPECT_EQ(request.KnownFieldNames().Count(), 23);
}

TEST(TkxHttpHeader, SettersNotifyOnlyOnChange) {
  TCounted c;
  c.Header.SetHost("a");
  c.Header.SetHost("a");
  c.Header.SetHost("A");  // compared case-sensitively
  EXPECT_EQ(c.Changes, 2);

  c.Header.ExtraFields().Add("X-A: 1");
  EXPECT_EQ(c.Changes, 3);
  TStringList same;
  same.Add("X-A: 1");
  c.Header.SetExtraFields(same);
  EXPECT_EQ(c.Changes, 3);

  c.Header.BeginUpdate();
  c.Header.BeginUpdate();
  c.Header.SetDate("d");
  c.Header.SetExpires("e");
  c.Header.EndUpdate();
  EXPECT_EQ(c.Changes, 3);
  c.Header.EndUpdate();
  EXPECT_EQ(c.Changes, 4);
  c.Header.EndUpdate();  // at level 0: nothing
  EXPECT_EQ(c.Changes, 4);
  EXPECT_EQ(c.Header.UpdateLevel(), 0);
}

TEST(TkxHttpHeader, BoundarySurvivesAHandlerThatClearsIt) {
  TkxHttpRequestHeader h;
  int calls = 0;
  h.OnChange = [&](TkxHttpEntityHeader& Sender) {
    ++calls;
    static_cast<TkxHttpRequestHeader&>(Sender).SetBoundary("");
  };
  h.SetBoundary("B1");
  EXPECT_EQ(h.Boundary(), "B1");
  EXPECT_EQ(calls, 2);  // the handler's own change notifies once more
}

TEST(TkxHttpHeader, ClearFieldsResetsEverythingInOneNotification) {
  TCounted c;
  FillAll(c.Header, "v");
  c.Changes = 0;
  c.Header.ClearFields();
  EXPECT_EQ(c.Changes, 1);
  TkxHttpRequestHeader fresh;
  EXPECT_EQ(WriteObjectProperties(c.Header), WriteObjectProperties(fresh));
  EXPECT_EQ(c.Header.Accept(), "*/*");
  EXPECT_EQ(c.Header.ExtraFields().Count(), 0);
}

TEST(TkxHttpHeader, AssignCopiesWhatTheSourceHas) {
  TkxHttpRequestHeader source;
  FillAll(source, "s");

  TCounted full;
  full.Header.Assign(source);
  EXPECT_EQ(full.Changes, 1);
  EXPECT_EQ(WriteObjectProperties(full.Header), WriteObjectProperties(source));

  // From an entity header only the entity properties change.
  TkxHttpEntityHeader entity;
  entity.SetContentType("text/plain");
  TkxHttpRequestHeader target;
  FillAll(target, "t");
  target.Assign(entity);
  EXPECT_EQ(target.ContentType(), "text/plain");
  EXPECT_EQ(target.CharSet(), "");
  EXPECT_EQ(target.ExtraFields().Count(), 0);
  EXPECT_EQ(target.Host(), "tHost");

  // A request header into an entity header.
  TkxHttpEntityHeader plain;
  plain.Assign(source);
  EXPECT_EQ(plain.TransferEncoding(), "sTransferEncoding");
  EXPECT_EQ(plain.ExtraFields()[0], "X-s: 1");
}

TEST(TkxHttpHeader, AssignFromAnotherClassRaisesTheCopyErrorAndChangesNothing) {
  TCounted c;
  c.Header.SetHost("h");
  c.Changes = 0;
  TStringList other;
  try {
    c.Header.Assign(other);
    FAIL() << "no copy error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TStringList to a TkxHttpRequestHeader");
  }
  TkxHttpEntityHeader entity;
  EXPECT_THROW(entity.Assign(other), EConvertError);
  EXPECT_EQ(c.Header.Host(), "h");
  EXPECT_EQ(c.Changes, 0);
  EXPECT_EQ(c.Header.UpdateLevel(), 0);
}

TEST(TkxHttpHeader, ComposesContentTypeWithItsParameters) {
  TkxHttpEntityHeader entity;
  entity.SetContentType("text/xml");
  entity.SetCharSet("utf-8");
  EXPECT_EQ(Compose(entity), std::vector<std::string>({"Content-Type: text/xml; charset=utf-8"}));

  TkxHttpRequestHeader request;
  request.SetContentType("multipart/form-data");
  request.SetBoundary("B");
  request.SetCharSet("utf-8");
  EXPECT_EQ(Compose(request),
            std::vector<std::string>(
                {"Accept: */*", "Content-Type: multipart/form-data; boundary=B; charset=utf-8"}));

  // Parameters need a content type.
  TkxHttpEntityHeader bare;
  bare.SetBoundary("B");
  bare.SetCharSet("utf-8");
  EXPECT_TRUE(Compose(bare).empty());
}

TEST(TkxHttpHeader, ComposesFieldsInOrderAndParsesThemBack) {
  TkxHttpRequestHeader h;
  FillAll(h, "");
  h.SetContentLength("42");
  EXPECT_EQ(Compose(h), std::vector<std::string>({
                            "Accept: Accept",
                            "Accept-Charset: AcceptCharSet",
                            "Accept-Encoding: AcceptEncoding",
                            "Accept-Language: AcceptLanguage",
                            "Range: Range",
                            "Referer: Referer",
                            "Host: Host",
                            "User-Agent: UserAgent",
                            "Authorization: Authorization",
                            "Proxy-Authorization: ProxyAuthorization",
                            "Content-Encoding: ContentEncoding",
                            "Content-Language: ContentLanguage",
                            "Content-Length: 42",
                            "Content-Version: ContentVersion",
                            "Content-Type: ContentType; boundary=Boundary; charset=CharSet",
                            "Date: Date",
                            "Expires: Expires",
                            "Last-Modified: LastModified",
                            "Transfer-Encoding: TransferEncoding",
                            "Cache-Control: CacheControl",
                            "Connection: Connection",
                            "Proxy-Connection: ProxyConnection",
                            "X-: 1",
                        }));

  TStringList lines;
  TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  h.AssignFields(fields);
  TkxHttpRequestHeader parsed;
  fields.Parse(0, lines);
  parsed.ParseFields(fields);
  EXPECT_EQ(parsed.ExtraFields().Count(), 0);  // ParseFields leaves ExtraFields alone
  parsed.SetExtraFields(h.ExtraFields());
  EXPECT_EQ(WriteObjectProperties(parsed), WriteObjectProperties(h));
}

TEST(TkxHttpHeader, ParseFieldsEmptiesAbsentFieldsAndUnquotesParameters) {
  TStringList lines;
  for (const char* line :
       {"content-type: multipart/related; boundary=\"==b==\"; type=\"text/xml\"",
        "Host:  example.org ", "X-Other: kept out", "", "Accept: body, not header"}) {
    lines.Add(line);
  }
  TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  TkxHttpRequestHeader h;
  FillAll(h, "old");
  h.ParseFields(fields);
  EXPECT_EQ(h.ContentType(), "multipart/related");
  EXPECT_EQ(h.Boundary(), "==b==");
  EXPECT_EQ(h.CharSet(), "");
  EXPECT_EQ(h.Host(), "example.org");
  EXPECT_EQ(h.Accept(), "");
  EXPECT_EQ(h.Date(), "");
  EXPECT_EQ(h.ExtraFields()[0], "X-old: 1");
}

TEST(TkxHttpHeader, PersistsItsPropertiesAndReadsThemBack) {
  TkxHttpRequestHeader fresh;
  EXPECT_EQ(WriteObjectProperties(fresh), "");  // defaults are not stored

  TkxHttpRequestHeader h;
  FillAll(h, "p");
  h.SetAccept("");  // differs from its default, so it is stored
  h.ExtraFields().Add("X-Quote: it's \"quoted\"");
  const std::string text = WriteObjectProperties(h);
  EXPECT_NE(text.find("Boundary = 'pBoundary'"), std::string::npos) << text;
  EXPECT_LT(text.find("TransferEncoding"), text.find("ExtraFields"));
  EXPECT_LT(text.find("ExtraFields"), text.find("Accept ="));

  TCounted read;
  ReadObjectProperties(text, read.Header);
  EXPECT_EQ(WriteObjectProperties(read.Header), text);
  EXPECT_EQ(read.Header.Accept(), "");
  EXPECT_EQ(read.Header.ExtraFields().Count(), 2);
  EXPECT_GT(read.Changes, 0);

  TkxHttpRequestHeader wrong;
  EXPECT_THROW(ReadObjectProperties("Host = 5\n", wrong), EReadError);
  EXPECT_THROW(ReadObjectProperties("NoSuchProperty = 'x'\n", wrong), EReadError);
}

}  // namespace
}  // namespace kx
