// The streaming verification against the DOM verification as its oracle: the same message
// verified both ways (StreamingVerifyThreshold 1 forces the stream, 0 the DOM) gives the same
// verdict, the same error (type, code, message, context) and the same state afterwards, over
// signed messages, the receiver's attack forms and a fixed-seed series of mutations.
#include "kxSoapTestSupport.h"

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapReplayCache.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <typeinfo>

namespace kx {
namespace {

using namespace soaptest;

// Everything a verification leaves to compare.
struct TOutcome {
  // The exception's type name, code, message and context are joined into one string, so a single
  // comparison covers the four. It stays empty when VerifyMessage returns normally, and the tests
  // read an empty string as accepted.
  std::string Error;  // type, code, message and context; empty on success
  // Two entries, in the order Run pushes them: the text from Describe, then the message as
  // PartText gives it.
  std::vector<std::string> State;
  // Left out of the equality check, because the two runs are meant to take different routes.
  // Compare checks it separately for each run.
  TkxVerifyMethod Method = vmNone;
};

// Flattens the message's state into one labelled text, so that a difference anywhere shows up in a
// plain string comparison and can be read in the failure output. Run calls it after a refused
// verification too, so it walks each list by its own count and expects none of them to be filled.
std::string Describe(const TkxSoapMessage& M) {
  std::string s;
  for (int i = 0; i < M.Signatures().Count(); ++i) {
    const TkxSoapSignatureInfo& info = *M.Signatures().Items(i);
    s += "sig " + info.ID() + ":";
    for (int r = 0; r < info.References().Count(); ++r)
      s +=
          " " + info.References().Items(r)->URI() + "=" + info.References().Items(r)->DigestValue();
    s += "\n";
  }
  for (int i = 0; i < M.SignerCertificates().Count(); ++i)
    s += "signer " + M.SignerCertificates().Items(i).Thumbprint() + "\n";
  // The groups are flattened: the text keeps the order of the paths but not the boundaries between
  // the inner lists.
  for (const auto& paths : M.SignedPaths())
    for (const std::string& p : paths) s += "path " + p + "\n";
  for (const TkxTrustResult& t : M.SignerTrust())
    s += "trust " + std::to_string(t.Trusted) + t.Reason + "\n";
  s += "ts " + M.Timestamp().ID() + " " + M.Timestamp().Created() + " " + M.Timestamp().Expires();
  s += " ut " + M.UsernameToken().UserName() + " " + M.UsernameToken().Nonce();
  s += " wsa " + std::to_string(M.Addressing().Count());
  return s;
}

// A token type made up for these tests. ReadFrom accepts this value only, and the test writes it
// into a message's Reference to steer that message to this class.
constexpr const char* TokenByIdType = "urn:kxtest:token-by-id";

// An application's key info that looks its token up by Id anywhere in the document, where the
// built-in ones read the Security header's tokens only.
class TkxTokenByIdKeyInfo : public TkxXmlKeyInfo {
 public:
  using TkxXmlKeyInfo::TkxXmlKeyInfo;

  // Returns true only once FData holds the token's text. A reference of another type, a refusal by
  // the base class or a failed lookup gives false rather than an exception.
  bool ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) override {
    const IXMLDOMNode reference =
        FindChildElement(FindChildElement(KeyInfo, "SecurityTokenReference"), "Reference");
    // The order matters: the null test guards the attribute read, and the base class is asked only
    // after the type has matched.
    if (!reference || GetAttributeValue(reference, "ValueType") != TokenByIdType ||
        !TkxXmlKeyInfo::ReadFrom(KeyInfo, Security))
      return false;
    try {
      // The search is given the KeyInfo node and not Security, so a token outside the Security
      // header can be found as well.
      FData = GetNodeText(FindElementById(KeyInfo, GetAttributeValue(reference, "URI"), Config()));
    } catch (const EkxSoapMessageError&) {
      return false;
    }
    FData = CrMarkersToCr(FData);
    return true;
  }
  // Builds a new certificate from FData on each call and hands it to the caller. The store is
  // ignored, since the token carries the whole certificate. ReadFrom or SetCertificate must have
  // filled FData before.
  std::unique_ptr<TkxCertificate> GetCertificate(const TkxCertificateStore*) override {
    return TkxCertificate::CreateFromBase64(FData);
  }
  void SetCertificate(const TkxCertificate& Certificate) override {
    FData = Certificate.GetEncodedBase64();
  }

 private:
  // The certificate as base64 text, written by ReadFrom or SetCertificate and decoded in
  // GetCertificate.
  std::string FData;
};

// Run verifies one text with one threshold, Compare runs it both ways and checks that the results
// agree, and Sign produces the messages to feed them.
class SoapVerifyStream : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
  }

  // Uses a fresh receiver each time, so nothing from one verification can reach the next. LoadText
  // stands outside the try: a malformed text has to load without an exception and be reported by
  // VerifyMessage, otherwise the test itself fails.
  TOutcome Run(const std::string& Text, int64_t Threshold) {
    TkxSoapMessage receiver;
    receiver.SetStreamingVerifyThreshold(Threshold);
    LoadText(receiver, Text);
    TOutcome outcome;
    try {
      receiver.VerifyMessage();
    } catch (const Exception& e) {
      // With the exception caught by reference, typeid names its dynamic type, so a different
      // derived class with the same code and message still counts as a difference.
      outcome.Error = std::string(typeid(e).name()) + " " + std::to_string(e.ErrorCode()) + " " +
                      e.Message() + " | " + e.Context();
    }
    // Taken after a failure as well as after a success, because a refused message must also look
    // the same whichever way it was verified.
    outcome.State.push_back(Describe(receiver));
    outcome.State.push_back(PartText(receiver));
    outcome.Method = receiver.LastVerifyMethod();
    return outcome;
  }

  // Verifies both ways and compares; returns the stream's outcome.
  TOutcome Compare(const std::string& Text, const std::string& Name) {
    SCOPED_TRACE(Name);
    const TOutcome dom = Run(Text, 0);
    const TOutcome stream = Run(Text, 1);
    EXPECT_EQ(dom.Method, vmDom);
    // Both vmStream and vmStreamFallback pass here. A test that needs one of them in particular
    // checks the Method of the returned outcome.
    EXPECT_NE(stream.Method, vmDom);
    EXPECT_EQ(stream.Error, dom.Error);
    EXPECT_EQ(stream.State, dom.State);
    return stream;
  }

  // Loads Source, adds one signature with a reference for each entry (such as "#B"), signs with
  // Signer and returns the signed text.
  std::string Sign(const std::string& Source, const std::vector<std::string>& References,
                   const std::function<void(TkxSoapMessage&)>& Setup = nullptr) {
    TkxSoapMessage m;
    LoadText(m, Source);
    TkxSoapSignatureInfo& info = *m.Signatures().Add();
    for (const std::string& r : References) info.References().AddReference(r);
    // Runs after the references exist and before signing. Setup can therefore reach them through
    // Signatures().Items(0), and its changes to transforms or digest methods become part of what
    // is signed.
    if (Setup) Setup(m);
    SupplySigner(m, Signer);
    m.SignMessage();
    return PartText(m);
  }

  // Owns the certificates. Signer points to the one chosen from it in SetUp, so the store has to
  // live as long as the fixture.
  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
};

// A Body that exercises the canonicalizer: namespaces declared, redeclared and undeclared,
// prefixed attributes, xml: attributes, comments, processing instructions, CDATA, character
// references, carriage-return references and markup-significant characters.
std::string RichEnvelope() {
  // The Ids Op, B and L1 are the targets of the references, and L1 lies inside B, so its content
  // is digested twice. At L1 the prefix m changes from urn:m to urn:m2. In "line&#13;\r\nend" the
  // parser turns the literal line break into a single line feed, while the character reference
  // survives as a real carriage return.
  return "<?xml version=\"1.0\"?>\n"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns=\"urn:outer\""
         " xmlns:u=\"urn:unused\" xml:lang=\"en\">\n"
         "<s:Header><h:Op xmlns:h=\"urn:h\" Id=\"Op\" h:kind=\"a&amp;b\">act</h:Op></s:Header>\n"
         "<s:Body Id=\"B\" xmlns:m=\"urn:m\">\n"
         "  <m:Order m:n=\"1\" b=\"2\" a=\"&quot;x&#9;y&#10;\" xml:space=\"preserve\">"
         "<!-- note --><?pi data?><Item xmlns=\"\">A &lt; B &amp; C &gt; D</Item>"
         "<m:Line Id=\"L1\" xmlns:m=\"urn:m2\"><![CDATA[<raw> & ]]>line&#13;\r\nend</m:Line>"
         "<deep xmlns=\"urn:d\"><deeper xmlns=\"urn:d\"><x:y xmlns:x=\"urn:x\" x:z=\"1\"/>"
         "</deeper></deep></m:Order>\n"
         "</s:Body>\n</s:Envelope>\n";
}

TEST_F(SoapVerifyStream, SignedMessagesVerifyAlikeBothWays) {
  const std::string rich = RichEnvelope();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sample", SignSample(*Signer)},
      {"sample with timestamp", SignSample(*Signer,
                                           [](TkxSoapMessage& M) {
                                             M.Timestamp().SetMode(tmAutoCreate);
                                             M.Timestamp().SetID("TS-1");
                                             // The timestamp gets its own reference, so it is
                                             // signed along with the sample's other parts.
                                             M.Signatures().Items(0)->References().AddReference(
                                                 "#TS-1");
                                           })},
      {"rich body, header and inner element", Sign(rich, {"#B", "#Op", "#L1"})},
      {"rich body with a prefix list", Sign(rich, {"#B", "#L1"},
                                            [](TkxSoapMessage& M) {
                                              // Exclusive canonicalization leaves out namespaces
                                              // that an element does not visibly use. The prefix
                                              // list forces them in: u is declared on the Envelope
                                              // and used nowhere, so only this list brings it into
                                              // the digested text.
                                              auto& refs = M.Signatures().Items(0)->References();
                                              for (int i = 0; i < refs.Count(); ++i)
                                                refs.Items(i)->Transforms().Items(0)->SetParameters(
                                                    "u #default m");
                                            })},
      {"sha256 digests", Sign(rich, {"#B", "#L1"},
                              [](TkxSoapMessage& M) {
                                auto& refs = M.Signatures().Items(0)->References();
                                for (int i = 0; i < refs.Count(); ++i)
                                  refs.Items(i)->SetDigestMethod(
                                      "http://www.w3.org/2001/04/xmlenc#sha256");
                              })},
  };
  for (const auto& [name, text] : cases) {
    const TOutcome outcome = Compare(text, name);
    EXPECT_EQ(outcome.Error, "") << name;
    // Without this check a fallback would go unnoticed: the DOM would then be compared with itself
    // and agree trivially.
    EXPECT_EQ(outcome.Method, vmStream) << name;
  }
}

TEST_F(SoapVerifyStream, AttacksAreRefusedAlikeBothWays) {
  const std::string text = SignSample(*Signer);
  // The replacements below search the text as signing writes it, which differs from RichEnvelope
  // in places: on m:Line the namespace declaration stands before the Id, and the carriage return
  // reads &#xD; instead of &#13;.
  const std::string rich = Sign(RichEnvelope(), {"#B", "#Op", "#L1"});
  // A second Body without an Id. Put in front of the signed one it leaves the signed element
  // untouched, so the digests still match and the refusal has to come from the message's
  // structure.
  const std::string forged = "<soap:Body><Transfer>all the money</Transfer></soap:Body>";
  const std::string bodyStart = "<soap:Body Id=\"MsgBody\">";
  // Some rows change signed content and so break a digest. Others leave the signed element intact
  // but move it, wrap it or duplicate its Id, and the rest break the parsing or the reference
  // itself.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"changed body text", ReplaceOnce(text, ">data<", ">date<")},
      {"changed header text", ReplaceOnce(text, "TestAction", "TestAktion")},
      {"comment in the body (not signed content)",
       ReplaceOnce(text, "<TestData>", "<!--x--><TestData>")},
      {"unsigned Body first", ReplaceOnce(text, bodyStart, forged + bodyStart)},
      {"wrapped in the Header", WrapBody(text, "Wrapper")},
      {"wrapped directly in the Header", WrapBody(text, "")},
      {"Id twice: decoy in the Header", AddHeaderElementWithId(text, "Id", "MsgBody")},
      {"Id twice: decoy in the Body",
       ReplaceOnce(text, "<TestData>", "<Decoy Id=\"MsgBody\"/><TestData>")},
      {"xml:id twice", ReplaceOnce(text, "<TestData>", "<Decoy xml:id=\"MsgBody\"/><TestData>")},
      {"trailing qualified element",
       ReplaceOnce(text, "</soap:Envelope>", "<x:T xmlns:x=\"urn:x\"/></soap:Envelope>")},
      {"trailing element named Body",
       ReplaceOnce(text, "</soap:Envelope>", "<x:Body xmlns:x=\"urn:x\"/></soap:Envelope>")},
      {"signed element moved after the Body",
       ReplaceOnce(ReplaceOnce(text, "</soap:Envelope>",
                               "<x:T xmlns:x=\"urn:x\"><Operation Id=\"MsgOperation\">TestAction"
                               "</Operation></x:T></soap:Envelope>"),
                   "<Operation Id=\"MsgOperation\">TestAction</Operation>", "")},
      {"Envelope inside the Body", ReplaceOnce(text, "<TestData>", "<soap:Envelope/><TestData>")},
      {"no Body", ReplaceOnce(ReplaceOnce(text, bodyStart, "<x:B xmlns:x=\"urn:x\">"),
                              "</soap:Body>", "</x:B>")},
      {"not well-formed in the Body", ReplaceOnce(text, "</TestData>", "</TestDat>")},
      {"DTD",
       ReplaceOnce(text, "<soap:Envelope", "<!DOCTYPE x [<!ENTITY e \"v\">]><soap:Envelope")},
      {"undefined entity", ReplaceOnce(text, ">data<", ">&e;<")},
      {"relative namespace in the Body",
       ReplaceOnce(text, "<TestData>", "<TestData xmlns:r=\"rel/ns\">")},
      {"Security inside the Body around a signed element",
       ReplaceOnce(ReplaceOnce(rich, "<m:Line xmlns:m=\"urn:m2\" Id=\"L1\"",
                               "<w:Security xmlns:w=\"" + std::string(kxns::WsseExtension) +
                                   "\"><m:Line xmlns:m=\"urn:m2\" Id=\"L1\""),
                   "end</m:Line>", "end</m:Line></w:Security>")},
      {"namespace of the signed element changed", ReplaceOnce(rich, "urn:m2", "urn:m3")},
      {"default namespace undeclared differently",
       ReplaceOnce(rich, "<Item xmlns=\"\">", "<Item>")},
      {"prefix renamed",
       ReplaceOnce(ReplaceOnce(rich, "<x:y xmlns:x=", "<q:y xmlns:q="), "x:z", "q:z")},
      {"carriage-return reference dropped", ReplaceOnce(rich, "line&#xD;", "line")},
      {"corrupted digest value", ReplaceOnce(text, "<ds:DigestValue>", "<ds:DigestValue>AA")},
      {"reference to a missing Id", ReplaceOnce(text, "URI=\"#MsgBody\"", "URI=\"#Nothing\"")},
      {"reference with blanks", ReplaceOnce(text, "URI=\"#MsgBody\"", "URI=\"# MsgBody\"")},
  };
  // Harmless for the signatures: the receiver accepts these.
  const std::vector<std::string> accepted = {"comment in the body (not signed content)",
                                             "trailing qualified element",
                                             "trailing element named Body"};
  for (const auto& [name, t] : cases) {
    const TOutcome outcome = Compare(t, name);
    // Rows are matched by name: renaming one of the accepted rows above without changing this list
    // would make the test expect a refusal.
    const bool refused = std::find(accepted.begin(), accepted.end(), name) == accepted.end();
    EXPECT_EQ(outcome.Error != "", refused) << name;
  }
}

TEST_F(SoapVerifyStream, TimestampAndTokenRulesAlikeBothWays) {
  // Fixed dates far in the past, with five minutes between creation and expiry, so the result does
  // not depend on when the test runs.
  const std::string expired = SignSample(*Signer, [](TkxSoapMessage& M) {
    M.Timestamp().SetID("TS-1");
    M.Timestamp().SetCreated("2001-01-01T00:00:00Z");
    M.Timestamp().SetExpires("2001-01-01T00:05:00Z");
  });
  // The same timestamp as in the signed sample, but with no reference to it. Only the strict
  // profile is applied to this message.
  const std::string unsignedStamp = SignSample(*Signer, [](TkxSoapMessage& M) {
    M.Timestamp().SetMode(tmAutoCreate);
    M.Timestamp().SetID("TS-1");
  });
  EXPECT_NE(Compare(expired, "expired timestamp").Error, "");
  // Returns the error's text on a refusal and the message's state on success, so a refusal on one
  // side and an acceptance on the other cannot compare equal.
  const auto strict = [&](const std::string& Text, int64_t Threshold) {
    TkxSoapMessage receiver;
    receiver.SetStreamingVerifyThreshold(Threshold);
    receiver.ApplyReceiverProfile(rpStrict);
    LoadText(receiver, Text);
    try {
      receiver.VerifyMessage();
    } catch (const Exception& e) {
      return std::to_string(e.ErrorCode()) + e.Message() + e.Context();
    }
    return Describe(receiver);
  };
  EXPECT_EQ(strict(unsignedStamp, 1), strict(unsignedStamp, 0));
  // Pins the refusal. Two acceptances would also satisfy the equality above.
  EXPECT_NE(strict(unsignedStamp, 1).find("-105"), std::string::npos);
}

// Mutations at random places of signed messages: bytes changed, dropped or doubled, markup
// inserted. Most break the digest or the text; whatever the DOM says, the stream says too.
TEST_F(SoapVerifyStream, MutatedMessagesVerifyAlikeBothWays) {
  const std::vector<std::string> bases = {SignSample(*Signer),
                                          Sign(RichEnvelope(), {"#B", "#Op", "#L1"})};
  // Two of the elements repeat an Id that one of the bases signs. The last entry declares a
  // namespace only where it lands inside a start tag; in element content it is plain text.
  const std::vector<std::string> inserts = {"<!--c-->",
                                            "<?p q?>",
                                            " ",
                                            "&amp;",
                                            "<e/>",
                                            "<e Id=\"B\"/>",
                                            "<e Id=\"MsgBody\"/>",
                                            "\r\n",
                                            "<![CDATA[x]]>",
                                            "xmlns:n=\"urn:n\" "};
  // The generator's sequence is fixed by the C++ standard, and the remainders below are used in
  // place of library distributions, whose results may differ between implementations. An added or
  // removed draw shifts every later mutation.
  std::mt19937 random(20240517);
  int streamed = 0;
  for (int i = 0; i < 240; ++i) {
    // A copy, so each round carries a single mutation. Even rounds take the sample and odd rounds
    // the rich envelope.
    std::string text = bases[i % bases.size()];
    const size_t at = random() % text.size();
    switch (random() % 4) {
      case 0:
        // Gives a printable ASCII character, from 32 up to 32 + 94 = 126. It may be the one
        // already there, which leaves the message valid.
        text[at] = static_cast<char>(' ' + random() % 95);
        break;
      case 1:
        text.erase(at, 1 + random() % 3);
        break;
      case 2:
        // Doubles one to eight bytes in place. Near the end of the text substr returns fewer, just
        // as erase above removes fewer.
        text.insert(at, text.substr(at, 1 + random() % 8));
        break;
      default:
        text.insert(at, inserts[random() % inserts.size()]);
    }
    streamed += Compare(text, "mutation " + std::to_string(i)).Method == vmStream;
  }
  // Most mutations leave a well-formed message that the stream judges itself.
  EXPECT_GT(streamed, 60);
}

// The stream keeps the tree up to the Body's start tag: a key info whose token stands after it,
// or whose token's Id something after it carries too, is left to the DOM, which looks in the
// whole document; a token in the tree is judged by the stream.
TEST_F(SoapVerifyStream, KeyInfoTokensOutsideTheTreeFallBackToTheDom) {
  // Tried after the built-in classes, and only for its own token type: once per process.
  static const bool registered = [] {
    TkxXmlKeyInfo::RegisterKeyInfo(KeyInfoClassOf<TkxTokenByIdKeyInfo>());
    return true;
  }();
  ASSERT_TRUE(registered);
  // Only the Header's element signed, so that the Body can take the token.
  const std::string text = Sign(RichEnvelope(), {"#Op"});
  // The search leaves out the closing bracket because attributes follow the name. The end position
  // is that of the closing tag, whose length is added when the token is cut out.
  const size_t start = text.find("<wsse:BinarySecurityToken");
  const size_t end = text.find("</wsse:BinarySecurityToken>");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  std::string token =
      text.substr(start, end - start + std::string("</wsse:BinarySecurityToken>").size());
  // The pattern :Id=" is five characters long, so idAt is the first character of the value. The
  // decoy below takes the text from there up to the next quote.
  const size_t idAt = token.find(":Id=\"") + 5;
  const std::string decoy = "<Decoy xmlns:u2=\"" + std::string(kxns::WsseUtility) + "\" u2:Id=\"" +
                            token.substr(idAt, token.find('"', idAt) - idAt) + "\"/>";
  // Has to come before token is rewritten below, since the replacement looks for the token exactly
  // as it stands in the message.
  const std::string withoutToken = ReplaceOnce(text, token, "");
  const size_t bodyAt = text.find("<s:Body");
  const std::string bodyStart = text.substr(bodyAt, text.find('>', bodyAt) + 1 - bodyAt);
  // Moved into the Body, the token leaves the scope of the Security header's declarations, so it
  // has to declare the prefixes wsse and wsu itself.
  token = ReplaceOnce(token, "<wsse:BinarySecurityToken",
                      "<wsse:BinarySecurityToken xmlns:wsse=\"" + std::string(kxns::WsseExtension) +
                          "\" xmlns:wsu=\"" + std::string(kxns::WsseUtility) + "\"");
  const std::string moved = ReplaceOnce(withoutToken, bodyStart, bodyStart + token);
  // The Reference stands in KeyInfo, which the signature value does not cover, so changing its
  // type keeps the signature valid.
  const auto byId = [](const std::string& T) {
    return ReplaceOnce(T, "<wsse:Reference ValueType=\"" + std::string(kxwss::X509v3) + "\"",
                       "<wsse:Reference ValueType=\"" + std::string(TokenByIdType) + "\"");
  };
  struct Row {
    const char* Name;
    std::string Text;
    bool Accepted;
    TkxVerifyMethod Method;
  };
  // The third row is refused because the built-in key info does not look in the Body, yet it still
  // counts as a fallback: the stream cannot tell alone that the token is nowhere to be found.
  const std::vector<Row> rows = {
      {"token in the Security header, found by Id", byId(text), true, vmStream},
      {"token in the Body, found by Id", byId(moved), true, vmStreamFallback},
      {"token in the Body, for the built-in key info", moved, false, vmStreamFallback},
      {"token Id carried in the Body too", ReplaceOnce(byId(text), bodyStart, bodyStart + decoy),
       true, vmStreamFallback},
  };
  for (const Row& row : rows) {
    const TOutcome outcome = Compare(row.Text, row.Name);
    EXPECT_EQ(outcome.Error == "", row.Accepted) << row.Name << ": " << outcome.Error;
    EXPECT_EQ(outcome.Method, row.Method) << row.Name;
  }
}

TEST_F(SoapVerifyStream, TheThresholdChoosesTheMethod) {
  const std::string text = SignSample(*Signer);
  TkxSoapMessage receiver;
  EXPECT_EQ(receiver.StreamingVerifyThreshold(), 4 * 1024 * 1024);
  LoadText(receiver, text);
  // Loading alone does not choose a method; the value is set by a verification.
  EXPECT_EQ(receiver.LastVerifyMethod(), vmNone);
  // Reuses one receiver and loads the text again before each verification, so the calls differ
  // only in the threshold.
  const auto method = [&](int64_t Threshold) {
    receiver.SetStreamingVerifyThreshold(Threshold);
    LoadText(receiver, text);
    receiver.VerifyMessage();
    return receiver.LastVerifyMethod();
  };
  EXPECT_EQ(method(static_cast<int64_t>(PartText(receiver).size())), vmDom);
  // A message is streamed only when it is larger than the threshold. For a message of 5000 bytes,
  // a threshold of 5000 gives the DOM and 4999 the stream.
  EXPECT_EQ(method(static_cast<int64_t>(PartText(receiver).size()) - 1), vmStream);
  // Zero turns streaming off. It is an exception to the size rule, by which any message would
  // exceed it.
  EXPECT_EQ(method(0), vmDom);
  EXPECT_EQ(method(1), vmStream);
  // Configuration, not content: loading a message keeps it.
  EXPECT_EQ(receiver.StreamingVerifyThreshold(), 1);
}

TEST_F(SoapVerifyStream, WhatTheStreamLacksFallsBackToTheDom) {
  const std::string text = SignSample(*Signer);
  // A Body reference with two transforms, and a parse error.
  const std::string c14n = "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>";
  // The doubled transform lies inside the signed part of the signature, so this message must be
  // refused as well as fall back.
  const std::string bare = ReplaceOnce(text, c14n, c14n + c14n);
  for (const std::string& t : {bare, ReplaceOnce(text, "</TestData>", "</TestDat>")}) {
    const TOutcome outcome = Compare(t, "fallback");
    EXPECT_EQ(outcome.Method, vmStreamFallback) << outcome.Error;
    EXPECT_NE(outcome.Error, "");
  }
}

// A setting of the stored form, written only when it differs from the default; loading or
// parsing a message keeps it.
TEST_F(SoapVerifyStream, TheThresholdIsStoredAndKeptByLoading) {
  TkxSoapMessage message;
  // Captures message by reference, so each call writes its current settings.
  const auto stored = [&] { return WriteObjectProperties(message); };
  EXPECT_EQ(stored().find("StreamingVerifyThreshold"), std::string::npos) << stored();
  // Zero differs from the default and must be written, or a stored choice of the DOM would be lost
  // on reading.
  for (const int64_t value : {int64_t{0}, int64_t{1000}}) {
    message.SetStreamingVerifyThreshold(value);
    const std::string text = stored();
    // The line break after the number pins the whole value: 1000 would otherwise also match 10000.
    EXPECT_NE(text.find("StreamingVerifyThreshold = " + std::to_string(value) + "\n"),
              std::string::npos)
        << text;
    TkxSoapMessage read;
    ReadObjectProperties(text, read);
    EXPECT_EQ(read.StreamingVerifyThreshold(), value);
  }
  // What counts is the value and not whether it was ever set: back at the default, the property
  // disappears from the stored form.
  message.SetStreamingVerifyThreshold(TkxSoapMessage::DefaultStreamingVerifyThreshold);
  EXPECT_EQ(stored().find("StreamingVerifyThreshold"), std::string::npos) << stored();

  const std::string text = SignSample(*Signer);
  TkxSoapMessage sender;
  LoadText(sender, text);
  TkxSoapMessage receiver;
  receiver.SetStreamingVerifyThreshold(1000);
  // The text must be larger than the threshold, otherwise the stream would not be chosen at the
  // end of the loop.
  ASSERT_GT(text.size(), 1000u);
  // The three loads act on the same receiver one after another, so the setting has to survive each
  // of them.
  const std::vector<std::pair<std::string, std::function<void()>>> loads = {
      {"LoadEnvelope", [&] { LoadText(receiver, text); }},
      {"LoadEnvelopeText", [&] { receiver.LoadEnvelopeText(text, "urn:action"); }},
      {"ParseRequest",
       [&] {
         TStringList header;
         // ComposeRequest also fills header, which ParseRequest needs together with the body, so
         // the two calls must come in this order.
         std::unique_ptr<TkxMultiStream> body = sender.ComposeRequest(header);
         receiver.ParseRequest(header, *body);
       }},
  };
  for (const auto& [name, load] : loads) {
    load();
    EXPECT_EQ(receiver.StreamingVerifyThreshold(), 1000) << name;
    EXPECT_NE(WriteObjectProperties(receiver).find("StreamingVerifyThreshold = 1000\n"),
              std::string::npos)
        << name;
    // Shows that the kept threshold still takes effect after the load and is not merely reported.
    receiver.VerifyMessage();
    EXPECT_EQ(receiver.LastVerifyMethod(), vmStream) << name;
  }
}

}  // namespace
}  // namespace kx
