// Date-time values: days since 30 December 1899 (fraction = time of day), in local time.
#pragma once

#include <cstdint>
#include <functional>

namespace kx {

using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr double SecsPerDay = 86400.0;
// 1 January 1970 as a date-time.
inline constexpr TDateTime UnixDateDelta = 25569.0;

// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

// The current local and UTC time, with milliseconds.
TDateTime Now();
TDateTime NowUTC();
// Conversions between local time and UTC with the time zone rules at that moment.
TDateTime LocalToUTC(TDateTime Local);
TDateTime UTCToLocal(TDateTime Utc);
// Seconds since 1970-01-01 (UTC) to and from a UTC date-time.
TDateTime UnixToDateTime(double UnixSeconds);
double DateTimeToUnix(TDateTime Utc);
// Milliseconds of a steady clock (for intervals and seeds).
uint64_t GetTickCount64();

// A seam for tests: when set, the clock returns this UTC time (in Unix seconds) instead.
void SetClockOverride(std::function<double()> UnixSecondsNow);

}  // namespace kx
