// SOAP error raising, qualified names and the WS-Security date-time text form.
#include <kxsoap/soap/kxSoapUtils.h>

#include <cmath>
#include <cstdio>

namespace kx {

namespace {

// The runtime's local/UTC conversions take the zone offset in force at the whole second below
// the instant. An instant on a whole second, held inexactly as a fraction of a day, can fall a
// hair short of it and get the offset of the second before (wrong by an hour at a daylight-
// saving switch). Half a millisecond forward settles the second; it is taken off again.
constexpr double ConversionNudge = 0.0005 / SecsPerDay;

TDateTime ToUtc(TDateTime Local) { return LocalToUTC(Local + ConversionNudge) - ConversionNudge; }
TDateTime ToLocal(TDateTime Utc) { return UTCToLocal(Utc + ConversionNudge) - ConversionNudge; }

}  // namespace

void RaiseSoapError(const char* Message, int32_t Code) { throw EkxSoapMessageError(Message, Code); }

std::string QualifiedName(const std::string& Prefix, const std::string& LocalName) {
  return Prefix.empty() ? LocalName : Prefix + ":" + LocalName;
}

std::string XmlnsAttributeName(const std::string& Prefix) {
  return Prefix.empty() ? std::string("xmlns") : "xmlns:" + Prefix;
}

std::string FormatSoapDateTime(bool AsUtc, TDateTime Local) {
  // Years 1 to 9999 only: anything else (also NaN and infinities) has no four-digit form.
  static const TDateTime First = EncodeDate(1, 1, 1);
  static const TDateTime Last = EncodeDate(9999, 12, 31) + 1.0;
  if (!(Local >= First && Local < Last)) Raise(rtl_err::InvalidDate);
  TDateTime t = AsUtc ? ToUtc(Local) : Local;
  if (!(t >= First && t < Last)) Raise(rtl_err::InvalidDate);
  int year, month, day, hour, min, sec, msec;
  DecodeDate(t, year, month, day);
  DecodeTime(t, hour, min, sec, msec);
  // snprintf with integer conversions only: no locale can change the separators.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", year, month, day, hour, min,
                sec, AsUtc ? "Z" : "");
  return buf;
}

namespace {

// A cursor over the text that reads fixed pieces and bounded runs of digits.
class TDateScanner {
 public:
  explicit TDateScanner(const std::string& Text) : FText(Text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  bool Accept(char C) {
    if (Peek() != C) return false;
    ++FPos;
    return true;
  }
  // Reads MinDigits to MaxDigits decimal digits.
  bool Number(size_t MinDigits, size_t MaxDigits, int& Value) {
    size_t start = FPos;
    Value = 0;
    while (FPos < FText.size() && FPos - start < MaxDigits && IsDigit(FText[FPos]))
      Value = Value * 10 + (FText[FPos++] - '0');
    return FPos - start >= MinDigits;
  }
  // Reads a run of digits of any length as milliseconds (digits past the third are dropped).
  bool Fraction(int& MSec) {
    size_t start = FPos;
    MSec = 0;
    while (FPos < FText.size() && IsDigit(FText[FPos])) {
      if (FPos - start < 3) MSec = MSec * 10 + (FText[FPos] - '0');
      ++FPos;
    }
    size_t digits = FPos - start;
    for (size_t i = digits; i < 3; ++i) MSec *= 10;
    return digits > 0;
  }

 private:
  static bool IsDigit(char C) { return C >= '0' && C <= '9'; }
  const std::string& FText;
  size_t FPos = 0;
};

// The zone part of the text: none, "Z", or an offset east of UTC in minutes.
struct TZone {
  bool Present = false;
  int OffsetMinutes = 0;
};

bool ReadZone(TDateScanner& S, TZone& Zone) {
  if (S.Accept('Z')) {
    Zone.Present = true;
    return true;
  }
  char sign = S.Peek();
  if (sign != '+' && sign != '-') return true;
  S.Accept(sign);
  int hours, minutes;
  if (!S.Number(2, 2, hours) || !S.Accept(':') || !S.Number(2, 2, minutes)) return false;
  if (hours > 14 || minutes > 59) return false;
  Zone.Present = true;
  Zone.OffsetMinutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

}  // namespace

std::optional<TDateTime> TryParseSoapDateTime(const std::string& Text) {
  TDateScanner s(Text);
  int year, month, day;
  if (!s.Number(4, 4, year) || !s.Accept('-') || !s.Number(1, 2, month) || !s.Accept('-') ||
      !s.Number(1, 2, day))
    return std::nullopt;
  TDateTime date, time = 0;
  if (!TryEncodeDate(year, month, day, date)) return std::nullopt;
  if (s.Accept('T')) {
    int hour, min, sec, msec = 0;
    if (!s.Number(1, 2, hour) || !s.Accept(':') || !s.Number(1, 2, min) || !s.Accept(':') ||
        !s.Number(1, 2, sec))
      return std::nullopt;
    if (s.Accept('.') && !s.Fraction(msec)) return std::nullopt;
    if (!TryEncodeTime(hour, min, sec, msec, time)) return std::nullopt;
  }
  TZone zone;
  if (!ReadZone(s, zone) || !s.AtEnd()) return std::nullopt;
  const TDateTime result = date + time;
  if (zone.Present) return ToLocal(result - zone.OffsetMinutes / (24.0 * 60.0));
  return result;
}

TDateTime ParseSoapDateTime(const std::string& Text) {
  const std::optional<TDateTime> result = TryParseSoapDateTime(Text);
  return result ? *result : Now();
}

}  // namespace kx
