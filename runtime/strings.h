// Comparisons and string functions of the run, with exact comparison off.
//
// Strings are bytes; only a-z and A-Z have a case; order is unsigned byte
// value.  Functions take string_views and return fresh strings, so callers
// in hot loops can pass field bytes without copying them first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace zb {

// a = b with exact comparison off: true when b is a prefix of a (so an empty
// b equals everything).
bool str_eq(std::string_view a, std::string_view b);
// a < b and a > b under the same rule.
bool str_lt(std::string_view a, std::string_view b);
bool str_gt(std::string_view a, std::string_view b);
// a == b: same length, same bytes.
bool str_exact(std::string_view a, std::string_view b);
// a $ b: a not empty and contained in b.
bool str_contains(std::string_view a, std::string_view b);

// Value comparisons (strings by the rules above, numbers by value).
bool value_eq(const Value& a, const Value& b);
bool value_lt(const Value& a, const Value& b);
bool value_gt(const Value& a, const Value& b);
// Unary minus: integers keep exactness with the width rule of Value::integer.
Value value_neg(const Value& a);

std::string SPACE(int64_t n);
int64_t LEN(std::string_view s);
std::string_view TRIM_VIEW(std::string_view s);   // no copy
std::string TRIM(std::string_view s);
std::string_view SUBSTR_VIEW(std::string_view s, int64_t start,
                             std::optional<int64_t> count = std::nullopt);
std::string SUBSTR(std::string_view s, int64_t start,
                   std::optional<int64_t> count = std::nullopt);
int64_t AT(std::string_view find, std::string_view s);
std::string STRTRAN(std::string_view s, std::string_view find, std::string_view repl);
std::string UPPER(std::string_view s);
std::string LOWER(std::string_view s);
int ASC(std::string_view s);
// The number written at the start of s (leading blanks, tabs, CR, LF
// skipped; optional sign; digits, optional point and digits).  An integer
// Value when there is no point and the digits fit, a double otherwise.
Value VAL(std::string_view s);
double VAL_DOUBLE(std::string_view s);
// n right-aligned in w characters (w <= 0 counts as 10); w asterisks when it
// does not fit.  With d decimals: rounding half away from zero, point and d
// digits.  STR of a Value uses its integer or double form.
std::string STR(int64_t n, int64_t w);
std::string STR(const Value& n, int64_t w, std::optional<int64_t> d = std::nullopt);
// The number's text as a numeric field of length len with dec decimals
// holds it; false (and len asterisks) when it does not fit.
bool format_number(const Value& n, int len, int dec, std::string& out);

// The display text of a value (QQOUT of a non-string).
std::string value_text(const Value& v);

}  // namespace zb
