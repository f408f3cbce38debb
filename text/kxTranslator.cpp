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
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>

namespace kx {

namespace {

// ---------------------------------------------------------------------------------------------
// The table of single-byte character sets.

// A byte map as runs of "XX:YY" (byte XX to YY), "XX-ZZ:YY" (XX to ZZ onto YY and on) and
// "XX-ZZ:?" (bytes whose character the other side lacks, written as '?' as text conversion writes
// them); bytes not listed map to themselves. The maps are what glibc's iconv gives for the two
// code pages of an entry, byte for byte.
void ApplyMap(uint8_t (&Map)[256], std::string_view Runs) {
  auto hex = [&](size_t At) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    return digit(Runs[At]) * 16 + digit(Runs[At + 1]);
  };
  for (size_t i = 0; i < Runs.size();) {
    const int first = hex(i);
    int last = first;
    i += 2;
    if (Runs[i] == '-') {
      last = hex(i + 1);
      i += 3;
    }
    ++i;  // ':'
    if (Runs[i] == '?') {
      for (int b = first; b <= last; ++b) Map[b] = '?';
      i += 1;
    } else {
      const int target = hex(i);
      for (int b = first; b <= last; ++b) Map[b] = static_cast<uint8_t>(target + (b - first));
      i += 2;
    }
    if (i < Runs.size()) ++i;  // ' '
  }
}

// ISO-8859-2 and Windows-1250: the same letters, a few of them elsewhere; ISO-8859-2's C1 controls
// have no place in Windows-1250 except where it leaves a byte undefined.
constexpr std::string_view Latin2ToWin1250 =
    "80:? 82:? 84-87:? 89-8F:? 91-97:? 99-9F:? A1:A5 A5:BC A6:8C A9:8A AB:8D AC:8F AE:8E B1:B9 "
    "B5:BE B6:9C B7:A1 B9:9A BB:9D BC:9F BE:9E";
constexpr std::string_view Win1250ToLatin2 =
    "80:? 82:? 84-87:? 89:? 8A:A9 8B:? 8C:A6 8D:AB 8E:AE 8F:AC 91-97:? 99:? 9A:B9 9B:? 9C:B6 "
    "9D:BB 9E:BE 9F:BC A1:B7 A5:A1 A6:? A9:? AB-AC:? AE:? B1:? B5-B7:? B9:B1 BB:? BC:A5 BE:B5";

// Code page 866 and Windows-1251: the Russian letters in other rows; the box-drawing characters
// of 866 have no Windows-1251 byte.
constexpr std::string_view Cp866ToWin1251 =
    "80-AF:C0 B0-DF:? E0-EF:F0 F0:A8 F1:B8 F2:AA F3:BA F4:AF F5:BF F6:A1 F7:A2 F8:B0 F9:? FA:B7 "
    "FB:? FC:B9 FD:A4 FE:? FF:A0";
constexpr std::string_view Win1251ToCp866 =
    "80-9F:? A0:FF A1:F6 A2:F7 A3:? A4:FD A5-A7:? A8:F0 A9:? AA:F2 AB-AE:? AF:F4 B0:F8 B1-B6:? "
    "B7:FA B8:F1 B9:FC BA:F3 BB-BE:? BF:F5 C0-EF:80 F0-FF:E0";

// ISO-8859-5 and Windows-1251: the Cyrillic letters in other rows; of the C1 controls only the
// one at Windows-1251's undefined byte has a place.
constexpr std::string_view Cyrillic5ToWin1251 =
    "80-97:? 99-9F:? A1:A8 A2:80 A3:81 A4:AA A5:BD A6:B2 A7:AF A8:A3 A9:8A AA:8C AB:8E AC:8D "
    "AE:A1 AF:8F B0-EF:C0 F0:B9 F1:B8 F2:90 F3:83 F4:BA F5:BE F6:B3 F7:BF F8:BC F9:9A FA:9C "
    "FB:9E FC:9D FD:A7 FE:A2 FF:9F";
constexpr std::string_view Win1251ToCyrillic5 =
    "80:A2 81:A3 82:? 83:F3 84-89:? 8A:A9 8B:? 8C:AA 8D:AC 8E:AB 8F:AF 90:F2 91-97:? 99:? 9A:F9 "
    "9B:? 9C:FA 9D:FC 9E:FB 9F:FF A1:AE A2:FE A3:A8 A4-A6:? A7:FD A8:A1 A9:? AA:A4 AB-AC:? AE:? "
    "AF:A7 B0-B1:? B2:A6 B3:F6 B4-B7:? B8:F1 B9:F0 BA:F4 BB:? BC:F8 BD:A5 BE:F5 BF:F7 C0-FF:B0";

// KOI8-R orders its letters by their Latin sound, lower case first; its box drawing has no
// Windows-1251 byte. KOI8-U places the Ukrainian letters on top of it.
constexpr std::string_view Koi8rToWin1251 =
    "80-99:? 9A:A0 9B:? 9C:B0 9D:? 9E:B7 9F-A2:? A3:B8 A4-B2:? B3:A8 B4-BE:? BF:A9 C0:FE C1:E0 "
    "C2:E1 C3:F6 C4:E4 C5:E5 C6:F4 C7:E3 C8:F5 C9-D0:E8 D1:FF D2-D5:F0 D6:E6 D7:E2 D8:FC D9:FB "
    "DA:E7 DB:F8 DC:FD DD:F9 DE:F7 DF:FA E0:DE E1:C0 E2:C1 E3:D6 E4:C4 E5:C5 E6:D4 E7:C3 E8:D5 "
    "E9-F0:C8 F1:DF F2-F5:D0 F6:C6 F7:C2 F8:DC F9:DB FA:C7 FB:D8 FC:DD FD:D9 FE:D7 FF:DA";
constexpr std::string_view Win1251ToKoi8r =
    "80-9F:? A0:9A A1-A7:? A8:B3 A9:BF AA-AF:? B0:9C B1-B6:? B7:9E B8:A3 B9-BF:? C0:E1 C1:E2 "
    "C2:F7 C3:E7 C4:E4 C5:E5 C6:F6 C7:FA C8-CF:E9 D0-D3:F2 D4:E6 D5:E8 D6:E3 D7:FE D8:FB D9:FD "
    "DA:FF DB:F9 DC:F8 DD:FC DE:E0 DF:F1 E0:C1 E1:C2 E2:D7 E3:C7 E4:C4 E5:C5 E6:D6 E7:DA "
    "E8-EF:C9 F0-F3:D2 F4:C6 F5:C8 F6:C3 F7:DE F8:DB F9:DD FA:DF FB:D9 FC:D8 FD:DC FE:C0 FF:D1";
constexpr std::string_view Koi8uToWin1251 = "A4:BA A6:B3 A7:BF AD:B4 B4:AA B6:B2 B7:AF BD:A5";
constexpr std::string_view Win1251ToKoi8u = "A5:BD AA:B4 AF:B7 B2:B6 B3:A6 B4:AD BA:A4 BF:A7";

// Code page 10007 (Mac Cyrillic) and Windows-1251.
constexpr std::string_view MacCyrillicToWin1251 =
    "80-9F:C0 A0:86 A1:B0 A2-A3:? A4:A7 A5:95 A6:B6 A7:B2 A8:AE AA:99 AB:80 AC:90 AD:? AE:81 "
    "AF:83 B0:? B2-B3:? B4:B3 B6:B4 B7:A3 B8:AA B9:BA BA:AF BB:BF BC:8A BD:9A BE:8C BF:9C C0:BC "
    "C1:BD C2:AC C3-C6:? C7:AB C8:BB C9:85 CA:A0 CB:8E CC:9E CD:8D CE:9D CF:BE D0:96 D1:97 "
    "D2:93 D3:94 D4:91 D5:92 D6:? D7:84 D8:A1 D9:A2 DA:8F DB:9F DC:B9 DD:A8 DE:B8 DF:FF FF:A4";
constexpr std::string_view Win1251ToMacCyrillic =
    "80:AB 81:AE 82:? 83:AF 84:D7 85:C9 86:A0 87-89:? 8A:BC 8B:? 8C:BE 8D:CD 8E:CB 8F:DA 90:AC "
    "91:D4 92:D5 93:D2 94:D3 95:A5 96:D0 97:D1 98:? 99:AA 9A:BD 9B:? 9C:BF 9D:CE 9E:CC 9F:DB "
    "A0:CA A1:D8 A2:D9 A3:B7 A4:FF A5-A6:? A7:A4 A8:DD AA:B8 AB:C7 AC:C2 AD:? AE:A8 AF:BA B0:A1 "
    "B2:A7 B3:B4 B4:B6 B6:A6 B7:? B8:DE B9:DC BA:B9 BB:C8 BC:C0 BD:C1 BE:CF BF:BB C0-DF:80 "
    "FF:DF";

// An entry: text converts through CodePage; the maps go between CodePage's bytes and those of
// NativeCodePage.
TkxCharSetEntry MakeEntry(const char* Name, int CodePage, int NativeCodePage,
                          std::initializer_list<std::string_view> ToNative,
                          std::initializer_list<std::string_view> FromNative) {
  TkxCharSetEntry e{Name, CodePage, NativeCodePage, {}, {}};
  for (int b = 0; b < 256; ++b) e.ToNative[b] = e.FromNative[b] = static_cast<uint8_t>(b);
  for (std::string_view runs : ToNative) ApplyMap(e.ToNative, runs);
  for (std::string_view runs : FromNative) ApplyMap(e.FromNative, runs);
  return e;
}

std::array<TkxCharSetEntry, 12> BuildTable() {
  return {
      MakeEntry("ISO-8859-1", 28591, 28591, {}, {}),
      MakeEntry("ISO-8859-2", 28592, 1250, {Latin2ToWin1250}, {Win1250ToLatin2}),
      MakeEntry("Windows-1250", 1250, 1250, {}, {}),
      MakeEntry("ibm866", 866, 1251, {Cp866ToWin1251}, {Win1251ToCp866}),
      MakeEntry("ISO-8859-5", 28595, 1251, {Cyrillic5ToWin1251}, {Win1251ToCyrillic5}),
      MakeEntry("koi8-r", 20866, 1251, {Koi8rToWin1251}, {Win1251ToKoi8r}),
      MakeEntry("koi8-u", 21866, 1251, {Koi8rToWin1251, Koi8uToWin1251},
                {Win1251ToKoi8r, Win1251ToKoi8u}),
      // The two recoding tables: KOI8-R bytes to Windows-1251 ones, and Windows-1251 to KOI8-R.
      MakeEntry("KOI8-WIN", 20866, 1251, {Koi8rToWin1251}, {Win1251ToKoi8r}),
      MakeEntry("WIN-KOI8", 1251, 20866, {Win1251ToKoi8r}, {Koi8rToWin1251}),
      MakeEntry("Windows-1251", 1251, 1251, {}, {}),
      MakeEntry("x-mac-cyrillic", 10007, 1251, {MacCyrillicToWin1251}, {Win1251ToMacCyrillic}),
      MakeEntry("Latin1", 28591, 28591, {}, {}),
  };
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
    return NativeToCodePage(Text, e->CodePage);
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
    return CodePageToNative(raw, e->CodePage);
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
