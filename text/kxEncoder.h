// Content encoder: Base64, Quoted-Printable and UUEncode transfer encodings, stream to stream,
// with text and byte-array forms on top.
#pragma once

#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/text/kxTextErrors.h>
#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <string>

namespace kx {

class TStream;

enum TkxEncodeMethod : int { cmNone, cmQuotedPrintable, cmBase64, cmUUEncode, cm8Bit };
enum TkxEncodeErrorProcessing : int { epStop, epContinue };

// Turns bytes into a transfer encoding and back. Streams are read from their position to their
// end and written at their position. Base64 output breaks its lines with CR LF after every
// GetLineLength characters (76 by default) unless SuppressCrlf is set; there is no break after
// the last line.
class TkxEncoder : public TComponent {
 public:
  explicit TkxEncoder(TComponent* Owner = nullptr);
  ~TkxEncoder() override;

  void DefineProperties(TFiler& Filer) override;

  // Encodes or decodes the rest of Source into Destination with EncodeMethod (a source without
  // a size, such as a pipe: all it gives). An empty source writes nothing. Raises EkxEncoderError
  // "Unsupported format." for an unknown method and, under epStop, "Wrong symbols in source
  // stream." for a character outside the Base64 alphabet.
  void Encode(TStream& Source, TStream& Destination);
  void Decode(TStream& Source, TStream& Destination);

  // Text and byte forms; text is turned into bytes (and encoded bytes back into text) through
  // the character set CharSet.
  std::string EncodeString(const std::string& Text);
  std::string EncodeStream(TStream& Source);
  std::string EncodeBytes(const TkxByteArray& Bytes);
  // Count bytes from Index; the count is cut back to what the array holds.
  std::string EncodeBytes(const TkxByteArray& Bytes, int64_t Index, int64_t Count);
  void DecodeString(const std::string& Text, TStream& Destination);
  TkxByteArray DecodeToBytes(const std::string& Text);

  // One-shot forms with a temporary encoder of default properties. The WithMethod forms break
  // Base64 lines after 76 characters; the SingleLine forms write one line.
  static std::string EncodeTextWithMethod(const std::string& Text, TkxEncodeMethod Method);
  static std::string EncodeTextSingleLine(const std::string& Text, TkxEncodeMethod Method);
  static std::string EncodeStreamWithMethod(TStream& Source, TkxEncodeMethod Method);
  static std::string EncodeBytesWithMethod(const TkxByteArray& Bytes, TkxEncodeMethod Method);
  static std::string EncodeBytesSingleLine(const TkxByteArray& Bytes, TkxEncodeMethod Method);
  static void DecodeTextToStream(const std::string& Text, TStream& Destination,
                                 TkxEncodeMethod Method);
  static TkxByteArray DecodeTextToBytes(const std::string& Text, TkxEncodeMethod Method);

  // The effective characters per line of EncodeMethod: Base64 64 or more, rounded to a multiple
  // of 4; Quoted-Printable 4 to 132; UUEncode 3 to 132; otherwise CharsPerLine, or 76 below 1.
  int64_t GetLineLength() const;

  TkxEncodeMethod EncodeMethod() const { return FEncodeMethod; }
  void SetEncodeMethod(TkxEncodeMethod Value) { FEncodeMethod = Value; }
  int32_t CharsPerLine() const { return FCharsPerLine; }
  void SetCharsPerLine(int32_t Value) { FCharsPerLine = Value; }
  bool SuppressCrlf() const { return FSuppressCrlf; }
  void SetSuppressCrlf(bool Value) { FSuppressCrlf = Value; }
  // Bytes read per step when decoding Base64 (8192 by default; 0 or below uses the default).
  int32_t BatchSize() const { return FBatchSize; }
  void SetBatchSize(int32_t Value) { FBatchSize = Value; }
  bool AllowESC() const { return FAllowESC; }
  void SetAllowESC(bool Value) { FAllowESC = Value; }
  const std::string& CharSet() const { return FCharSet; }
  void SetCharSet(const std::string& Value) { FCharSet = Value; }
  TkxEncodeErrorProcessing ErrorProcessing() const { return FErrorProcessing; }
  void SetErrorProcessing(TkxEncodeErrorProcessing Value) { FErrorProcessing = Value; }

  // Progress notification: bytes of the source dealt with so far, of the total.
  TkxProgressEvent OnProgress;

 protected:
  // Raises OnProgress with this encoder as Sender when a handler is set.
  virtual void DoProgress(int64_t ABytesProceed, int64_t ATotalBytes);

 private:
  void EncodeBase64(TStream& Source, TStream& Destination, int64_t Total);
  void DecodeBase64(TStream& Source, TStream& Destination, int64_t Total);
  void EncodeQuotedPrintable(TStream& Source, TStream& Destination, int64_t Total);
  void DecodeQuotedPrintable(TStream& Source, TStream& Destination, int64_t Total);
  void EncodeUU(TStream& Source, TStream& Destination, int64_t Total);
  void DecodeUU(TStream& Source, TStream& Destination, int64_t Total);
  void Copy(TStream& Source, TStream& Destination, int64_t Total);

  TkxEncodeMethod FEncodeMethod = cmBase64;
  int32_t FCharsPerLine = 76;
  bool FSuppressCrlf = false;
  int32_t FBatchSize = 8192;
  bool FAllowESC = false;
  std::string FCharSet;
  TkxEncodeErrorProcessing FErrorProcessing = epStop;
  std::string FOnProgressName;  // the stored handler name of OnProgress
  bool FStopped = false;        // set by an invalid Base64 character under epContinue
};

}  // namespace kx
