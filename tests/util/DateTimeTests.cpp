/*
 * Checks the conversion between OLE dates, which count days from 30 December 1899, and calendar
 * parts. A table pins known dates, a sweep covers the minutes of one day, a round trip compares
 * both directions, and the last test feeds in values no calendar can hold. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <limits>

#include "util/DateTime.h"

namespace {

TEST(DateTime, DecodeOleDate) {
  const struct {
    double Value;
    TDateParts Parts;
  } cases[] = {
      {45000.5, {2023, 3, 15, 12, 0, 0, 0}},
      {0.0, {1899, 12, 30, 0, 0, 0, 0}},
      {1.0, {1899, 12, 31, 0, 0, 0, 0}},
      {60.0, {1900, 2, 28, 0, 0, 0, 0}},
      {61.0, {1900, 3, 1, 0, 0, 0, 0}},  // 1900 is no leap year here
      {45351.0, {2024, 2, 29, 0, 0, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},  // before the epoch the fraction is still the time
      {-0.5, {1899, 12, 30, 12, 0, 0, 0}},
      {45000.999999999, {2023, 3, 16, 0, 0, 0, 0}},  // rounds up into the next day
  };
  for (const auto& c : cases) {
    const TDateParts p = DecodeOleDate(c.Value);
    EXPECT_EQ(p.Year, c.Parts.Year) << c.Value;
    EXPECT_EQ(p.Month, c.Parts.Month) << c.Value;
    EXPECT_EQ(p.Day, c.Parts.Day) << c.Value;
    EXPECT_EQ(p.Hour, c.Parts.Hour) << c.Value;
    EXPECT_EQ(p.Minute, c.Parts.Minute) << c.Value;
    EXPECT_EQ(p.Second, c.Parts.Second) << c.Value;
    EXPECT_EQ(p.Millisecond, c.Parts.Millisecond) << c.Value;
  }
}

TEST(DateTime, WholeMinutesNeverShowOneMinuteEarly) {
  // Every minute of a day, computed as a fraction, decodes to exactly that minute.
  for (int m = 0; m < 24 * 60; ++m) {
    // Near 45000 a double resolves only about 0.6 microseconds, so the sum may fall just short of
    // the minute; cutting off the fraction would then show the minute before.
    const double v = 45000.0 + (m * 60.0) / 86400.0;
    const TDateParts p = DecodeOleDate(v);
    ASSERT_EQ(p.Hour * 60 + p.Minute, m) << v;
    ASSERT_EQ(p.Second, 0) << v;
  }
  const TDateParts p = DecodeOleDate(45000.0 + 9.0 / 24 + 7.0 / 1440);
  EXPECT_EQ(p.Hour, 9);
  EXPECT_EQ(p.Minute, 7);
}

TEST(DateTime, EncodeIsTheInverseOfDecode) {
  // Nothing between -1 and 0 is listed: -0.5 and 0.5 both decode to noon on 30 December 1899, so
  // encoding cannot restore the sign.
  for (const double v : {45000.5, 45000.0 + 9.0 / 24 + 7.0 / 1440, 0.25, -1.25, -700.75, 2.0}) {
    EXPECT_NEAR(EncodeOleDate(DecodeOleDate(v)), v, 1e-8) << v;
  }
  EXPECT_EQ(EncodeOleDate({2023, 3, 15, 12, 0, 0, 0}), 45000.5);
}

TEST(DateTime, ValuesOutsideAnyDateDoNotBreakDecoding) {
  for (const double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
    const TDateParts p = DecodeOleDate(v);
    EXPECT_GE(p.Month, 1);
    EXPECT_LE(p.Month, 12);
  }
}

}  // namespace
