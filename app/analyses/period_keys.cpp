// Period keys by civil-date arithmetic.
#include "app/analyses/period_keys.h"

#include <algorithm>

namespace zb {

namespace {

// Turns a post's time into a text key for its day, ISO week, month or hour, and reads the option
// texts that name a key or a time-zone offset. period_key() shifts the time, floors it to a day
// number, has civil_from_days() split that into year, month and day, and writes the fields with
// leading zeros. Weeks also go back through days_from_civil() to count from 1 January. The names
// below stand in the order of GroupKey, whose values index them.
constexpr std::string_view kNames[] = {"day", "week", "month", "hour", "lang", "author"};

// Rounds down where / rounds towards zero, so that times before 1970 fall in the right day:
// floor_div(-1, 86400) is -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t clamp_year(int64_t y) { return std::clamp<int64_t>(y, 0, 9999); }

}  // namespace

std::string_view group_key_name(GroupKey k) { return kNames[static_cast<int>(k)]; }

std::optional<GroupKey> parse_group_key(std::string_view name) {
  for (int i = 0; i < 6; ++i)
    if (kNames[i] == name) return static_cast<GroupKey>(i);
  return std::nullopt;
}

bool is_period(GroupKey k) { return k != GroupKey::Lang && k != GroupKey::Author; }

std::optional<int> parse_tz_offset(std::string_view t) {
  if (t == "Z") return 0;
  if (t.size() != 6 || (t[0] != '+' && t[0] != '-') || t[3] != ':') return std::nullopt;
  for (size_t i : {1, 2, 4, 5})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  const int h = (t[1] - '0') * 10 + (t[2] - '0');
  const int m = (t[4] - '0') * 10 + (t[5] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  // The sign covers hours and minutes alike: -05:30 gives -330.
  return (t[0] == '-' ? -1 : 1) * (h * 60 + m);
}

// The day count of a date and its inverse, in eras of 400 years (146097
// days) counted from 0000-03-01, so that the leap day ends a year.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  // 719468 is the day count from 0000-03-01 to 1970-01-01, which therefore gives 0.
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

namespace {

// v (not negative) in width digits, zeros in front.
char* put_digits(char* p, int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return p + width;
}

}  // namespace

std::string period_key(GroupKey k, int64_t time, int tz_minutes) {
  const int64_t t = time + int64_t{tz_minutes} * 60;
  const int64_t days = floor_div(t, 86400);
  const CivilDate c = civil_from_days(days);
  char buf[32];
  char* p = buf;
  switch (k) {
    case GroupKey::Week: {
      // Monday is 0; 1970-01-01 was a Thursday.  The week belongs to the
      // year of its Thursday, and week 1 is the one holding 4 January.
      const int64_t wd = days + 3 - floor_div(days + 3, 7) * 7;
      // 2021-01-01, a Friday, has wd 4 and its Thursday on 2020-12-31, so its key is 2020-W53.
      const int64_t thursday = days - wd + 3;
      const int64_t iso_year = civil_from_days(thursday).year;
      const int64_t week = (thursday - days_from_civil(iso_year, 1, 1)) / 7 + 1;
      p = put_digits(p, clamp_year(iso_year), 4);
      *p++ = '-';
      *p++ = 'W';
      p = put_digits(p, week, 2);
      break;
    }
    case GroupKey::Month:
      p = put_digits(p, clamp_year(c.year), 4);
      *p++ = '-';
      p = put_digits(p, c.month, 2);
      break;
    // Day and hour share the date; k must satisfy is_period().
    default:
      p = put_digits(p, clamp_year(c.year), 4);
      *p++ = '-';
      p = put_digits(p, c.month, 2);
      *p++ = '-';
      p = put_digits(p, c.day, 2);
      if (k == GroupKey::Hour) {
        *p++ = 'T';
        p = put_digits(p, (t - days * 86400) / 3600, 2);
      }
      break;
  }
  return std::string(buf, p);
}

}  // namespace zb
