// Number text: the numbers written at the start of a text, numbers
// written right-aligned in a width, and the text of numeric fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace zb {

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

// 1234567 -> "1,234,567".
std::string grouped(uint64_t n);

}  // namespace zb
