// UTF-8 coding: decoding one sequence, encoding one code point, UTF-16 code units, checking a
// whole buffer (and finding where it first goes wrong) and finding a sequence cut off at the end
// of a chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::utf8 {

// What a malformed sequence or a lone surrogate decodes to.
inline constexpr char32_t ReplacementChar = 0xFFFD;

// One sequence read by Decode: the code point and the bytes it takes.
struct TSequence {
  char32_t CodePoint;
  std::uint8_t Length;
  bool Valid;
};

// Decodes the sequence at P (P < End). Well-formed means: no overlong form, no encoded surrogate,
// nothing above U+10FFFF. A malformed or cut-off sequence gives U+FFFD with Valid false, and
// Length is its maximal subpart (the bytes that could still have begun a well-formed sequence,
// at least one), so that the byte that broke it starts the next one. A caller that replaces
// each byte of a malformed sequence on its own advances by one instead.
constexpr TSequence Decode(const char* P, const char* End) noexcept;

// Writes the UTF-8 form of CodePoint to Out (room for four bytes) and returns its length. A
// surrogate code point or a value above U+10FFFF, which no well-formed UTF-8 carries, is
// written as U+FFFD.
constexpr std::size_t Encode(char32_t CodePoint, char* Out) noexcept;
// Like Encode, but a surrogate code point gets the three-byte form of its value as it is (not
// well-formed UTF-8), for text formats that take numeric character codes literally.
constexpr std::size_t EncodeCodePoint(char32_t CodePoint, char* Out) noexcept;
// Appends Encode's bytes to Out.
inline void Append(std::string& Out, char32_t CodePoint);

// One character of UTF-16 text at P (P < End): a surrogate pair gives its code point (Length 2),
// a lone surrogate U+FFFD (Length 1).
struct TUtf16Sequence {
  char32_t CodePoint;
  std::uint8_t Length;
};
constexpr TUtf16Sequence DecodeUtf16(const char16_t* P, const char16_t* End) noexcept;
// Appends CodePoint (a Unicode scalar value) as one or two UTF-16 code units.
inline void AppendUtf16(std::u16string& Out, char32_t CodePoint);
// UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
inline std::string FromUtf16(std::u16string_view Text);

// True when all of Bytes is well-formed UTF-8 (as Decode reads it; NUL bytes included).
bool IsValid(std::string_view Bytes) noexcept;
// The offset of the first byte of the first malformed or cut-off sequence in Bytes (where
// decoding would put the first U+FFFD), or std::string_view::npos when all of Bytes is
// well-formed. NUL bytes are well-formed.
std::size_t FirstInvalid(std::string_view Bytes) noexcept;

// The number of bytes at the end of Bytes (0 to 3) that a lead byte of a multi-byte sequence
// (C0..F7) and the continuation bytes after it take when they are fewer than the lead announces:
// what a reader of text in chunks holds back for the next chunk. F8..FF lead nothing and are
// never held back; only the byte structure counts (whether the sequence can still be
// well-formed is the decoder's business once the next chunk has come).
std::size_t IncompleteTail(std::string_view Bytes) noexcept;

// ---- inline definitions: the decoder and encoder sit in the inner loops of the DOM and the
// canonicalizer.

constexpr TSequence Decode(const char* P, const char* End) noexcept {
  const auto lead = static_cast<unsigned char>(*P);
  if (lead < 0x80) return {lead, 1, true};
  std::uint8_t needed;
  char32_t cp;
  unsigned char lower = 0x80, upper = 0xBF;  // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // overlong
    if (lead == 0xED) upper = 0x9F;  // encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // overlong
    if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    return {ReplacementChar, 1, false};  // a continuation byte without a lead, C0, C1, F5..FF
  }
  const auto available = static_cast<std::size_t>(End - P);
  for (std::uint8_t k = 1; k <= needed; ++k) {
    if (k >= available) return {ReplacementChar, k, false};  // cut off by the end
    const auto b = static_cast<unsigned char>(P[k]);
    if (b < lower || b > upper) return {ReplacementChar, k, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, static_cast<std::uint8_t>(needed + 1), true};
}

constexpr std::size_t EncodeCodePoint(char32_t CodePoint, char* Out) noexcept {
  const char32_t c = CodePoint > 0x10FFFF ? ReplacementChar : CodePoint;
  if (c < 0x80) {
    Out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    Out[0] = static_cast<char>(0xC0 | (c >> 6));
    Out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    Out[0] = static_cast<char>(0xE0 | (c >> 12));
    Out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    Out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  Out[0] = static_cast<char>(0xF0 | (c >> 18));
  Out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  Out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  Out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

constexpr std::size_t Encode(char32_t CodePoint, char* Out) noexcept {
  const bool surrogate = CodePoint >= 0xD800 && CodePoint <= 0xDFFF;
  return EncodeCodePoint(surrogate ? ReplacementChar : CodePoint, Out);
}

inline void Append(std::string& Out, char32_t CodePoint) {
  char bytes[4];
  Out.append(bytes, Encode(CodePoint, bytes));
}

constexpr TUtf16Sequence DecodeUtf16(const char16_t* P, const char16_t* End) noexcept {
  const char32_t u = *P;
  if (u < 0xD800 || u > 0xDFFF) return {u, 1};
  if (u <= 0xDBFF && End - P > 1 && P[1] >= 0xDC00 && P[1] <= 0xDFFF)
    return {0x10000 + ((u - 0xD800) << 10) + (P[1] - 0xDC00), 2};
  return {ReplacementChar, 1};
}

inline void AppendUtf16(std::u16string& Out, char32_t CodePoint) {
  if (CodePoint >= 0x10000) {
    Out += static_cast<char16_t>(0xD800 + ((CodePoint - 0x10000) >> 10));
    Out += static_cast<char16_t>(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
  } else {
    Out += static_cast<char16_t>(CodePoint);
  }
}

inline std::string FromUtf16(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size() * 3);
  const char16_t* p = Text.data();
  const char16_t* const end = p + Text.size();
  while (p < end) {
    const TUtf16Sequence s = DecodeUtf16(p, end);
    Append(out, s.CodePoint);
    p += s.Length;
  }
  return out;
}

}  // namespace kx::utf8
