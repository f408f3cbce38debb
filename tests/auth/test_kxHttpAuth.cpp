// Basic and Digest values: the RFC 2617 example, md5-sess and no-qop responses checked against
// MD5 computed here with OpenSSL, the quality-of-protection pieces, challenge lookup, and the
// reading of challenge parameters (quoted strings with backslash pairs, unterminated ones) with
// the escaped values written back.
#include <kxsoap/auth/kxHttpAuth.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace kx {
namespace {

std::string Md5Hex(const std::string& Text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(Text.data(), Text.size(), digest, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < n; ++i) {
    r += hex[digest[i] >> 4];
    r += hex[digest[i] & 15];
  }
  return r;
}

TkxDigestChallenge Rfc2617Challenge() {
  TkxDigestChallenge c;
  c.Realm = "testrealm@host.com";
  c.Nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  c.Opaque = "5ccc069c403ebba9f171ec9c5e00c779";
  c.Qop = "auth,auth-int";
  c.CNonce = "0a4f113b";
  c.NonceCount = 1;
  c.Method = "GET";
  c.Uri = "/dir/index.html";
  c.UserName = "Mufasa";
  return c;
}

TEST(DigestAuthorization, Rfc2617Example) {
  TkxDigestChallenge c = Rfc2617Challenge();
  c.Response = TkxHttpDigestAuthorization::ComputeResponse(c, "Mufasa", "Circle Of Life");
  EXPECT_EQ(c.Response, "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(c.Qop, "auth");
  EXPECT_EQ(TkxHttpDigestAuthorization::FormatDigestValue(c),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", qop=\"auth\", "
            "uri=\"/dir/index.html\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000001, "
            "cnonce=\"0a4f113b\", opaque=\"5ccc069c403ebba9f171ec9c5e00c779\", "
            "response=\"6629fae49393a05397450978507c4ef1\"");
}

TEST(DigestAuthorization, SessionAndNoQopAgainstIndependentMd5) {
  TkxDigestChallenge c = Rfc2617Challenge();
  c.Algorithm = "MD5-sess";
  std::string ha1 =
      Md5Hex(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life") + ":" + c.Nonce + ":" + c.CNonce);
  std::string ha2 = Md5Hex("GET:/dir/index.html");
  EXPECT_EQ(TkxHttpDigestAuthorization::ComputeResponse(c, "Mufasa", "Circle Of Life"),
            Md5Hex(ha1 + ":" + c.Nonce + ":00000001:0a4f113b:auth:" + ha2));

  TkxDigestChallenge plain = Rfc2617Challenge();
  plain.Qop.clear();
  plain.Response = TkxHttpDigestAuthorization::ComputeResponse(plain, "Mufasa", "Circle Of Life");
  EXPECT_EQ(plain.Response, Md5Hex(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life") + ":" +
                                   plain.Nonce + ":" + ha2));
  std::string value = TkxHttpDigestAuthorization::FormatDigestValue(plain);
  for (const char* absent : {"qop=", "algorithm=", "nc=", "cnonce="}) {
    EXPECT_EQ(value.find(absent), std::string::npos) << absent;
  }

  TkxDigestChallenge sha = Rfc2617Challenge();
  sha.Algorithm = "SHA-256";
  EXPECT_EQ(TkxHttpDigestAuthorization::ComputeResponse(sha, "Mufasa", "Circle Of Life"), "");
}

TEST(DigestAuthorization, QopPieces) {
  struct Case {
    const char* Received;
    const char* Sent;
  } cases[] = {
      {"auth,auth-int", "auth"},
      {"AUTH", "auth"},
      {"auth-int", "auth-int"},
      {"auth-int, auth", "auth-int, auth"},  // the second piece begins with a space
  };
  for (const auto& k : cases) {
    TkxDigestChallenge c = Rfc2617Challenge();
    c.Qop = k.Received;
    TkxHttpDigestAuthorization::ComputeResponse(c, "u", "p");
    EXPECT_EQ(c.Qop, k.Sent) << k.Received;
  }
}

TEST(DigestAuthorization, AuthorizeFromChallengeLines) {
  TStringList lines;
  lines.Add("Basic realm=\"other\"");
  lines.Add(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebba9f171ec9c5e00c779\"");
  TkxHttpDigestAuthorization d;
  d.Authorize(ParseUrl("http://www.nowhere.org/dir/index.html"), "GET", "Mufasa", "Circle Of Life",
              lines, 0);
  const std::string& v = d.AuthorizationValue();
  EXPECT_EQ(v.rfind("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", qop=\"auth\", "
                    "uri=\"/dir/index.html\"",
                    0),
            0u)
      << v;
  size_t cn = v.find("cnonce=\"ab");
  ASSERT_NE(cn, std::string::npos) << v;
  EXPECT_NE(v.find("nc=00000001"), std::string::npos);
  d.Authorize(ParseUrl("http://h/"), "GET", "", "pw", lines, 0);
  EXPECT_EQ(d.AuthorizationValue(), "");  // no user: no value
  TStringList none;
  none.Add("Bearer x");
  d.Authorize(ParseUrl("http://h/"), "GET", "u", "pw", none, 0);
  EXPECT_EQ(d.AuthorizationValue(), "");
}

// Opens the challenge reader to the tests.
struct ChallengeReader : TkxHttpDigestAuthorization {
  using TkxHttpDigestAuthorization::ParseChallenge;
};

TEST(DigestAuthorization, ChallengeParameters) {
  struct Case {
    const char* Line;
    const char* Realm;
    const char* Nonce;
    const char* Opaque;
    bool Stale;
  } cases[] = {
      {R"(Digest realm="a\"b", nonce="x\\y")", "a\"b", "x\\y", "", false},
      // Any octet after a backslash stands for itself, a space and obs-text included.
      {"Digest realm=\"\\a\\ b\\\xC3\xA9\", nonce=n1, opaque=\"\"", "a b\xC3\xA9", "n1", "", false},
      // Names and commas inside a quoted value are part of it.
      {R"(Digest realm="x, nonce=\"evil\"", nonce="good", opaque="o")", "x, nonce=\"evil\"", "good",
       "o", false},
      // Whole names only: "nonce" is not found inside "cnonce".
      {R"(Digest cnonce="c", nonce="n")", "", "n", "", false},
      {"Digest realm = \"spaced\" ,nonce=\ttok ,  stale=TRUE", "spaced", "tok", "", true},
      // The Digest challenge of a list, not the parameters of the one before it.
      {R"(Basic realm="basic", Digest realm="digest", nonce="n2", Basic realm="after")", "digest",
       "n2", "", false},
      // Text after the closing quote is dropped up to the next comma.
      {R"(Digest realm="r"junk, nonce="n3")", "r", "n3", "", false},
      // No Digest scheme word: the line's own parameters.
      {R"(realm="bare", nonce="n4")", "bare", "n4", "", false},
  };
  for (const auto& k : cases) {
    TkxDigestChallenge c;
    ChallengeReader::ParseChallenge(k.Line, c);
    EXPECT_EQ(c.Realm, k.Realm) << k.Line;
    EXPECT_EQ(c.Nonce, k.Nonce) << k.Line;
    EXPECT_EQ(c.Opaque, k.Opaque) << k.Line;
    EXPECT_EQ(c.Stale, k.Stale) << k.Line;
  }
  TkxDigestChallenge c;
  ChallengeReader::ParseChallenge(
      R"(Digest realm="r", algorithm=MD5-sess, qop="auth,auth-int", nc=0000001a)", c);
  EXPECT_EQ(c.Algorithm, "MD5-sess");
  EXPECT_EQ(c.Qop, "auth,auth-int");
  EXPECT_EQ(c.NonceCount, 26);
}

TEST(DigestAuthorization, UnterminatedQuotedStringIsAnError) {
  struct Case {
    const char* Line;
    const char* Parameter;
  } cases[] = {
      {R"(Digest realm="kx realm", nonce="abc)", "nonce"},
      {R"(Digest realm="escaped close\")", "realm"},
      {R"(Digest realm="backslash at the end\)", "realm"},
      {R"(Digest opaque=")", "opaque"},
  };
  for (const auto& k : cases) {
    TkxDigestChallenge c;
    try {
      ChallengeReader::ParseChallenge(k.Line, c);
      ADD_FAILURE() << "no error: " << k.Line;
    } catch (const EkxHttpAuthError& e) {
      EXPECT_EQ(e.ErrorCode(), -1) << k.Line;
      EXPECT_EQ(e.Message(), "Unterminated quoted string in Digest parameter \"" +
                                 std::string(k.Parameter) + "\"")
          << k.Line;
    }
  }
  // Authorize passes the error on and computes nothing.
  TStringList lines;
  lines.Add(R"(Digest realm="kx realm", nonce="abc)");
  TkxHttpDigestAuthorization d;
  EXPECT_THROW(d.Authorize(ParseUrl("http://h/"), "GET", "u", "p", lines, 0), EkxHttpAuthError);
  EXPECT_EQ(d.AuthorizationValue(), "");
}

TEST(DigestAuthorization, EscapedRealmAgainstIndependentMd5) {
  const std::string realm = R"(kx "q" realm\x)";
  const std::string nonce = R"(n"1)";
  TStringList lines;
  lines.Add(R"(Digest realm="kx \"q\" realm\\x", nonce="n\"1", qop="auth", opaque="o\\p")");
  TkxHttpDigestAuthorization d;
  d.Authorize(ParseUrl("http://h/dir/index.html"), "GET", "Mufasa", "Circle Of Life", lines, 0);
  const std::string& v = d.AuthorizationValue();
  // Quoted values go back escaped, as the server wrote them.
  EXPECT_NE(v.find(R"(realm="kx \"q\" realm\\x")"), std::string::npos) << v;
  EXPECT_NE(v.find(R"(nonce="n\"1")"), std::string::npos) << v;
  EXPECT_NE(v.find(R"(opaque="o\\p")"), std::string::npos) << v;

  // Read back, the value gives the unescaped parameters; the response is MD5 over those.
  TkxDigestChallenge sent;
  ChallengeReader::ParseChallenge(v, sent);
  EXPECT_EQ(sent.Realm, realm);
  EXPECT_EQ(sent.Nonce, nonce);
  EXPECT_EQ(sent.Opaque, "o\\p");
  EXPECT_EQ(sent.UserName, "Mufasa");
  ASSERT_FALSE(sent.CNonce.empty());
  const std::string ha1 = Md5Hex("Mufasa:" + realm + ":Circle Of Life");
  const std::string ha2 = Md5Hex("GET:/dir/index.html");
  EXPECT_EQ(sent.Response, Md5Hex(ha1 + ":" + nonce + ":00000001:" + sent.CNonce + ":auth:" + ha2));

  // A user name with a quote is escaped too.
  TkxDigestChallenge c = Rfc2617Challenge();
  c.UserName = "a\"b\\";
  c.Response = "r";
  EXPECT_NE(TkxHttpDigestAuthorization::FormatDigestValue(c).find(R"(username="a\"b\\")"),
            std::string::npos);
}

TEST(BasicAuthorization, Values) {
  TStringList lines;
  lines.Add(
      "Digest realm=\"x\", nonce=\"basic-looking\"");  // mentions the word: also matches Basic
  TkxHttpBasicAuthorization b;
  b.Authorize(ParseUrl("http://h/"), "GET", "Aladdin", "open sesame", lines, 0);
  EXPECT_EQ(b.AuthorizationValue(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_TRUE(b.NeedsNewConnection());
  b.Authorize(ParseUrl("http://h/"), "GET", "", "secret", lines, 0);
  EXPECT_EQ(b.AuthorizationValue(), "Basic c2VjcmV0");  // the password alone, no colon
  b.Authorize(ParseUrl("http://h/"), "GET", "", "", lines, 0);
  EXPECT_EQ(b.AuthorizationValue(), "");
  TStringList other;
  other.Add("Negotiate");
  b.Authorize(ParseUrl("http://h/"), "GET", "u", "p", other, 0);
  EXPECT_EQ(b.AuthorizationValue(), "");
}

TEST(DigestAuthorization, RequestUri) {
  struct Case {
    const char* Url;
    const char* Uri;
  } cases[] = {
      {"http://h", "/"},  {"http://h/a b?x=1#frag ment", "/a%20b?x=1#frag%20ment"},
      {"*", "*"},         {"rel/path", "/rel/path"},
      {"mailto://h", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TkxHttpDigestAuthorization::RequestUri(ParseUrl(c.Url)), c.Uri) << c.Url;
}

TEST(Authorizations, RegisteredOnceInOrder) {
  auto list = GetAuthorizations();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_NE(dynamic_cast<TkxHttpBasicAuthorization*>(list[0]), nullptr);
  EXPECT_NE(dynamic_cast<TkxHttpDigestAuthorization*>(list[1]), nullptr);
  EXPECT_EQ(GetAuthorizations().size(), 3u);
}

}  // namespace
}  // namespace kx
