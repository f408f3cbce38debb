// Character-set translation: native text (UTF-8) to and from the bytes of a named character set,
// UTF-8 / UTF-16 conversion, and code-page conversion.
#pragma once

#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <string>

namespace kx {

class TStream;

// Code pages are Windows code-page numbers: 65001 (and 0, the native page) for UTF-8, 28591-28606
// for ISO-8859, 20866 KOI8-R, 21866 KOI8-U, 10007 Mac Cyrillic, 20127 ASCII, and any other number
// iconv knows as CPnnn (1250-1258, 866, 874, 932, ...).
inline constexpr int CP_ACP = 0;  // the native code page, UTF-8 on this platform
inline constexpr int CP_UTF8 = 65001;

// One entry of the built-in table of single-byte character sets: text converts through the set's
// own CodePage; ToNative maps a byte of the set to the byte of NativeCodePage with the same
// character, FromNative the reverse, and either gives '?' where the other side lacks it.
struct TkxCharSetEntry {
  const char* Name;
  int CodePage;
  int NativeCodePage;
  uint8_t ToNative[256];
  uint8_t FromNative[256];
};

// Converts between native text and the bytes of a named character set: "utf-8" (any case), the
// twelve single-byte sets of CharSetTable, and any other name (including the empty one) with the
// bytes left unchanged. Stateless; safe from any thread. Nothing fails on content: malformed
// UTF-8 gives U+FFFD, characters a code page lacks become '?'.
class TkxTranslator {
 public:
  static int64_t GetByteCount(const std::string& Text, const std::string& CharSet);
  static TkxByteArray GetBytes(const std::string& Text, const std::string& CharSet);
  // The text's bytes unchanged.
  static TkxByteArray GetBytes(const std::string& Text);

  // Native text from Count bytes at Index (cut to the array; empty when Count <= 0). The bytes
  // end at the first zero byte.
  static std::string GetString(const TkxByteArray& Bytes, int64_t Index, int64_t Count,
                               const std::string& CharSet);
  static std::string GetString(const TkxByteArray& Bytes, const std::string& CharSet);
  static std::string GetString(const void* Bytes, int64_t Count, const std::string& CharSet);

  // UTF-16 to UTF-8: a surrogate pair becomes one four-byte sequence, a lone surrogate U+FFFD.
  static std::string EncodeUtf8(const std::u16string& Text);
  static TkxByteArray GetUtf8Bytes(const std::u16string& Text);
  // UTF-8 to UTF-16: four-byte sequences become surrogate pairs; a malformed or cut-off
  // sequence (also overlong forms, encoded surrogates, stray continuation bytes) becomes one
  // U+FFFD and decoding goes on with the byte that broke it.
  static std::u16string DecodeUtf8(const std::string& Bytes);

  // Between a code page's bytes and UTF-16, both stopping at the first zero character. Bytes a
  // code page leaves undefined decode to the Latin-1 control of the same value; characters it
  // lacks encode to '?', combining marks it lacks are dropped. An unknown code page raises
  // EConvertError.
  static std::u16string AnsiToWide(const std::string& Text, int CodePage = CP_ACP);
  static std::string WideToAnsi(const std::u16string& Text, int CodePage = CP_ACP);

  // Byte maps over whole streams, from position 0, both positions restored afterwards. Source
  // bytes of TranslateTo are in the entry's native code page; a name without an entry copies.
  static void TranslateTo(const std::string& CharSet, TStream& Source, TStream& Target);
  static void TranslateFrom(const std::string& CharSet, TStream& Source, TStream& Target);

  // The built-in table, in order, and the first entry whose name equals Name ignoring case.
  static int CharSetCount();
  static const TkxCharSetEntry& CharSetTable(int Index);
  static const TkxCharSetEntry* FindCharSet(const std::string& Name);
  static bool IsUtf8(const std::string& CharSet);
  // The number of bytes at the end of Bytes that begin a UTF-8 sequence without completing it
  // (0 to 3): what a reader of text in chunks holds back for the next chunk.
  static size_t IncompleteUtf8Tail(const TkxByteArray& Bytes);
};

}  // namespace kx
