// The keys posts are grouped by: a period of their time, their language
// or their author.
//
// Periods are worked out from the post's time (seconds since 1970-01-01
// 00:00 UTC) by civil-date arithmetic on the proleptic Gregorian calendar,
// after shifting by the time-zone offset the user gave; nothing asks the
// system for a date.  Their keys sort as text in the order of time:
//   day    2021-04-08
//   week   2021-W14   the ISO 8601 week (Monday to Sunday) and the year
//                     that week belongs to (its Thursday's year)
//   month  2021-04
//   hour   2021-04-08T19
// Years are written with four digits (years before 1 and after 9999 are
// out of the range posts have and are clamped to 0000 and 9999).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zb {

enum class GroupKey { Day, Week, Month, Hour, Lang, Author };

// "day", "week", "month", "hour", "lang", "author".
std::string_view group_key_name(GroupKey k);
// The key named so, or nothing.
std::optional<GroupKey> parse_group_key(std::string_view name);
bool is_period(GroupKey k);

// "+HH:MM" or "-HH:MM" (hours 0 to 23, minutes 0 to 59; "Z" for 0) as
// minutes east of UTC, or nothing when the text is not one.
std::optional<int> parse_tz_offset(std::string_view text);

// A civil date.
struct CivilDate {
  int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};
// Days since 1970-01-01 of a date, and back.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(int64_t days);

// The key of the period (k one of the periods) holding time, shifted by
// tz_minutes.
std::string period_key(GroupKey k, int64_t time, int tz_minutes);

}  // namespace zb
