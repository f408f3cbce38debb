// Fuzzes the Base64, Quoted-Printable and UUEncode decoders. The first byte picks the method,
// the error policy and the Base64 batch size; the rest is decoded. Encoding the input and decoding
// it again must give the input back.
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/text/kxEncoder.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > 64 * 1024) return 0;
  const uint8_t control = Data[0];
  const std::string input(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  static constexpr kx::TkxEncodeMethod kMethods[] = {kx::cmBase64, kx::cmQuotedPrintable,
                                                     kx::cmUUEncode, kx::cmBase64};
  kx::TkxEncoder encoder;
  encoder.SetEncodeMethod(kMethods[control & 3]);
  encoder.SetErrorProcessing((control & 4) ? kx::epContinue : kx::epStop);
  encoder.SetBatchSize(1 + (control >> 3) * 7);
  encoder.SetCharsPerLine((control >> 3) * 5);
  try {
    kx::TStringStream source(input);
    kx::TMemoryStream decoded;
    encoder.Decode(source, decoded);
  } catch (const kx::EkxEncoderError&) {
  }

  // Round trip; UUEncode on one line carries at most 63 bytes.
  encoder.SetSuppressCrlf((control & 4) != 0 &&
                          (encoder.EncodeMethod() != kx::cmUUEncode || input.size() < 64));
  kx::TStringStream plain(input);
  kx::TMemoryStream encoded;
  encoder.Encode(plain, encoded);
  encoded.SetPosition(0);
  kx::TMemoryStream back;
  encoder.Decode(encoded, back);
  if (back.ToString() != input) std::abort();
  return 0;
}
