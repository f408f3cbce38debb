// SOAP helpers: the error table, qualified names, and the WS-Security date-time text in fixed
// time zones (with and without daylight saving) under a fixed clock.
#include <kxsoap/soap/kxSoapUtils.h>

#include <kxsoap/platform/rtl/rtlDateTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <regex>
#include <string>

namespace kx {
namespace {

struct ErrorRow {
  const char* Message;
  int32_t Code;
  const char* Expected;
  int32_t ExpectedCode;
};

// The texts are the product's fixed strings; a typo here is a visible change of behaviour.
constexpr ErrorRow ErrorTable[] = {
    {kxsoapmsg::CertificateRequired, kxsoapmsg::CertificateRequiredCode,
     "A certificate is required to complete the operation", -1},
    {kxsoapmsg::DataNotFound, kxsoapmsg::DataNotFoundCode, "Can not find the specified SOAP data",
     -10},
    {kxsoapmsg::FormatError, kxsoapmsg::FormatErrorCode, "SOAP message format error", -11},
    {kxsoapmsg::XmlDataNotSpecified, kxsoapmsg::XmlDataNotSpecifiedCode,
     "The xml data is not specified in the SOAP request object", -13},
    {kxsoapmsg::ReferencesNotDefined, kxsoapmsg::ReferencesNotDefinedCode,
     "The SOAP References are not defined for the SOAP request object", -14},
    {kxsoapmsg::DigestsDiffer, kxsoapmsg::DigestsDifferCode, "Digest values differ", -15},
    {kxsoapmsg::HashSizeError, kxsoapmsg::HashSizeErrorCode, "Hash size error", -19},
    {kxsoapmsg::SignaturesNotDefined, kxsoapmsg::SignaturesNotDefinedCode,
     "The SOAP Signatures are not defined for the SOAP request object", -20},
    {kxsoapmsg::SignatureIdNotDefined, kxsoapmsg::SignatureIdNotDefinedCode,
     "The SOAP Signature ID is not defined", -21},
    {kxsoapmsg::DecryptFailed, kxsoapmsg::DecryptFailedCode, "SOAP decrypt failed", -41},
    {kxsoapmsg::EncryptFailed, kxsoapmsg::EncryptFailedCode, "SOAP encrypt failed", -42},
    {kxsoapmsg::EncryptionMethodNotSupported, kxsoapmsg::EncryptionMethodNotSupportedCode,
     "The encryption method is not supported", -43},
    {kxsoapmsg::MultipleKeysNotSupported, kxsoapmsg::MultipleKeysNotSupportedCode,
     "Multiple encryption keys are not supported", -44},
    {kxsoapmsg::DataEmpty, kxsoapmsg::DataEmptyCode, "The specified SOAP data is empty", -45},
    {kxsoapmsg::InvalidBlockSize, kxsoapmsg::InvalidBlockSizeCode,
     "The encryption block size is invalid", -46},
    {kxsoapmsg::InvalidKeySize, kxsoapmsg::InvalidKeySizeCode, "The encryption key size is invalid",
     -47},
    {kxsoapmsg::SignatureMethodNotSupported, kxsoapmsg::SignatureMethodNotSupportedCode,
     "The signature method is not supported", -48},
    {kxsoapmsg::TransformNotSupported, kxsoapmsg::TransformNotSupportedCode,
     "The SOAP transform algorithm is not supported", -49},
    {kxsoapmsg::CertificateNotAllowed, kxsoapmsg::CertificateNotAllowedCode,
     "The assigning/getting the certificate is not allowed for this encrypted key type", -50},
    {kxsoapmsg::InvalidSoapVersion, kxsoapmsg::InvalidSoapVersionCode,
     "The SOAP version is invalid", -51},
    {kxsoapmsg::KeyClassNotRegistered, kxsoapmsg::KeyClassNotRegisteredCode,
     "The key class type is not registered", -52},
    {kxsoapmsg::InvalidTimestamp, kxsoapmsg::InvalidTimestampCode, "The SOAP timestamp is invalid",
     -53},
};

TEST(SoapError, RaisedErrorsCarryTheFixedMessageAndCode) {
  for (const ErrorRow& row : ErrorTable) {
    SCOPED_TRACE(row.Expected);
    try {
      RaiseSoapError(row.Message, row.Code);
      FAIL() << "nothing raised";
    } catch (const Exception& e) {  // caught as the library's general error type
      EXPECT_NE(dynamic_cast<const EkxSoapMessageError*>(&e), nullptr);
      EXPECT_EQ(e.Message(), row.Expected);
      EXPECT_STREQ(e.what(), row.Expected);
      EXPECT_EQ(e.ErrorCode(), row.ExpectedCode);
    }
  }
  // A parser failure passes its own reason and number.
  EkxSoapMessageError parse("Premature end of data", 77);
  EXPECT_EQ(parse.Message(), "Premature end of data");
  EXPECT_EQ(parse.ErrorCode(), 77);
}

TEST(SoapNames, QualifiedNamesAndDeclarations) {
  EXPECT_EQ(QualifiedName("", "Header"), "Header");
  EXPECT_EQ(QualifiedName("wsu", "Id"), "wsu:Id");
  EXPECT_EQ(XmlnsAttributeName(""), "xmlns");
  EXPECT_EQ(XmlnsAttributeName("wsse"), "xmlns:wsse");
}

// Runs each test in a fixed time zone (POSIX TZ strings need no zone database) and under a
// fixed clock; both are restored afterwards.
class SoapDateTime : public ::testing::Test {
 protected:
  static constexpr double FixedUnixNow = 1247558709.0;  // 2009-07-14T08:05:09Z

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) FSavedTz = tz;
    SetClockOverride([] { return FixedUnixNow; });
  }
  void TearDown() override {
    SetClockOverride(nullptr);
    if (FSavedTz)
      setenv("TZ", FSavedTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* Tz) {
    setenv("TZ", Tz, 1);
    tzset();
  }
  static TDateTime At(int Y, int Mo, int D, int H, int Mi, int S, int Ms = 0) {
    return EncodeDate(Y, Mo, D) + EncodeTime(H, Mi, S, Ms);
  }
  // Equal to the millisecond.
  static void ExpectSameTime(TDateTime Actual, TDateTime Expected) {
    EXPECT_NEAR(Actual, Expected, 0.0005 / SecsPerDay) << FormatSoapDateTime(false, Actual);
  }

 private:
  std::optional<std::string> FSavedTz;
};

TEST_F(SoapDateTime, FormatsLocalAndUtcForms) {
  UseZone("JST-9");  // nine hours east of UTC, no daylight saving
  TDateTime local = At(2009, 7, 14, 17, 5, 9, 999);
  EXPECT_EQ(FormatSoapDateTime(true, local), "2009-07-14T08:05:09Z");
  EXPECT_EQ(FormatSoapDateTime(false, local), "2009-07-14T17:05:09");  // no conversion, no Z
  EXPECT_EQ(FormatSoapDateTime(true, At(2009, 1, 1, 3, 0, 0)), "2008-12-31T18:00:00Z");
  EXPECT_EQ(FormatSoapDateTime(false, At(5, 3, 4, 0, 0, 0)), "0005-03-04T00:00:00");
  EXPECT_EQ(FormatSoapDateTime(false, At(1899, 12, 29, 23, 59, 59)), "1899-12-29T23:59:59");
  // No four-digit year, no text: the platform's invalid-date error.
  EXPECT_THROW(FormatSoapDateTime(false, 1e9), EConvertError);
  EXPECT_THROW(FormatSoapDateTime(false, -1e9), EConvertError);
  EXPECT_THROW(FormatSoapDateTime(true, std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(FormatSoapDateTime(true, EncodeDate(1, 1, 1)),
               EConvertError);  // before year 1 in UTC
}

struct ParseRow {
  const char* Text;
  int Y, Mo, D, H, Mi, S, Ms;
};

TEST_F(SoapDateTime, ParsesTheDateTimeFormsIntoLocalTime) {
  UseZone("JST-9");
  constexpr ParseRow rows[] = {
      {"2009-07-14T08:05:09Z", 2009, 7, 14, 17, 5, 9, 0},      // UTC: nine hours later locally
      {"2009-07-14T08:05:09", 2009, 7, 14, 8, 5, 9, 0},        // no zone: taken as local
      {"2009-07-14", 2009, 7, 14, 0, 0, 0, 0},                 // a date alone is midnight
      {"2009-07-14Z", 2009, 7, 14, 9, 0, 0, 0},                // midnight UTC
      {"2009-7-4T8:5:9", 2009, 7, 4, 8, 5, 9, 0},              // single-digit fields
      {"2009-07-14T20:00:00Z", 2009, 7, 15, 5, 0, 0, 0},       // crosses midnight
      {"2009-07-14T08:05:09.5Z", 2009, 7, 14, 17, 5, 9, 500},  // fractional seconds
      {"2009-07-14T08:05:09.123456Z", 2009, 7, 14, 17, 5, 9, 123},
      {"2009-07-14T10:05:09+02:00", 2009, 7, 14, 17, 5, 9, 0},  // an offset east of UTC
      {"2009-07-14T03:05:09-05:00", 2009, 7, 14, 17, 5, 9, 0},
      {"2008-02-29T00:00:00", 2008, 2, 29, 0, 0, 0, 0},
  };
  for (const ParseRow& r : rows) {
    SCOPED_TRACE(r.Text);
    ExpectSameTime(ParseSoapDateTime(r.Text), At(r.Y, r.Mo, r.D, r.H, r.Mi, r.S, r.Ms));
  }
}

TEST_F(SoapDateTime, UnreadableTextGivesTheCurrentLocalTime) {
  UseZone("JST-9");
  const TDateTime now = At(2009, 7, 14, 17, 5, 9);  // the fixed clock, in local time
  ExpectSameTime(Now(), now);
  constexpr const char* texts[] = {
      "",
      "now",
      "abc-07-14",
      "09-07-14",
      "2009/07/14",
      "2009-13-01",
      "2009-02-29",
      "2009-07-14T25:00:00",
      "2009-07-14T08:60:00",
      "2009-07-14T08:05",
      "2009-07-14T08:05:09.",
      "2009-07-14T08:05:09Zjunk",
      "2009-07-14T08:05:09+2",
      "2009-07-14T08:05:09+15:00",
      " 2009-07-14",
      "2009-07-14 08:05:09",
      "20090-07-14",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ExpectSameTime(ParseSoapDateTime(text), now);
  }
}

// The timestamp check once recognised date-time text with this pattern and the date and time
// checks below it; TryParseSoapDateTime must accept exactly the same texts.
bool MatchesFormerPattern(const std::string& Text) {
  static const std::regex form(
      R"((\d{4})-(\d{1,2})-(\d{1,2})(T(\d{1,2}):(\d{1,2}):(\d{1,2})(\.\d+)?)?(Z|[+-](\d{2}):(\d{2}))?)");
  std::smatch m;
  if (!std::regex_match(Text, m, form)) return false;
  TDateTime value;
  if (!TryEncodeDate(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), value)) return false;
  if (m[4].matched && !TryEncodeTime(std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), 0, value))
    return false;
  if (m[10].matched && (std::stoi(m[10]) > 14 || std::stoi(m[11]) > 59)) return false;
  return true;
}

TEST_F(SoapDateTime, TryParseAcceptsTheTextsTheFormerPatternAccepted) {
  UseZone("JST-9");
  struct TRow {
    std::string Text;
    bool Accepted;
  };
  const TRow rows[] = {
      {"2009-07-14T08:05:09+14:59", true},  // the largest offset
      {"2009-07-14T08:05:09+14:60", false},
      {"2009-07-14T08:05:09+15:00", false},
      {"2009-07-14T08:05:09-14:00", true},
      {"2009-07-14+00:00", true},  // a zone after a date alone
      {"2009-07-14Z", true},
      {"2009-07-14Z+01:00", false},
      {"2009-07-14T08:05:09+1:00", false},
      {"2009-07-14T08:05:09+01:0", false},
      {"2009-07-14T08:05:09+0100", false},
      {"2009-07-14T08:05:09+01:00:00", false},
      {"2009-07-14T08:05:09+-1:00", false},
      {"0001-01-01", true},  // the first and the last day
      {"9999-12-31T23:59:59.999", true},
      {"0000-12-31", false},
      {"2009-1-1T0:0:0", true},
      {"2009-007-14", false},
      {"2009-07-014", false},
      {"2009-00-10", false},
      {"2009-07-00", false},
      {"2009-07-14T24:00:00", false},
      {"2009-07-14T23:59:60", false},
      {"2009-07-14T-1:05:09", false},
      {"2009-07-14T008:05:09", false},
      {"2009-07-14T08:05:09." + std::string(200, '7'), true},  // any number of fraction digits
      {"2009-07-14T08:05:09.-5", false},
      {"2009-07-14T08:05:09.5.5", false},
      {"2009-07-14.5", false},  // a fraction needs a time
      {"2009-07-14t08:05:09", false},
      {"2009-07-14T08:05:09z", false},
      {"2009-07-14T08:05:09ZZ", false},
      {"2009-07-14T08:05:09Z ", false},
      {"+2009-07-14", false},
      {std::string("2009-07-14\0", 11), false},
      {"\xEF\xBC\x92"
       "009-07-14",
       false},  // a fullwidth digit
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.Text));
    EXPECT_EQ(MatchesFormerPattern(r.Text), r.Accepted);
    EXPECT_EQ(TryParseSoapDateTime(r.Text).has_value(), r.Accepted);
  }
}

TEST_F(SoapDateTime, UtcFormReadsBackToTheSecondAcrossDaylightSaving) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");  // central Europe with its summer time rules
  const TDateTime times[] = {At(2009, 7, 14, 10, 5, 9),  At(2009, 1, 14, 10, 5, 9, 700),
                             At(2009, 3, 29, 1, 59, 59), At(2009, 3, 29, 3, 0, 0),
                             At(2009, 10, 25, 4, 0, 0),  At(2000, 2, 29, 23, 59, 59)};
  for (TDateTime t : times) {
    std::string text = FormatSoapDateTime(true, t);
    SCOPED_TRACE(text);
    int h, m, s, ms;
    DecodeTime(t, h, m, s, ms);
    ExpectSameTime(ParseSoapDateTime(text), t - ms / MSecsPerDay);
  }
  EXPECT_EQ(FormatSoapDateTime(true, At(2009, 7, 14, 10, 5, 9)),
            "2009-07-14T08:05:09Z");  // summer: +2
  EXPECT_EQ(FormatSoapDateTime(true, At(2009, 1, 14, 10, 5, 9)),
            "2009-01-14T09:05:09Z");  // winter: +1
}

}  // namespace
}  // namespace kx
