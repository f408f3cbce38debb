// Character-set translation: the table of single-byte character sets, UTF-8 / UTF-16 coding,
// code-page conversion through iconv, and the text / bytes / stream operations built on them.
#include <kxsoap/text/kxTranslator.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUtf8.h>
#include <kxsoap/text/kxTextErrors.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <string_view>

namespace kx {

namespace {

// ---------------------------------------------------------------------------------------------
// The table of single-byte character sets.

// "XX:YY XX:YY ..." pairs of a byte map, typed as they are published for each character set.
void ApplyPairs(uint8_t (&Map)[256], std::string_view Pairs) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  for (size_t i = 0; i + 4 < Pairs.size(); i += 6) {
    Map[hex(Pairs[i]) * 16 + hex(Pairs[i + 1])] =
        static_cast<uint8_t>(hex(Pairs[i + 3]) * 16 + hex(Pairs[i + 4]));
  }
}

void ApplyRange(uint8_t (&Map)[256], int First, int Last, int Delta) {
  for (int b = First; b <= Last; ++b) Map[b] = static_cast<uint8_t>(b + Delta);
}

// The letters of KOI8-R from 0xC0 to 0xDF (lower case; upper case from 0xE0 in the same order),
// as positions in the Russian alphabet, which Windows-1251 stores in order from 0xC0 (upper) and
// 0xE0 (lower).
constexpr uint8_t Koi8Order[32] = {30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
                                   15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};

void ApplyKoi8Letters(uint8_t (&Map)[256]) {
  for (int i = 0; i < 32; ++i) {
    Map[0xC0 + i] = static_cast<uint8_t>(0xE0 + Koi8Order[i]);
    Map[0xE0 + i] = static_cast<uint8_t>(0xC0 + Koi8Order[i]);
  }
}

constexpr std::string_view Koi8WinPairs =
    "9A:DA A1:E7 C0:D7 C1:DE C2:C0 C3:C6 C6:D2 C7:D6 C8:D3 C9:D5 CA:C8 CB:C9 CC:CA CD:CB CE:CC "
    "CF:CD D0:CE D2:CF D3:DF D4:D0 D5:D1 D6:D4 D7:C1 D8:DD D9:D8 DA:C3 DB:DC DC:D9 DD:DB DE:C2 "
    "DF:C7 E0:F7 E1:FE E2:E0 E3:E6 E6:F2 E7:F6 E8:F3 E9:F5 EA:E8 EB:E9 EC:EA ED:EB EE:EC EF:ED "
    "F0:EE F1:FA F2:EF F3:FF F4:F0 F5:F1 F6:F4 F7:E1 F8:FD F9:F8 FA:E3 FB:FC FC:F9 FD:FB FE:E2";

constexpr std::string_view WinKoi8Pairs =
    "95:FF C0:E1 C1:E2 C2:F7 C3:E7 C4:E4 C5:E5 C6:F6 C7:FA C9:EA CA:EB CB:EC CC:ED CD:EE CE:EF "
    "CF:F0 D0:F2 D1:F3 D2:F4 D3:F5 D4:E6 D5:E8 D6:E3 D7:FE D8:FB D9:FD DB:F9 DC:F8 DD:FC DE:E0 "
    "DF:F1 E0:C1 E1:C2 E2:D7 E3:C7 E4:C4 E5:C5 E6:D6 E7:FF E9:CA EA:CB EB:CC EC:CD ED:CE EE:CF "
    "EF:D0 F0:D2 F1:D3 F2:D4 F3:D5 F4:C6 F5:C8 F6:C3 F7:DE F8:DB F9:DD FA:DF FB:D9 FC:D8 FD:DC "
    "FE:C0 FF:D1";

// An entry whose FromNative inverts ToNative: every byte that ToNative moves is mapped back from
// its target (a later source wins when two share a target); other bytes map to themselves.
TkxCharSetEntry MakeEntry(const char* Name, int CodePage, void (*Fill)(uint8_t (&)[256])) {
  TkxCharSetEntry e{Name, CodePage, {}, {}};
  for (int b = 0; b < 256; ++b) e.ToNative[b] = e.FromNative[b] = static_cast<uint8_t>(b);
  if (Fill) Fill(e.ToNative);
  for (int b = 0; b < 256; ++b) {
    if (e.ToNative[b] != b) e.FromNative[e.ToNative[b]] = static_cast<uint8_t>(b);
  }
  return e;
}

std::array<TkxCharSetEntry, 12> BuildTable() {
  std::array<TkxCharSetEntry, 12> t{
      MakeEntry("ISO-8859-1", 28591, nullptr),
      MakeEntry("ISO-8859-2", 1250,
                [](uint8_t(&m)[256]) {
                  ApplyPairs(m, "A6:8C A9:8A AC:8F AE:8E B6:9C B7:A1 B9:9A BC:9F BE:9E");
                }),
      MakeEntry("Windows-1250", 1250, nullptr),
      MakeEntry("ibm866", 1251,
                [](uint8_t(&m)[256]) {
                  ApplyRange(m, 0x80, 0xAF, 0x40);
                  ApplyRange(m, 0xE0, 0xEF, 0x10);
                  ApplyPairs(m, "F0:A8 F1:A3");
                }),
      MakeEntry("ISO-8859-5", 1251, [](uint8_t(&m)[256]) { ApplyRange(m, 0x90, 0xEF, 0x10); }),
      MakeEntry("koi8-r", 1251,
                [](uint8_t(&m)[256]) {
                  ApplyKoi8Letters(m);
                  ApplyPairs(m, "A3:B8 B3:A8 B8:A3");
                }),
      MakeEntry("koi8-u", 1251,
                [](uint8_t(&m)[256]) {
                  ApplyKoi8Letters(m);
                  ApplyPairs(m, "A3:B8 A4:BA A6:B3 A7:BF AD:B4 B3:A8 B4:AA B6:B2 B7:AF BD:A5");
                }),
      MakeEntry("KOI8-WIN", 1251, [](uint8_t(&m)[256]) { ApplyPairs(m, Koi8WinPairs); }),
      MakeEntry("WIN-KOI8", 1251, [](uint8_t(&m)[256]) { ApplyPairs(m, WinKoi8Pairs); }),
      MakeEntry("Windows-1251", 1251, nullptr),
      MakeEntry("x-mac-cyrillic", 1251,
                [](uint8_t(&m)[256]) {
                  ApplyRange(m, 0x80, 0x9F, 0x40);
                  ApplyPairs(m, "DD:A8 DE:B8 DF:FF");
                }),
      MakeEntry("Latin1", 28591, nullptr),
  };
  t[3].FromNative[0xB3] = 0xF0;  // ibm866 also writes Windows-1251 0xB3 as its 0xF0
  return t;
}

const std::array<TkxCharSetEntry, 12>& Table() {
  static const std::array<TkxCharSetEntry, 12> table = BuildTable();
  return table;
}

std::string MapBytes(const uint8_t (&Map)[256], std::string_view Bytes) {
  std::string r(Bytes.size(), '\0');
  for (size_t i = 0; i < Bytes.size(); ++i)
    r[i] = static_cast<char>(Map[static_cast<uint8_t>(Bytes[i])]);
  return r;
}

// ---------------------------------------------------------------------------------------------
// UTF-8.

constexpr char16_t ReplacementChar = 0xFFFD;

std::string Utf16ToUtf8(std::u16string_view Text) { return utf8::FromUtf16(Text); }

// Each malformed or cut-off sequence gives one U+FFFD (its maximal subpart), and the byte that
// broke it starts over, as WHATWG and Unicode practice have it.
std::u16string Utf8ToUtf16(std::string_view Bytes) {
  std::u16string out;
  out.reserve(Bytes.size());
  const char* p = Bytes.data();
  const char* const end = p + Bytes.size();
  while (p < end) {
    const utf8::TSequence s = utf8::Decode(p, end);
    utf8::AppendUtf16(out, s.CodePoint);
    p += s.Length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Code pages through iconv.

bool IsUtf8CodePage(int CodePage) { return CodePage == CP_ACP || CodePage == CP_UTF8; }

std::string IconvName(int CodePage) {
  switch (CodePage) {
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 10007:
      return "MS-MAC-CYRILLIC";
    case 28603:
      return "ISO-8859-13";
    case 28605:
      return "ISO-8859-15";
    case 28606:
      return "ISO-8859-16";
    default:
      break;
  }
  if (CodePage >= 28591 && CodePage <= 28599) return "ISO-8859-" + std::to_string(CodePage - 28590);
  return "CP" + std::to_string(CodePage);
}

struct IconvCloser {
  void operator()(void* Handle) const { iconv_close(static_cast<iconv_t>(Handle)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// A conversion handle per thread, code page and direction; iconv handles carry state and must
// not be shared between threads.
iconv_t Converter(int CodePage, bool ToWide) {
  thread_local std::map<std::pair<int, bool>, IconvHandle> cache;
  auto& slot = cache[{CodePage, ToWide}];
  if (!slot) {
    std::string name = IconvName(CodePage);
    iconv_t h =
        ToWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    if (h == reinterpret_cast<iconv_t>(-1)) {
      cache.erase({CodePage, ToWide});
      Raise(text_err::CodePageNotSupported, static_cast<int64_t>(CodePage));
    }
    slot.reset(h);
  }
  iconv(static_cast<iconv_t>(slot.get()), nullptr, nullptr, nullptr, nullptr);  // initial state
  return static_cast<iconv_t>(slot.get());
}

// Runs one iconv step over In, appending to Out; returns false (with errno) when it stopped early.
bool IconvStep(iconv_t Handle, const char*& In, size_t& InLeft, std::string& Out) {
  char buffer[4096];
  while (InLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(Handle, const_cast<char**>(&In), &InLeft, &outPtr, &outLeft);
    int err = errno;
    Out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (err == E2BIG) continue;
      errno = err;
      return false;
    }
  }
  return true;
}

std::u16string LeBytesToUtf16(const std::string& Bytes) {
  std::u16string r(Bytes.size() / 2, u'\0');
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 * i]) |
                                 (static_cast<uint8_t>(Bytes[2 * i + 1]) << 8));
  }
  return r;
}

std::u16string CodePageToUtf16(std::string_view Text, int CodePage) {
  iconv_t h = Converter(CodePage, true);
  std::string wide;
  const char* in = Text.data();
  size_t left = Text.size();
  while (!IconvStep(h, in, left, wide)) {
    // An undefined byte: the Latin-1 control of the same value for 0x80-0x9F (as Windows does
    // for its single-byte pages), U+FFFD for anything else, including a cut-off sequence.
    uint8_t b = static_cast<uint8_t>(*in);
    char16_t c = (errno == EILSEQ && b >= 0x80 && b <= 0x9F) ? b : ReplacementChar;
    wide += static_cast<char>(c & 0xFF);
    wide += static_cast<char>(c >> 8);
    if (errno == EINVAL) break;
    ++in;
    --left;
    iconv(h, nullptr, nullptr, nullptr, nullptr);
  }
  return LeBytesToUtf16(wide);
}

bool IsCombiningMark(uint32_t C) {
  return (C >= 0x0300 && C <= 0x036F) || (C >= 0x1AB0 && C <= 0x1AFF) ||
         (C >= 0x1DC0 && C <= 0x1DFF) || (C >= 0x20D0 && C <= 0x20FF) ||
         (C >= 0xFE20 && C <= 0xFE2F);
}

std::string Utf16ToCodePage(std::u16string_view Text, int CodePage) {
  std::string le(Text.size() * 2, '\0');
  for (size_t i = 0; i < Text.size(); ++i) {
    le[2 * i] = static_cast<char>(Text[i] & 0xFF);
    le[2 * i + 1] = static_cast<char>(Text[i] >> 8);
  }
  iconv_t h = Converter(CodePage, false);
  std::string out;
  const char* in = le.data();
  size_t left = le.size();
  while (!IconvStep(h, in, left, out)) {
    size_t unit = (Text.size() * 2 - left) / 2;
    char16_t c = Text[unit];
    const size_t skip = 2 * utf8::DecodeUtf16(Text.data() + unit, Text.data() + Text.size()).Length;
    if (skip == 2 && c >= 0x80 && c <= 0x9F) {
      // The counterpart of the decoding rule: a Latin-1 control goes back to its byte where the
      // code page leaves that byte undefined.
      std::string byte(1, static_cast<char>(c));
      std::u16string back = CodePageToUtf16(byte, CodePage);
      out += (back.size() == 1 && back[0] == c) ? byte : std::string("?");
    } else if (!IsCombiningMark(c)) {
      out += '?';  // the default character
    }
    in += skip;
    left -= std::min(skip, left);
    iconv(h, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// UTF-8 as the decoder and encoder would give it back: well-formed text unchanged (without the
// round trip through UTF-16, which costs two passes and a buffer twice the size), anything else
// with each malformed sequence replaced by U+FFFD.
std::string NormalizedUtf8(std::string_view Bytes) {
  if (utf8::IsValid(Bytes)) return std::string(Bytes);
  return Utf16ToUtf8(Utf8ToUtf16(Bytes));
}

std::string_view UpToZero(std::string_view S) { return S.substr(0, S.find('\0')); }
std::u16string_view UpToZero(std::u16string_view S) { return S.substr(0, S.find(u'\0')); }

// Native text (UTF-8) in the code page of a table entry, and back.
std::string NativeToCodePage(const std::string& Text, int CodePage) {
  return Utf16ToCodePage(Utf8ToUtf16(UpToZero(Text)), CodePage);
}

std::string CodePageToNative(std::string_view Bytes, int CodePage) {
  return Utf16ToUtf8(UpToZero(CodePageToUtf16(Bytes, CodePage)));
}

std::string Convert(const std::string& Text, const std::string& CharSet) {
  if (TkxTranslator::IsUtf8(CharSet)) return NormalizedUtf8(UpToZero(Text));
  if (const TkxCharSetEntry* e = TkxTranslator::FindCharSet(CharSet)) {
    return MapBytes(e->FromNative, NativeToCodePage(Text, e->NativeCodePage));
  }
  return Text;
}

void MapStream(const std::string& CharSet, TStream& Source, TStream& Target, bool ToNative) {
  const TkxCharSetEntry* e = TkxTranslator::FindCharSet(CharSet);
  int64_t sourcePos = Source.Position();
  int64_t targetPos = Target.Position();
  Source.SetPosition(0);
  Target.SetPosition(0);
  auto write = [&](std::string_view chunk) {
    if (e) {
      std::string mapped = MapBytes(ToNative ? e->ToNative : e->FromNative, chunk);
      Target.WriteBuffer(mapped.data(), static_cast<int64_t>(mapped.size()));
    } else {
      Target.WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
    }
  };
  if (&Source == &Target) {
    // Mapping a stream onto itself: read it whole first, so that writing never runs ahead.
    std::string all(static_cast<size_t>(Source.Size()), '\0');
    Source.ReadBuffer(all.data(), static_cast<int64_t>(all.size()));
    Target.SetPosition(0);
    write(all);
  } else {
    char buffer[8192];
    for (int64_t n; (n = Source.Read(buffer, sizeof buffer)) > 0;)
      write(std::string_view(buffer, static_cast<size_t>(n)));
  }
  Source.SetPosition(sourcePos);
  Target.SetPosition(targetPos);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int TkxTranslator::CharSetCount() { return static_cast<int>(Table().size()); }

const TkxCharSetEntry& TkxTranslator::CharSetTable(int Index) {
  if (Index < 0 || Index >= CharSetCount()) {
    Raise(rtl_err::ListIndexError, static_cast<int64_t>(Index));
  }
  return Table()[static_cast<size_t>(Index)];
}

const TkxCharSetEntry* TkxTranslator::FindCharSet(const std::string& Name) {
  for (const auto& e : Table()) {
    if (SameText(e.Name, Name)) return &e;
  }
  return nullptr;
}

bool TkxTranslator::IsUtf8(const std::string& CharSet) { return SameText(CharSet, "utf-8"); }

size_t TkxTranslator::IncompleteUtf8Tail(const TkxByteArray& Bytes) {
  return utf8::IncompleteTail(
      std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

int64_t TkxTranslator::GetByteCount(const std::string& Text, const std::string& CharSet) {
  if (IsUtf8(CharSet)) {
    const std::string_view text = UpToZero(Text);
    if (utf8::IsValid(text)) return static_cast<int64_t>(text.size());
  }
  return static_cast<int64_t>(Convert(Text, CharSet).size());
}

TkxByteArray TkxTranslator::GetBytes(const std::string& Text, const std::string& CharSet) {
  if (IsUtf8(CharSet)) {
    const std::string_view text = UpToZero(Text);
    if (utf8::IsValid(text)) return TkxByteArray(text.begin(), text.end());
  }
  std::string bytes = Convert(Text, CharSet);
  return TkxByteArray(bytes.begin(), bytes.end());
}

TkxByteArray TkxTranslator::GetBytes(const std::string& Text) {
  return TkxByteArray(Text.begin(), Text.end());
}

std::string TkxTranslator::GetString(const TkxByteArray& Bytes, int64_t Index, int64_t Count,
                                     const std::string& CharSet) {
  int64_t size = static_cast<int64_t>(Bytes.size());
  if (Index < 0) Index = 0;
  if (Index >= size || Count <= 0) return std::string();
  return GetString(Bytes.data() + Index, std::min(Count, size - Index), CharSet);
}

std::string TkxTranslator::GetString(const TkxByteArray& Bytes, const std::string& CharSet) {
  return GetString(Bytes.data(), static_cast<int64_t>(Bytes.size()), CharSet);
}

std::string TkxTranslator::GetString(const void* Bytes, int64_t Count, const std::string& CharSet) {
  if (Count <= 0 || Bytes == nullptr) return std::string();
  std::string_view raw(static_cast<const char*>(Bytes), static_cast<size_t>(Count));
  raw = UpToZero(raw);
  if (IsUtf8(CharSet)) return NormalizedUtf8(raw);
  if (const TkxCharSetEntry* e = FindCharSet(CharSet)) {
    return CodePageToNative(MapBytes(e->ToNative, raw), e->NativeCodePage);
  }
  return std::string(raw);
}

std::string TkxTranslator::EncodeUtf8(const std::u16string& Text) { return Utf16ToUtf8(Text); }

TkxByteArray TkxTranslator::GetUtf8Bytes(const std::u16string& Text) {
  std::string bytes = Utf16ToUtf8(Text);
  return TkxByteArray(bytes.begin(), bytes.end());
}

std::u16string TkxTranslator::DecodeUtf8(const std::string& Bytes) { return Utf8ToUtf16(Bytes); }

std::u16string TkxTranslator::AnsiToWide(const std::string& Text, int CodePage) {
  std::string_view t = UpToZero(Text);
  if (IsUtf8CodePage(CodePage)) return Utf8ToUtf16(t);
  return std::u16string(UpToZero(CodePageToUtf16(t, CodePage)));
}

std::string TkxTranslator::WideToAnsi(const std::u16string& Text, int CodePage) {
  std::u16string_view t = UpToZero(Text);
  if (IsUtf8CodePage(CodePage)) return Utf16ToUtf8(t);
  return Utf16ToCodePage(t, CodePage);
}

void TkxTranslator::TranslateTo(const std::string& CharSet, TStream& Source, TStream& Target) {
  MapStream(CharSet, Source, Target, false);
}

void TkxTranslator::TranslateFrom(const std::string& CharSet, TStream& Source, TStream& Target) {
  MapStream(CharSet, Source, Target, true);
}

}  // namespace kx
