/*
 * Converts a civil time to milliseconds since 1970-01-01 in the Gregorian calendar, with no time
 * zone applied.
 */
#include "public/base/TimeStamp.h"

namespace {

// Days from 1970-01-01 to the given date (negative before it).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years counted from March put the leap day last. For 1970-01-01, y becomes 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 584388 + 135080 − 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t MillisecondsSince1970(const TCivilTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + int64_t{t.second} * 1000 + t.millisecond;
}
