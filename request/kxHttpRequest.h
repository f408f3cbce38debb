// The request document: body items, the request header and body composition; and the
// percent encoder for url-encoded form fields.
#pragma once

#include "kxPercentEncoder.h"

#include <string>

namespace kx {

// ---- Form-field encoding

// Percent encoder for names and values of "application/x-www-form-urlencoded" bodies: escapes
// ! " # $ % & ' ( ) + , / : ; < = > ? @ [ \ ] ^ ` { | } ~, control bytes and bytes from 127 up,
// writes a blank as '+' and reads '+' back as a blank. Existing escapes are not kept.
//
//   TkxFormFieldEncoder::FormFieldEncode("a b&c", "utf-8");    // "a+b%26c"
//   TkxFormFieldEncoder::FormFieldDecode("x%3Dy+z", "utf-8");  // "x=y z"
class TkxFormFieldEncoder : public TkxPercentEncoder {
 public:
  TkxFormFieldEncoder();

  // '+' becomes a blank; everything else is unchanged.
  char DecodeChar(char Value) override;
  // A blank becomes '+'; everything else is unchanged.
  char EncodeChar(char Value) override;

  // Encode or decode a text in CharSet with a temporary encoder.
  static std::string FormFieldEncode(const std::string& Text, const std::string& CharSet);
  static std::string FormFieldDecode(const std::string& Text, const std::string& CharSet);
};

// ---- Request document
// TkxHttpRequest, its item list and item classes follow here.

}  // namespace kx
