// Basic and Digest values: the RFC 2617 example, md5-sess and no-qop responses checked against
// MD5 computed here with OpenSSL, the quality-of-protection pieces, and challenge lookup.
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
  std::string ha1 = Md5Hex(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life") + ":" + c.Nonce + ":" + c.CNonce);
  std::string ha2 = Md5Hex("GET:/dir/index.html");
  EXPECT_EQ(TkxHttpDigestAuthorization::ComputeResponse(c, "Mufasa", "Circle Of Life"),
            Md5Hex(ha1 + ":" + c.Nonce + ":00000001:0a4f113b:auth:" + ha2));

  TkxDigestChallenge plain = Rfc2617Challenge();
  plain.Qop.clear();
  plain.Response = TkxHttpDigestAuthorization::ComputeResponse(plain, "Mufasa", "Circle Of Life");
  EXPECT_EQ(plain.Response, Md5Hex(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life") + ":" + plain.Nonce + ":" + ha2));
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
  lines.Add("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebba9f171ec9c5e00c779\"");
  TkxHttpDigestAuthorization d;
  d.Authorize(ParseUrl("http://www.nowhere.org/dir/index.html"), "GET", "Mufasa", "Circle Of Life", lines, 0);
  const std::string& v = d.AuthorizationValue();
  EXPECT_EQ(v.rfind("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", qop=\"auth\", uri=\"/dir/index.html\"", 0), 0u) << v;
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

TEST(BasicAuthorization, Values) {
  TStringList lines;
  lines.Add("Digest realm=\"x\", nonce=\"basic-looking\"");  // mentions the word: also matches Basic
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
      {"http://h", "/"},
      {"http://h/a b?x=1#frag ment", "/a%20b?x=1#frag%20ment"},
      {"*", "*"},
      {"rel/path", "/rel/path"},
      {"mailto://h", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TkxHttpDigestAuthorization::RequestUri(ParseUrl(c.Url)), c.Uri) << c.Url;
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
