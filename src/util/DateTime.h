#pragma once
// OLE Automation dates: days since 1899-12-30 midnight, local time, the time of
// day as the fraction.

#include <cstdint>

struct TDateParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

// Rounded to the nearest millisecond first, so 09:07:00 never shows as 09:06.
TDateParts DecodeOleDate(double value);
double EncodeOleDate(const TDateParts& parts);
