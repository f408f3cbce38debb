// Tests of the content encoder: Base64, Quoted-Printable, UUEncode and copy, their line
// settings, error policy, progress, text forms, persistence and the encode/decode subcommands.
#include <kxsoap/text/kxEncoder.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/text/kxTranslator.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

struct TSettings {
  TkxEncodeMethod Method = cmBase64;
  int32_t CharsPerLine = 76;
  bool SuppressCrlf = false;
  int32_t BatchSize = 8192;
  TkxEncodeErrorProcessing Errors = epStop;
};

void Apply(TkxEncoder& E, const TSettings& S) {
  E.SetEncodeMethod(S.Method);
  E.SetCharsPerLine(S.CharsPerLine);
  E.SetSuppressCrlf(S.SuppressCrlf);
  E.SetBatchSize(S.BatchSize);
  E.SetErrorProcessing(S.Errors);
}

std::string Encode(const std::string& Input, const TSettings& S = {}) {
  TkxEncoder e;
  Apply(e, S);
  TStringStream source(Input);
  TStringStream dest;
  e.Encode(source, dest);
  return dest.DataString();
}

std::string Decode(const std::string& Input, const TSettings& S = {}) {
  TkxEncoder e;
  Apply(e, S);
  TStringStream source(Input);
  TStringStream dest;
  e.Decode(source, dest);
  return dest.DataString();
}

std::string RandomBytes(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(N, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = Text.find("\r\n", start)) != std::string::npos; start = p + 2) {
    lines.push_back(Text.substr(start, p - start));
  }
  lines.push_back(Text.substr(start));
  return lines;
}

// ---- line length

TEST(EncoderLineLength, EffectiveLengthPerMethod) {
  struct Row {
    TkxEncodeMethod Method;
    int32_t Requested;
    int64_t Effective;
  };
  constexpr Row rows[] = {
      {cmBase64, 0, 64},
      {cmBase64, 10, 64},
      {cmBase64, 63, 64},
      {cmBase64, 64, 64},
      {cmBase64, 76, 76},
      {cmBase64, 77, 80},
      {cmBase64, 79, 80},
      {cmBase64, 81, 80},
      {cmBase64, 82, 84},
      {cmBase64, 2147483647, 2147483648LL},
      {cmQuotedPrintable, 3, 4},
      {cmQuotedPrintable, 76, 76},
      {cmQuotedPrintable, 500, 132},
      {cmUUEncode, 2, 3},
      {cmUUEncode, 200, 132},
      {cmNone, 0, 76},
      {cmNone, -5, 76},
      {cm8Bit, 10, 10},
  };
  for (const Row& r : rows) {
    TkxEncoder e;
    e.SetEncodeMethod(r.Method);
    e.SetCharsPerLine(r.Requested);
    EXPECT_EQ(e.GetLineLength(), r.Effective) << "method " << r.Method << " chars " << r.Requested;
  }
}

// ---- Base64

TEST(EncoderBase64, Rfc4648Vectors) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(Encode(plain), encoded);
    EXPECT_EQ(Decode(encoded), plain);
  }
}

TEST(EncoderBase64, LineBreaks) {
  // 57 bytes fill one 76-character line exactly, with no break after it.
  EXPECT_EQ(Encode(std::string(57, 'x')).size(), 76u);
  EXPECT_EQ(Encode(std::string(57, 'x')).find('\r'), std::string::npos);
  const auto lines58 = Lines(Encode(std::string(58, 'x')));
  ASSERT_EQ(lines58.size(), 2u);
  EXPECT_EQ(lines58[0].size(), 76u);
  EXPECT_EQ(lines58[1], "eA==");

  struct Row {
    int32_t CharsPerLine;
    bool Suppress;
    size_t LineChars;
  };
  constexpr Row rows[] = {{10, false, 64}, {0, false, 64}, {77, false, 80}, {76, true, 0}};
  const std::string data = RandomBytes(1000, 1);
  for (const Row& r : rows) {
    const auto lines = Lines(Encode(data, {cmBase64, r.CharsPerLine, r.Suppress}));
    if (r.Suppress) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].size(), 1336u);
      continue;
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), r.LineChars);
    EXPECT_LE(lines.back().size(), r.LineChars);
    EXPECT_TRUE(Decode(Encode(data, {cmBase64, r.CharsPerLine})) == data);
  }
}

TEST(EncoderBase64, DecodeSkipsBreaksBlanksAndPadding) {
  const std::pair<const char*, const char*> rows[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {" Zm 9v\nYm\rFy ", "foobar"},
      {"Zm=9v=Ym==Fy", "foobar"},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Z", ""},
      {"====\r\n", ""},
  };
  for (const auto& [encoded, plain] : rows) EXPECT_EQ(Decode(encoded), plain) << encoded;
}

TEST(EncoderBase64, InvalidCharacterStopsOrRaises) {
  // Each invalid twin: what epContinue keeps (what precedes the character), and that epStop raises.
  const std::pair<const char*, const char*> rows[] = {
      {"Zm9v\tYmFy", "foo"},  // a tab is not one of the skipped characters
      {"Zm9vY!mFy", "foo"},   // the byte half-built from "Y" is dropped
      {"Zm9v-_", "foo"},      // the URL-safe alphabet is not accepted
      {"\x80Zm9v", ""},
  };
  for (const auto& [encoded, kept] : rows) {
    EXPECT_EQ(Decode(encoded, {cmBase64, 76, false, 8192, epContinue}), kept) << encoded;
    try {
      Decode(encoded);
      ADD_FAILURE() << "no error for " << encoded;
    } catch (const EkxEncoderError& e) {
      EXPECT_EQ(e.Message(), "Wrong symbols in source stream.");
      EXPECT_EQ(e.ErrorCode(), -2);
    }
  }
}

TEST(EncoderBase64, BatchesKeepTheGroupState) {
  const std::string data = RandomBytes(5000, 2);
  const std::string multi = Encode(data);
  for (int32_t batch : {1, 2, 3, 5, 7, 77, 4096, 0, -1}) {
    EXPECT_TRUE(Decode(multi, {cmBase64, 76, false, batch}) == data) << "batch " << batch;
  }
  // Under epContinue the batches before the bad one are kept, and the part of its own batch
  // that precedes it.
  std::string broken = multi;
  broken[3001] = '*';
  const std::string kept = Decode(broken, {cmBase64, 76, false, 1000, epContinue});
  EXPECT_EQ(kept, Decode(multi.substr(0, 3001)));
}

// ---- Quoted-Printable

TEST(EncoderQuotedPrintable, Encode) {
  const std::pair<std::string, std::string> rows[] = {
      {"a=b", "a=3Db"},
      {"\n", "=0A"},
      {"x\r\ny", "x\r\ny"},
      {"\xE9", "=E9"},
      {"\r", "=0D"},
      {"\rX", "=0DX"},
      {"\r\r\n", "=0D\r\n"},
      {"a\tb \x7F", "a=09b =7F"},
      {std::string(1, '\0'), "=00"},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(Encode(plain, {cmQuotedPrintable}), encoded);
    EXPECT_EQ(Decode(encoded, {cmQuotedPrintable}), plain);
  }
}

TEST(EncoderQuotedPrintable, SoftBreaks) {
  // A line takes characters while it holds at most 70, so it ends with at most 73 and "=".
  EXPECT_EQ(Encode(std::string(100, 'a'), {cmQuotedPrintable}),
            std::string(71, 'a') + "=\r\n" + std::string(29, 'a'));
  EXPECT_EQ(Encode(std::string(70, 'a') + "\xFF" + "b", {cmQuotedPrintable}),
            std::string(70, 'a') + "=FF=\r\nb");
  EXPECT_EQ(Encode(std::string(100, 'a'), {cmQuotedPrintable, 76, true}), std::string(100, 'a'));
  // The shortest lines still take one character each.
  EXPECT_EQ(Encode("abc", {cmQuotedPrintable, 4}), "a=\r\nb=\r\nc");
  EXPECT_EQ(Encode("a=", {cmQuotedPrintable, 5}), "a=\r\n=3D");
}

// What two decoders outside the library make of Encoded: Perl's MIME::QuotedPrint and Python's
// quopri in its own line-by-line decoder (the C helper it prefers keeps trailing blanks). Both
// drop the blanks that end an encoded line, as RFC 2045 asks, and give hard breaks as LF.
std::string PeerDecode(const char* Peer, const std::string& Encoded) {
  const std::vector<std::string> argv =
      std::string(Peer) == "perl"
          ? std::vector<std::string>{"perl", "-MMIME::QuotedPrint", "-0777", "-ne",
                                     "binmode STDOUT; print decode_qp($_)"}
          : std::vector<std::string>{"python3", "-c",
                                     "import sys, quopri; quopri.a2b_qp = None; "
                                     "sys.stdout.buffer.write("
                                     "quopri.decodestring(sys.stdin.buffer.read()))"};
  kxtest::TCommandResult r = kxtest::RunProgram(argv, {.Input = Encoded});
  EXPECT_EQ(r.ExitCode, 0) << Peer << ": " << r.Error;
  return r.Output;
}

std::string WithLf(std::string Text) {
  for (size_t p; (p = Text.find("\r\n")) != std::string::npos;) Text.replace(p, 2, "\n");
  return Text;
}

// A blank or tab that would end an encoded line is escaped, so that decoders, which drop such
// white space as transport padding, keep it.
TEST(EncoderQuotedPrintable, WhiteSpaceAtLineEndsIsEscaped) {
  const std::string a70(70, 'a'), a71(71, 'a');
  const struct {
    const char* Label;
    std::string Plain, Encoded;
  } rows[] = {
      {"blank before CR LF", "a \r\nb", "a=20\r\nb"},
      {"tab before CR LF", "a\t\r\nb", "a=09\r\nb"},
      {"blank at the end", "a ", "a=20"},
      {"tab at the end", "a\t", "a=09"},
      {"only the last of a run", "a   \r\nb  ", "a  =20\r\nb =20"},
      {"blank lines", " \r\n\t\r\n ", "=20\r\n=09\r\n=20"},
      {"blank inside a line stays", "a b", "a b"},
      // A bare LF or CR is escaped itself, so the blank before it ends no line.
      {"blank before a bare LF", "a \nb", "a =0Ab"},
      {"blank before a lone CR", "a \rb", "a =0Db"},
      {"blank before a final CR", "a \r", "a =0D"},
      // A soft break ends its line with "=", which follows the blank.
      {"blank before a soft break", a70 + " b", a70 + " =\r\nb"},
      {"blank after a soft break, at the end", a71 + " ", a71 + "=\r\n=20"},
      {"escaped blank ends a line of 70", std::string(67, 'a') + " \r\nb",
       std::string(67, 'a') + "=20\r\nb"},
      // A line past 70 characters takes a soft break even right before a hard one.
      {"escaped blank past the limit", a70 + " \r\nb", a70 + "=20=\r\n\r\nb"},
      {"blank at the end of a full line", a71 + " \r\n", a71 + "=\r\n=20\r\n"},
  };
  for (const auto& r : rows) {
    const std::string encoded = Encode(r.Plain, {cmQuotedPrintable});
    EXPECT_EQ(encoded, r.Encoded) << r.Label;
    EXPECT_EQ(Decode(encoded, {cmQuotedPrintable}), r.Plain) << r.Label;
    for (const char* peer : {"perl", "python3"}) {
      EXPECT_EQ(PeerDecode(peer, encoded), WithLf(r.Plain)) << r.Label << " through " << peer;
    }
  }
  // Without soft breaks the hard line ends and the end are still guarded.
  EXPECT_EQ(Encode(a71 + " \r\n ", {cmQuotedPrintable, 76, true}), a71 + "=20\r\n=20");
}

// Text made mostly of blanks, tabs and line breaks: no encoded line ends in white space or runs
// past 76 characters, and the text comes back through our decoder and Perl's.
TEST(EncoderQuotedPrintable, BlankHeavyTextKeepsEveryLineClean) {
  std::mt19937 rng(2045);
  const char alphabet[] = {' ', ' ', ' ', '\t', 'x', '=', '\n'};
  for (int round = 0; round < 200; ++round) {
    std::string plain;
    for (unsigned n = rng() % 300; n > 0; --n) {
      if (rng() % 8 == 0) {
        plain += "\r\n";
      } else {
        plain += alphabet[rng() % sizeof alphabet];
      }
    }
    const std::string encoded = Encode(plain, {cmQuotedPrintable});
    for (const std::string& line : Lines(encoded)) {
      EXPECT_LE(line.size(), 76u) << round;
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << round;
    }
    ASSERT_EQ(Decode(encoded, {cmQuotedPrintable}), plain) << round;
    if (round % 20 == 0) {
      EXPECT_EQ(PeerDecode("perl", encoded), WithLf(plain)) << round;
    }
  }
}

TEST(EncoderQuotedPrintable, Decode) {
  const std::pair<std::string, std::string> rows[] = {
      {"abc=\r\ndef", "abcdef"},
      {"=41", "A"},
      {"=4a", "J"},
      {"=ZZ", "=ZZ"},
      {"=4Z", "=Z"},
      {"==41", "==41"},
      {"a\nb", "a\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"abc=", "abc"},
      {"=\r\n\r\nx", "\r\nx"},
      {"soft=\nbreak", "softbreak"},
      // An escape cut by a line break is dropped whole; the next escape is read afresh.
      {"=4\r\n=41", "A"},
  };
  for (const auto& [encoded, plain] : rows) {
    EXPECT_EQ(Decode(encoded, {cmQuotedPrintable}), plain) << encoded;
  }
}

// ---- UUEncode

TEST(EncoderUU, Encode) {
  EXPECT_EQ(Encode("Cat", {cmUUEncode}), "#0V%T\r\n`\r\n");
  EXPECT_EQ(Encode("Cat", {cmUUEncode, 76, true}), "#0V%T");
  const std::string full = Encode(std::string(57, 'x'), {cmUUEncode});
  const auto lines = Lines(full);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 77u);
  EXPECT_EQ(lines[0][0], 'Y');  // 57 + 32
  EXPECT_EQ(lines[1], "`");
  EXPECT_EQ(lines[2], "`");
  EXPECT_EQ(lines[3], "");
  // Lines never hold more bytes than one length character can count.
  for (const auto& line : Lines(Encode(RandomBytes(500, 3), {cmUUEncode, 132}))) {
    EXPECT_LE(line.size(), 85u);
  }
}

TEST(EncoderUU, Decode) {
  const std::pair<std::string, std::string> rows[] = {
      {"#0V%T\r\n`\r\n", "Cat"},
      {"begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
      {"#0V%T\n`\n#0V%T\n", "Cat"},  // the first zero-length line ends the data
      {"#0V%T \r\n", "Cat"},         // characters beyond the count are ignored
      {"#0V%T", "Cat"},              // the last line needs no line end
      {"\r\n\r\n#0V%T", "Cat"},      // blank lines convert nothing
      {"#0V%\r\n", "Ca@"},           // a missing character counts as zero
      {std::string("#\r\n"), std::string(3, '\0')},
      {"` trailing", ""},
      {"  #0V%T", ""},  // a blank as length character ends the data too
      // "begin" is skipped on the first line only; "x" announces 24 bytes it does not carry.
      {"x\r\nbegin 644 cat\r\n", std::string(24, '\0') + "\x14r"},
  };
  for (const auto& [encoded, plain] : rows) {
    EXPECT_EQ(Decode(encoded, {cmUUEncode}), plain) << encoded;
  }
}

// ---- every method

TEST(EncoderAllMethods, RandomRoundTrips) {
  const TSettings settings[] = {
      {cmBase64},
      {cmBase64, 76, true},
      {cmBase64, 100},
      {cmBase64, 76, false, 3},
      {cmQuotedPrintable},
      {cmQuotedPrintable, 4},
      {cmQuotedPrintable, 76, true},
      {cmUUEncode},
      {cmUUEncode, 3},
      {cmUUEncode, 132},
      {cmNone},
      {cm8Bit},
  };
  uint32_t seed = 10;
  for (const TSettings& s : settings) {
    for (size_t n : {1, 2, 3, 4, 56, 57, 58, 63, 64, 200, 1001, 70000}) {
      if (s.Method == cmUUEncode && s.SuppressCrlf && n > 63) continue;
      const std::string data = RandomBytes(n, ++seed);
      EXPECT_TRUE(Decode(Encode(data, s), s) == data)
          << "method " << s.Method << " chars " << s.CharsPerLine << " size " << n;
    }
  }
  EXPECT_EQ(Decode(Encode(RandomBytes(60, 5), {cmUUEncode, 76, true}), {cmUUEncode}),
            RandomBytes(60, 5));
}

TEST(EncoderAllMethods, EmptySourceAndUnsupportedMethod) {
  for (int m = 0; m <= 5; ++m) {
    TkxEncoder e;
    e.SetEncodeMethod(static_cast<TkxEncodeMethod>(m));
    int reports = 0;
    e.OnProgress = [&](TComponent*, int64_t, int64_t) { ++reports; };
    TStringStream source("abc");
    source.SetPosition(3);  // nothing left to read
    TStringStream dest;
    e.Encode(source, dest);
    e.Decode(source, dest);
    EXPECT_EQ(dest.DataString(), "");
    EXPECT_EQ(reports, 0);
  }
  TkxEncoder e;
  e.SetEncodeMethod(static_cast<TkxEncodeMethod>(5));
  TStringStream source("abc");
  TStringStream dest;
  for (bool encode : {true, false}) {
    try {
      encode ? e.Encode(source, dest) : e.Decode(source, dest);
      ADD_FAILURE() << "no error";
    } catch (const EkxEncoderError& err) {
      EXPECT_EQ(err.Message(), "Unsupported format.");
      EXPECT_EQ(err.ErrorCode(), -1);
    }
  }
}

TEST(EncoderAllMethods, StreamsAreReadAndWrittenAtTheirPositions) {
  TkxEncoder e;
  TStringStream source("xxfoobar");
  source.SetPosition(2);
  TStringStream dest("head:");
  dest.Seek(0, TSeekOrigin::soEnd);
  e.Encode(source, dest);
  EXPECT_EQ(dest.DataString(), "head:Zm9vYmFy");
}

// A stream over a string that hands out at most a few bytes per read: no memory to look into.
class TTrickleStream : public TStream {
 public:
  explicit TTrickleStream(std::string Data) : FInner(std::move(Data)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    return FInner.Read(Buffer, std::min<int64_t>(Count, 5));
  }
  int64_t Write(const void* Buffer, int64_t Count) override { return FInner.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FInner.Seek(Offset, Origin); }
  const std::string& DataString() const { return FInner.DataString(); }

 private:
  TStringStream FInner;
};

TEST(EncoderAllMethods, AnyStreamKind) {
  const std::string data = RandomBytes(3000, 9);
  for (TkxEncodeMethod m : {cmBase64, cmQuotedPrintable, cmUUEncode, cmNone}) {
    const std::string encoded = Encode(data, {m});
    TkxEncoder e;
    e.SetEncodeMethod(m);
    TTrickleStream source(data), dest("");
    e.Encode(source, dest);
    EXPECT_TRUE(dest.DataString() == encoded) << "method " << m;
    TTrickleStream back(encoded);
    TMemoryStream plain;
    e.Decode(back, plain);
    EXPECT_TRUE(plain.ToString() == data) << "method " << m;
    EXPECT_EQ(back.Position(), back.Size());
  }
}

TEST(EncoderAllMethods, PipesAreReadToTheirEnd) {
  // A source without a size (a pipe) is encoded and decoded whole, as the same bytes in memory.
  const std::string data = RandomBytes(150000, 5);
  for (TkxEncodeMethod m : {cmBase64, cmQuotedPrintable, cmUUEncode, cmNone}) {
    SCOPED_TRACE(m);
    const std::string encoded = Encode(data, {m});
    TkxEncoder e;
    e.SetEncodeMethod(m);
    const kxtest::TPipeFile plainPipe(data);
    TFileStream plainSource(plainPipe.Path(), fmOpenRead);
    TMemoryStream encodedOut;
    e.Encode(plainSource, encodedOut);
    EXPECT_TRUE(encodedOut.ToString() == encoded);
    const kxtest::TPipeFile encodedPipe(encoded);
    TFileStream encodedSource(encodedPipe.Path(), fmOpenRead);
    TMemoryStream plainOut;
    e.Decode(encodedSource, plainOut);
    EXPECT_TRUE(plainOut.ToString() == data);
  }
}

TEST(EncoderAllMethods, DestinationKeepsWhatFollowsAndLosesNothingOnError) {
  TkxEncoder e;
  TMemoryStream dest;
  dest.WriteString("0123456789");
  dest.SetPosition(2);
  TStringStream source("foo");
  e.Encode(source, dest);
  EXPECT_EQ(dest.ToString(), "01Zm9v6789");
  EXPECT_EQ(dest.Position(), 6);
  EXPECT_EQ(source.Position(), 3);
  TMemoryStream middle;
  middle.WriteString("01234567890123456789");
  middle.SetPosition(2);
  TStringStream encoded("Zm9vYmFyYmF6cXV4");
  e.Decode(encoded, middle);
  EXPECT_EQ(middle.ToString(), "01foobarbazqux456789");

  // An invalid character in the fourth batch: the memory stream holds the first three batches'
  // bytes, and nothing of the room made for the rest.
  const std::string data = RandomBytes(3000, 11);
  std::string text = Encode(data, {cmBase64, 76, true});
  text[3050] = '!';
  e.SetBatchSize(1000);
  TStringStream bad(text);
  TMemoryStream out;
  EXPECT_THROW(e.Decode(bad, out), EkxEncoderError);
  EXPECT_TRUE(out.ToString() == data.substr(0, 2250)) << out.Size();

  // Encoding a memory stream into itself appends the encoding.
  TMemoryStream same;
  same.WriteString("foo");
  same.SetPosition(0);
  TkxEncoder().Encode(same, same);
  EXPECT_EQ(same.ToString(), "fooZm9v");
}

TEST(EncoderAllMethods, Progress) {
  auto record = [](TkxEncoder& e) {
    auto reports = std::make_shared<std::vector<std::pair<int64_t, int64_t>>>();
    e.OnProgress = [&e, reports](TComponent* Sender, int64_t Done, int64_t Total) {
      EXPECT_EQ(Sender, &e);
      reports->push_back({Done, Total});
    };
    return reports;
  };
  {
    TkxEncoder e;
    auto reports = record(e);
    e.EncodeString(std::string(57, 'x'));
    EXPECT_EQ(*reports, (std::vector<std::pair<int64_t, int64_t>>{{0, 57}, {57, 57}}));
  }
  {
    // Long output: about a thousand reports rising from half of the input towards all of it.
    TkxEncoder e;
    auto reports = record(e);
    e.EncodeString(std::string(30000, 'x'));
    ASSERT_GT(reports->size(), 900u);
    ASSERT_LT(reports->size(), 1100u);
    EXPECT_EQ(reports->front(), std::make_pair(int64_t{0}, int64_t{30000}));
    EXPECT_EQ(reports->back(), std::make_pair(int64_t{30000}, int64_t{30000}));
    EXPECT_EQ((*reports)[1].first, 15016);  // half + half * 1 / 1000 + 1
    for (size_t i = 1; i < reports->size(); ++i) {
      EXPECT_LE((*reports)[i - 1].first, (*reports)[i].first);
    }
  }
  {
    // Decoding reports after every batch.
    TkxEncoder e;
    e.SetBatchSize(100);
    auto reports = record(e);
    e.DecodeToBytes(std::string(250, 'A'));
    EXPECT_EQ(*reports, (std::vector<std::pair<int64_t, int64_t>>{
                            {0, 250}, {100, 250}, {200, 250}, {250, 250}}));
  }
}

// ---- text and byte forms

TEST(EncoderForms, TextAndBytes) {
  EXPECT_EQ(TkxEncoder::EncodeTextWithMethod("", cmBase64), "");
  EXPECT_EQ(TkxEncoder::EncodeTextWithMethod("Hello", cmBase64), "SGVsbG8=");
  EXPECT_EQ(TkxEncoder::EncodeTextWithMethod("a=b", cmQuotedPrintable), "a=3Db");

  const TkxByteArray hundred(100, 0xAB);
  EXPECT_NE(TkxEncoder::EncodeBytesWithMethod(hundred, cmBase64).find("\r\n"), std::string::npos);
  EXPECT_EQ(TkxEncoder::EncodeBytesSingleLine(hundred, cmBase64).find("\r\n"), std::string::npos);
  EXPECT_EQ(TkxEncoder::EncodeTextSingleLine(std::string(100, 'x'), cmBase64).size(), 136u);

  TkxEncoder e;
  const TkxByteArray bytes = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(e.EncodeBytes(bytes, 3, 10), "ZGVm");  // the count is cut to the array
  EXPECT_EQ(e.EncodeBytes(bytes, 6, 1), "");
  EXPECT_EQ(e.EncodeBytes(bytes, -1, 3), "");
  EXPECT_EQ(e.EncodeBytes(bytes, 0, 0), "");
  EXPECT_EQ(e.EncodeBytes(TkxByteArray{}), "");

  EXPECT_EQ(TkxEncoder::DecodeTextToBytes("Zm9v\r\nYmFy", cmBase64),
            (TkxByteArray{'f', 'o', 'o', 'b', 'a', 'r'}));
  EXPECT_EQ(TkxEncoder::DecodeTextToBytes("", cmBase64), TkxByteArray{});
  TStringStream out;
  TkxEncoder::DecodeTextToStream("=41=42", out, cmQuotedPrintable);
  EXPECT_EQ(out.DataString(), "AB");
  EXPECT_THROW(TkxEncoder::DecodeTextToBytes("Zm9v!", cmBase64), EkxEncoderError);

  TStringStream source("foo");
  EXPECT_EQ(TkxEncoder::EncodeStreamWithMethod(source, cmUUEncode), "#9F]O\r\n`\r\n");
}

TEST(EncoderForms, CharSetConvertsTheText) {
  TkxEncoder e;
  e.SetCharSet("utf-8");
  EXPECT_EQ(e.EncodeString("\xC3\xA9"), "w6k=");  // é, two bytes in UTF-8
  EXPECT_EQ(e.DecodeToBytes("w6k="), (TkxByteArray{0xC3, 0xA9}));
  e.SetCharSet("ISO-8859-1");
  EXPECT_EQ(e.EncodeString("abc"), "YWJj");
}

// ---- persistence

TEST(EncoderPersistence, PropertiesRoundTrip) {
  TkxEncoder e;
  EXPECT_EQ(WriteObjectProperties(e), "");  // defaults are not stored
  e.SetEncodeMethod(cmUUEncode);
  e.SetCharsPerLine(60);
  e.SetSuppressCrlf(true);
  e.SetBatchSize(100);
  e.SetAllowESC(true);
  e.SetCharSet("koi8-r");
  e.SetErrorProcessing(epContinue);
  const std::string text = WriteObjectProperties(e);
  EXPECT_NE(text.find("EncodeMethod = cmUUEncode"), std::string::npos) << text;

  TkxEncoder back;
  ReadObjectProperties(text, back);
  EXPECT_EQ(back.EncodeMethod(), cmUUEncode);
  EXPECT_EQ(back.CharsPerLine(), 60);
  EXPECT_TRUE(back.SuppressCrlf());
  EXPECT_EQ(back.BatchSize(), 100);
  EXPECT_TRUE(back.AllowESC());
  EXPECT_EQ(back.CharSet(), "koi8-r");
  EXPECT_EQ(back.ErrorProcessing(), epContinue);

  EXPECT_THROW(ReadObjectProperties("CharsPerLine = 99999999999", back), EReadError);
  EXPECT_THROW(ReadObjectProperties("EncodeMethod = cmBogus", back), EReadError);
}

// ---- command-line tool

struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

// Runs a program with its arguments and Input on standard input.
TRun RunArgv(const std::vector<std::string>& Argv, const std::string& Input) {
  kxtest::TCommandResult r = kxtest::RunProgram(Argv, {.Input = Input});
  return TRun{r.ExitCode, std::move(r.Output), std::move(r.Error)};
}

TRun RunCli(const std::string& Args, const std::string& Input) {
  kxtest::TCommandResult r = kxtest::RunShell(kxtest::KxsoapTool() + " " + Args, {.Input = Input});
  return TRun{r.ExitCode, std::move(r.Output), std::move(r.Error)};
}

TEST(EncoderCli, EncodeAndDecodeBytesExactly) {
  const std::string data = RandomBytes(3000, 7);
  for (const char* method : {"base64", "qp", "uu", "none"}) {
    const TRun encoded = RunCli(std::string("encode --method ") + method, data);
    ASSERT_EQ(encoded.ExitCode, 0) << encoded.Err;
    const TRun decoded = RunCli(std::string("decode --method ") + method, encoded.Out);
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err;
    EXPECT_TRUE(decoded.Out == data) << method << ": " << decoded.Out.size() << " bytes back";
  }
  EXPECT_EQ(RunCli("encode --method uu --single-line", "Cat").Out, "#0V%T");
  EXPECT_EQ(Lines(RunCli("encode --chars-per-line 64", data).Out)[0].size(), 64u);
  EXPECT_EQ(RunCli("encode --charset utf-8", "\xC3\xA9").Out, "w6k=");
  EXPECT_EQ(RunCli("decode --method qp --charset utf-8", "=C3=A9").Out, "\xC3\xA9");
}

TEST(EncoderCli, Base64AgreesWithOpenSsl) {
  const std::string data = RandomBytes(2000, 8);
  const TRun ours = RunCli("encode --single-line", data);
  const TRun peer = RunArgv({"openssl", "base64", "-A"}, data);
  ASSERT_EQ(peer.ExitCode, 0) << peer.Err;
  EXPECT_TRUE(ours.Out == peer.Out) << ours.Out.size() << " against " << peer.Out.size();
  // openssl wraps at 64 characters with LF; our decoder takes that as it stands.
  const TRun wrapped = RunArgv({"openssl", "base64"}, data);
  EXPECT_TRUE(RunCli("decode", wrapped.Out).Out == data);
}

TEST(EncoderCli, InvalidBase64) {
  const TRun stop = RunCli("decode --method base64", "Zm9v!YmFy");
  EXPECT_NE(stop.ExitCode, 0);
  EXPECT_EQ(stop.Err, "Wrong symbols in source stream.\n");
  const TRun go = RunCli("decode --method base64 --continue-on-error", "Zm9v!YmFy");
  EXPECT_EQ(go.ExitCode, 0);
  EXPECT_EQ(go.Out, "foo");
}

TEST(EncoderCli, UsageAndHelp) {
  const TRun help = RunCli("encode --help", "");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("--single-line"), std::string::npos);
  EXPECT_NE(RunCli("decode --help", "").Out.find("--continue-on-error"), std::string::npos);
  EXPECT_EQ(RunCli("encode --method rot13", "x").ExitCode, 2);
  EXPECT_EQ(RunCli("encode --chars-per-line many", "x").ExitCode, 2);
  EXPECT_EQ(RunCli("decode --bogus", "x").ExitCode, 2);
}

}  // namespace
}  // namespace kx
