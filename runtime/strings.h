// Comparisons and string functions of the run, with exact comparison off.
// The number functions (VAL, STR) are in number_text.h.
//
// Strings are bytes; only a-z and A-Z have a case; order is unsigned byte
// value.  Functions take string_views and return fresh strings, so callers
// in hot loops can pass field bytes without copying them first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/number_text.h"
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
// The display text of a value (QQOUT of a non-string).
std::string value_text(const Value& v);

}  // namespace zb
