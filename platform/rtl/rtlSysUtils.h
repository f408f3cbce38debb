// Small text helpers of the runtime: integer conversion, case, trimming, comparison.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

std::string IntToStr(int64_t Value);
// Raises EConvertError "'%s' is not a valid integer value" for text that is not a decimal (or
// $hexadecimal) 32-bit integer.
int32_t StrToInt(const std::string& S);
int64_t StrToInt64(const std::string& S);
int32_t StrToIntDef(const std::string& S, int32_t Default);
bool TryStrToInt(const std::string& S, int32_t& Value);
bool TryStrToInt64(const std::string& S, int64_t& Value);
std::string IntToHex(uint64_t Value, int Digits);

// ASCII case mapping (bytes above 127 are left alone).
std::string UpperCase(const std::string& S);
std::string LowerCase(const std::string& S);
// Removes bytes <= ' ' at both ends, at the start, at the end.
std::string Trim(const std::string& S);
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);
// Ordinal comparisons; the Text forms ignore ASCII case.
int CompareStr(const std::string& A, const std::string& B);
int CompareText(const std::string& A, const std::string& B);
bool SameText(const std::string& A, const std::string& B);
bool StartsText(const std::string& Prefix, const std::string& S);
// Replaces every occurrence of From (From must not be empty).
std::string ReplaceAll(const std::string& S, const std::string& From, const std::string& To);

}  // namespace kx
