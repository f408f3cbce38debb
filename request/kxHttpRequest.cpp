// The request document and the form-field encoder.
#include "kxHttpRequest.h"

namespace kx {

// ---- TkxFormFieldEncoder

TkxFormFieldEncoder::TkxFormFieldEncoder() {
  SetUnsafeChars("!\"#$%&'()+,/:;<=>?@[\\]^`{|}~");
  SetKeepEscapes(false);
}

char TkxFormFieldEncoder::DecodeChar(char Value) { return Value == '+' ? ' ' : TkxPercentEncoder::DecodeChar(Value); }

char TkxFormFieldEncoder::EncodeChar(char Value) { return Value == ' ' ? '+' : TkxPercentEncoder::EncodeChar(Value); }

std::string TkxFormFieldEncoder::FormFieldEncode(const std::string& Text, const std::string& CharSet) {
  TkxFormFieldEncoder encoder;
  return encoder.EncodeText(Text, CharSet);
}

std::string TkxFormFieldEncoder::FormFieldDecode(const std::string& Text, const std::string& CharSet) {
  TkxFormFieldEncoder encoder;
  return encoder.DecodeText(Text, CharSet);
}

// ---- Request document
// The implementation of TkxHttpRequest and its items follows here.

}  // namespace kx
