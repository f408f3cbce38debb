// Percent encoding and decoding over the bytes of a character set.
#include <kxsoap/text/kxPercentEncoder.h>

#include <kxsoap/text/kxTranslator.h>

namespace kx {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(uint8_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

bool TkxPercentEncoder::IsHexDigit(char Value) {
  return HexValue(static_cast<uint8_t>(Value)) >= 0;
}

void TkxPercentEncoder::SetUnsafeChars(const std::string& Value) {
  if (Value == FUnsafeChars) return;
  FUnsafeChars = Value;
  FUnsafeBuilt = false;
  FUnsafeBytes.reset();
}

void TkxPercentEncoder::BuildUnsafeBytes() {
  // "us-ascii" is no character set the translator converts, so these are the characters' bytes.
  const TkxByteArray bytes = TkxTranslator::GetBytes(FUnsafeChars, "us-ascii");
  FUnsafeBytes.reset();
  if (!bytes.empty()) {
    for (uint8_t b : bytes) FUnsafeBytes.set(b);
    for (unsigned b = 0; b < 32; ++b) FUnsafeBytes.set(b);
    for (unsigned b = 127; b < 256; ++b) FUnsafeBytes.set(b);
  }
  FUnsafeBuilt = true;
}

bool TkxPercentEncoder::IsUnsafe(uint8_t Value) {
  if (!FUnsafeBuilt) BuildUnsafeBytes();
  return FUnsafeBytes.test(Value);
}

char TkxPercentEncoder::DecodeChar(char Value) { return Value; }

char TkxPercentEncoder::EncodeChar(char Value) { return Value; }

std::string TkxPercentEncoder::EncodeBytes(const TkxByteArray& Bytes) {
  std::string result;
  result.reserve(Bytes.size());
  const size_t n = Bytes.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = Bytes[i];
    if (FKeepEscapes && b == '%' && i + 2 < n && IsHexDigit(static_cast<char>(Bytes[i + 1])) &&
        IsHexDigit(static_cast<char>(Bytes[i + 2]))) {
      result.append(reinterpret_cast<const char*>(&Bytes[i]), 3);
      i += 2;
    } else if (IsUnsafe(b)) {
      result += '%';
      result += kHexDigits[b >> 4];
      result += kHexDigits[b & 15];
    } else {
      result += EncodeChar(static_cast<char>(b));
    }
  }
  return result;
}

TkxByteArray TkxPercentEncoder::DecodeBytes(const std::string& Text) {
  TkxByteArray result;
  result.reserve(Text.size());
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    const char c = Text[i++];
    if (c != '%') {
      result.push_back(static_cast<uint8_t>(DecodeChar(c)));
      continue;
    }
    // An escape: up to two hexadecimal digits. When it is cut short, the '%', the digit read
    // and the character that ended it are copied unchanged.
    const size_t start = i - 1;
    int value = 0;
    int digits = 0;
    while (digits < 2 && i < n) {
      const int h = HexValue(static_cast<uint8_t>(Text[i++]));
      if (h < 0) break;
      value = value * 16 + h;
      ++digits;
    }
    if (digits == 2) {
      result.push_back(static_cast<uint8_t>(value));
    } else {
      for (size_t k = start; k < i; ++k) result.push_back(static_cast<uint8_t>(Text[k]));
    }
  }
  return result;
}

std::string TkxPercentEncoder::EncodeText(const std::string& Text, const std::string& CharSet) {
  const TkxByteArray bytes = TkxTranslator::GetBytes(Text, CharSet);
  if (bytes.empty()) return std::string();
  return EncodeBytes(bytes);
}

std::string TkxPercentEncoder::DecodeText(const std::string& Text, const std::string& CharSet) {
  const TkxByteArray bytes = DecodeBytes(Text);
  if (bytes.empty()) return std::string();
  return TkxTranslator::GetString(bytes, CharSet);
}

}  // namespace kx
