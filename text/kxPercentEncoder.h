// Percent encoding: text to bytes in a character set, unsafe bytes written as '%' and two
// hexadecimal digits, and the reverse.
#pragma once

#include <kxsoap/text/kxUtils.h>

#include <bitset>
#include <cstdint>
#include <string>

namespace kx {

// The percent-encoding engine. Subclasses choose the unsafe characters and may map single
// characters (a URL encoder, a form-field encoder). With no unsafe characters every byte passes
// unchanged.
class TkxPercentEncoder {
 public:
  TkxPercentEncoder() = default;
  TkxPercentEncoder(const TkxPercentEncoder&) = delete;
  TkxPercentEncoder& operator=(const TkxPercentEncoder&) = delete;
  virtual ~TkxPercentEncoder() = default;

  // True for a byte listed in UnsafeChars, a control byte (below 32) or a byte from 127 up;
  // false for every byte while UnsafeChars is empty.
  virtual bool IsUnsafe(uint8_t Value);
  // Per-character mappings applied to characters that are neither escapes nor unsafe; the base
  // leaves them unchanged.
  virtual char DecodeChar(char Value);
  virtual char EncodeChar(char Value);
  // Turns "%XX" escapes (either case) into bytes; an incomplete escape is copied unchanged.
  virtual TkxByteArray DecodeBytes(const std::string& Text);
  // Writes unsafe bytes as "%XX" (upper-case digits); with KeepEscapes an existing escape is
  // copied as it stands.
  virtual std::string EncodeBytes(const TkxByteArray& Bytes);
  // The text's bytes in CharSet, encoded; empty when the text gives no bytes.
  virtual std::string EncodeText(const std::string& Text, const std::string& CharSet);
  // The decoded bytes read as text in CharSet; empty when no bytes are decoded.
  virtual std::string DecodeText(const std::string& Text, const std::string& CharSet);

  const std::string& UnsafeChars() const { return FUnsafeChars; }
  // Stores the characters when they differ and drops the cached unsafe bytes.
  void SetUnsafeChars(const std::string& Value);
  bool KeepEscapes() const { return FKeepEscapes; }
  void SetKeepEscapes(bool Value) { FKeepEscapes = Value; }

  // '0'-'9', 'A'-'F', 'a'-'f'.
  static bool IsHexDigit(char Value);

 private:
  void BuildUnsafeBytes();

  bool FKeepEscapes = false;
  std::string FUnsafeChars;
  // The unsafe bytes as a lookup set, built on first use from UnsafeChars.
  std::bitset<256> FUnsafeBytes;
  bool FUnsafeBuilt = false;
};

}  // namespace kx
