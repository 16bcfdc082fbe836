#include "util/DateTime.h"

#include <cmath>

namespace {

constexpr long long kMsPerDay = 86400000LL;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), after H. Hinnant.
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = (long long)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

// Constant-initialised, so dates encoded during static start-up are right too.
constexpr long long kOleEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

TDateParts DecodeOleDate(double value) {
  if (!std::isfinite(value)) value = 0;
  // Clamp far outside any real date so the integer arithmetic cannot overflow.
  if (value > 3e6) value = 3e6;
  if (value < -3e6) value = -3e6;
  // Before the epoch the whole part counts days back while the fraction is still the
  // time of day, so -1.25 is 29 December 1899, 06:00 (not 28 December, 18:00).
  const long long totalMs = std::llround(std::fabs(value) * double(kMsPerDay));
  const long long days = (value < 0 ? -1 : 1) * (totalMs / kMsPerDay);
  const long long ms = totalMs % kMsPerDay;
  TDateParts p{};
  CivilFromDays(days + kOleEpoch, p.Year, p.Month, p.Day);
  p.Hour = int(ms / 3600000);
  p.Minute = int(ms / 60000 % 60);
  p.Second = int(ms / 1000 % 60);
  p.Millisecond = int(ms % 1000);
  return p;
}

double EncodeOleDate(const TDateParts& p) {
  const long long days = DaysFromCivil(p.Year, unsigned(p.Month), unsigned(p.Day)) - kOleEpoch;
  const long long ms =
      ((long long)p.Hour * 3600 + (long long)p.Minute * 60 + p.Second) * 1000 + p.Millisecond;
  const double time = double(ms) / double(kMsPerDay);
  return days < 0 ? double(days) - time : double(days) + time;
}
