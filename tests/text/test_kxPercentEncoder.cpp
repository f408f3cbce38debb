// Tests of the percent encoder, the URL encoder and the urlencode/urldecode subcommands.
#include <kxsoap/text/kxPercentEncoder.h>

#include <kxsoap/text/kxUriUtils.h>

#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace kx {
namespace {

TkxByteArray Bytes(const std::string& S) { return TkxByteArray(S.begin(), S.end()); }
std::string Text(const TkxByteArray& B) { return std::string(B.begin(), B.end()); }

TEST(PercentEncoder, PlainEncoderLeavesEveryByte) {
  TkxPercentEncoder e;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(e.EncodeBytes(Bytes(all)), all);
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(e.IsUnsafe(static_cast<uint8_t>(b)));
}

TEST(PercentEncoder, UnsafeBytes) {
  TkxPercentEncoder e;
  e.SetUnsafeChars("&");
  // The listed characters, control bytes and bytes from 127 up.
  for (int b : std::initializer_list<int>{'&', 0, 31, 127, 200, 255})
    EXPECT_TRUE(e.IsUnsafe(static_cast<uint8_t>(b))) << b;
  for (int b : std::initializer_list<int>{' ', 'a', '%', '~', 126})
    EXPECT_FALSE(e.IsUnsafe(static_cast<uint8_t>(b))) << b;
  EXPECT_EQ(e.EncodeBytes(Bytes("a&b\n\xFF")), "a%26b%0A%FF");
  // Changing the characters drops the cached set.
  e.SetUnsafeChars("a");
  EXPECT_EQ(e.EncodeBytes(Bytes("a&b")), "%61&b");
  e.SetUnsafeChars("");
  EXPECT_EQ(e.EncodeBytes(Bytes("a&\n")), "a&\n");
}

TEST(PercentEncoder, KeepEscapes) {
  TkxPercentEncoder e;
  e.SetUnsafeChars("% ");
  struct Row {
    const char* Input;
    bool Keep;
    const char* Encoded;
  };
  constexpr Row rows[] = {
      {"a%20b", true, "a%20b"},   {"a%20b", false, "a%2520b"}, {"%2", true, "%252"},
      {"%", true, "%25"},         {"%zz", true, "%25zz"},      {"%4a%", true, "%4a%25"},
      {"x %41", true, "x%20%41"},
  };
  for (const Row& r : rows) {
    e.SetKeepEscapes(r.Keep);
    EXPECT_EQ(e.EncodeBytes(Bytes(r.Input)), r.Encoded) << r.Input;
  }
}

TEST(PercentEncoder, Decode) {
  TkxPercentEncoder e;
  const std::pair<const char*, std::string> rows[] = {
      {"%41%2", "A%2"},  // an escape cut off by the end stays as it is
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%4g1", "%4g1"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"%%41", "%%41"},  // the '%' that ends an escape is copied
      {"%00x", std::string("\0x", 2)},
      {"a+b", "a+b"},
      {"", ""},
  };
  for (const auto& [encoded, plain] : rows)
    EXPECT_EQ(Text(e.DecodeBytes(encoded)), plain) << encoded;
}

TEST(PercentEncoder, TextInCharSet) {
  TkxPercentEncoder e;
  e.SetUnsafeChars(" ");
  EXPECT_EQ(e.EncodeText("\xC3\xA9", "utf-8"), "%C3%A9");
  EXPECT_EQ(e.DecodeText("%C3%A9", "utf-8"), "\xC3\xA9");
  EXPECT_EQ(e.EncodeText("", "utf-8"), "");
  EXPECT_EQ(e.DecodeText("", "utf-8"), "");
}

TEST(PercentEncoder, RandomRoundTrips) {
  std::mt19937 rng(4);
  TkxPercentEncoder e;
  e.SetUnsafeChars("%");
  TkxUrlEncoder url;
  url.SetKeepEscapes(false);  // with kept escapes "%41" would come back as "A"
  for (int round = 0; round < 200; ++round) {
    TkxByteArray data(rng() % 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(e.DecodeBytes(e.EncodeBytes(data)), data);
    EXPECT_EQ(url.DecodeBytes(url.EncodeBytes(data)), data);
  }
}

TEST(UrlEncoder, Encode) {
  EXPECT_EQ(TkxUrlEncoder::UrlEncode("a b%20c<d", "utf-8"), "a%20b%20c%3Cd");
  EXPECT_EQ(TkxUrlEncoder::UrlEncode("\xC3\xA9", "utf-8"), "%C3%A9");
  EXPECT_EQ(TkxUrlEncoder::UrlEncode("x%4", "utf-8"), "x%254");
  EXPECT_EQ(TkxUrlEncoder::UrlEncode(" <>\"#%{}|\\^~[]`", ""),
            "%20%3C%3E%22%23%25%7B%7D%7C%5C%5E%7E%5B%5D%60");
  EXPECT_EQ(TkxUrlEncoder::UrlEncode("/path?q=1&r=2", "utf-8"), "/path?q=1&r=2");
  EXPECT_EQ(TkxUrlEncoder::UrlEncode("", "utf-8"), "");
  TkxUrlEncoder e;
  EXPECT_TRUE(e.KeepEscapes());
  EXPECT_EQ(e.DecodeText("a%20b", "utf-8"), "a b");
}

// ---- command-line tool

struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

TRun RunCli(const std::string& Args, const std::string& Input) {
  kxtest::TCommandResult r = kxtest::RunShell(kxtest::KxsoapTool() + " " + Args, {.Input = Input});
  return TRun{r.ExitCode, std::move(r.Output), std::move(r.Error)};
}

TEST(UrlEncoderCli, UrlEncodeAndDecode) {
  struct Row {
    const char* Args;
    std::string Input;
    std::string Output;
  };
  const Row rows[] = {
      {"urlencode", "a b%20c<d", "a%20b%20c%3Cd"},
      {"urlencode", "line\n", "line%0A"},  // bytes exact: the final line feed is data too
      {"urlencode --charset utf-8", "\xC3\xA9", "%C3%A9"},
      {"urldecode", "a%20b%2", "a b%2"},
      {"urldecode", "%FF%00z", std::string("\xFF\0z", 3)},
      {"urldecode --charset utf-8", "%C3%A9", "\xC3\xA9"},
      {"urlencode --form", "a b&c", "a+b%26c"},
      {"urldecode --form", "x%3Dy+z", "x=y z"},
      {"urlencode --form --charset utf-8", "\xC3\xA9 !", "%C3%A9+%21"},
  };
  for (const Row& r : rows) {
    const TRun run = RunCli(r.Args, r.Input);
    EXPECT_EQ(run.ExitCode, 0) << r.Args << ": " << run.Err;
    EXPECT_EQ(run.Out, r.Output) << r.Args << " " << r.Input;
  }
}

TEST(UrlEncoderCli, UsageAndHelp) {
  const TRun help = RunCli("urlencode --help", "");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("--form"), std::string::npos);
  EXPECT_NE(RunCli("urldecode --help", "").Out.find("--charset"), std::string::npos);
  EXPECT_EQ(RunCli("urlencode --bogus", "x").ExitCode, 2);
  EXPECT_EQ(RunCli("urldecode extra", "x").ExitCode, 2);
}

}  // namespace
}  // namespace kx
