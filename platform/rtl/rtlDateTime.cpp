// Date-time values as days since 30 December 1899.
#include <kxsoap/platform/rtl/rtlDateTime.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace kx {

namespace {
// Days from 0001-01-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr int64_t DateDelta = 693594;

std::mutex& ClockLock() {
  static std::mutex lock;
  return lock;
}
std::function<double()>& ClockOverride() {
  static std::function<double()> clock;
  return clock;
}

double UnixNow() {
  {
    std::lock_guard<std::mutex> guard(ClockLock());
    if (ClockOverride()) return ClockOverride()();
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) /
         1000.0;
}

// Whole Unix seconds of a date-time, after rounding to the millisecond, so that an instant on a
// whole second that the double holds just below it is not taken for the second before.
time_t WholeSeconds(double UnixSeconds) {
  return static_cast<time_t>(std::floor(std::round(UnixSeconds * 1000.0) / 1000.0));
}

// The local time zone's offset from UTC in seconds at a Unix time.
long LocalOffsetAt(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}
}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  int64_t days = Day;
  for (int m = 1; m < Month; ++m) days += DaysInMonth(Year, m);
  int64_t y = Year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  Result = static_cast<double>(days - DateDelta);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime r;
  if (!TryEncodeDate(Year, Month, Day, r)) Raise(rtl_err::InvalidDate);
  return r;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  Result = (((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime r;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, r)) Raise(rtl_err::InvalidTime);
  return r;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  // Civil-from-days (Howard Hinnant's algorithm) on days since 1970-01-01.
  int64_t z =
      static_cast<int64_t>(std::floor(Value)) - static_cast<int64_t>(UnixDateDelta) + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Year = static_cast<int>(y + (Month <= 2));
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  double fraction = Value - std::floor(Value);
  int64_t ms = static_cast<int64_t>(std::llround(fraction * MSecsPerDay));
  if (ms >= static_cast<int64_t>(MSecsPerDay)) ms = static_cast<int64_t>(MSecsPerDay) - 1;
  Hour = static_cast<int>(ms / 3600000);
  Min = static_cast<int>(ms / 60000 % 60);
  Sec = static_cast<int>(ms / 1000 % 60);
  MSec = static_cast<int>(ms % 1000);
}

TDateTime UnixToDateTime(double UnixSeconds) { return UnixSeconds / SecsPerDay + UnixDateDelta; }

double DateTimeToUnix(TDateTime Utc) { return (Utc - UnixDateDelta) * SecsPerDay; }

TDateTime NowUTC() { return UnixToDateTime(UnixNow()); }

TDateTime Now() { return UTCToLocal(NowUTC()); }

TDateTime UTCToLocal(TDateTime Utc) {
  double unix = DateTimeToUnix(Utc);
  return Utc + static_cast<double>(LocalOffsetAt(WholeSeconds(unix))) / SecsPerDay;
}

TDateTime LocalToUTC(TDateTime Local) {
  // The offset depends on the UTC moment; two passes settle it except inside a skipped hour.
  double guess = DateTimeToUnix(Local);
  long offset = LocalOffsetAt(WholeSeconds(guess));
  offset = LocalOffsetAt(WholeSeconds(guess - static_cast<double>(offset)));
  return Local - static_cast<double>(offset) / SecsPerDay;
}

uint64_t GetTickCount64() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetClockOverride(std::function<double()> UnixSecondsNow) {
  std::lock_guard<std::mutex> guard(ClockLock());
  ClockOverride() = std::move(UnixSecondsNow);
}

}  // namespace kx
