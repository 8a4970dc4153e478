// Comparisons and string functions.

#include "runtime/strings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runtime/error.h"

namespace zb {

namespace {

// memcmp of the common prefix: <0, 0, >0 by unsigned byte value.
int prefix_compare(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  // An empty view may hold a null pointer, which memcmp must not be given even for length 0.
  return n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
}

// Raises the argument error of an operator applied to values of the wrong
// kind.  The caller goes on with a neutral result.
void operand_error(Failure failure, const char* op) {
  raise_error(ErrorBuilder("BASE", failure).operation(op));
}

// Three-way comparison of two numbers by value; integers compare exactly,
// a double against an integer through long double (64-bit mantissa).
int number_compare(const Value& a, const Value& b) {
  // Subtracting the two tests gives -1, 0 or 1; a.i - b.i could overflow.
  if (a.is_int && b.is_int) return (a.i > b.i) - (a.i < b.i);
  long double x = a.is_int ? static_cast<long double>(a.i) : a.d;
  long double y = b.is_int ? static_cast<long double>(b.i) : b.d;
  return (x > y) - (x < y);
}

}  // namespace

// Not symmetric: "abc" = "ab" holds, "ab" = "abc" does not, because the common prefix matches but
// a is the shorter. For any pair exactly one of str_eq, str_lt and str_gt is true, so a change to
// one needs the others changed with it.
bool str_eq(std::string_view a, std::string_view b) {
  if (b.empty()) return true;
  if (a.empty()) return false;
  return prefix_compare(a, b) == 0 && a.size() >= b.size();
}

bool str_lt(std::string_view a, std::string_view b) {
  if (b.empty()) return false;
  if (a.empty()) return true;
  int c = prefix_compare(a, b);
  if (c != 0) return c < 0;
  // Equal over the common length: a is less only when it is the shorter, so "ab" < "abc" holds,
  // while "abc" against "ab" counts as equal.
  return a.size() < b.size();
}

bool str_gt(std::string_view a, std::string_view b) {
  if (b.empty() || a.empty()) return false;
  // A tie on the prefix is never greater: a longer a is equal to b, a shorter one is less.
  return prefix_compare(a, b) > 0;
}

bool str_exact(std::string_view a, std::string_view b) { return a == b; }

bool str_contains(std::string_view a, std::string_view b) {
  // The empty test is needed because find() reports an empty a at position 0.
  return !a.empty() && a.size() <= b.size() && b.find(a) != std::string_view::npos;
}

bool value_eq(const Value& a, const Value& b) {
  if (a.is_string() && b.is_string()) return str_eq(a.s, b.s);
  if (a.is_number() && b.is_number()) return number_compare(a, b) == 0;
  if (a.is_logical() && b.is_logical()) return a.log == b.log;
  if (a.is_date() && b.is_date()) return a.date == b.date;
  // NIL equals only NIL; comparing with it is no error.
  if (a.is_absent() || b.is_absent()) return a.is_absent() && b.is_absent();
  operand_error(fail::kEqualOperands, "=");
  return false;
}

bool value_lt(const Value& a, const Value& b) {
  if (a.is_string() && b.is_string()) return str_lt(a.s, b.s);
  if (a.is_number() && b.is_number()) return number_compare(a, b) < 0;
  if (a.is_logical() && b.is_logical()) return !a.log && b.log;
  // Dates are integers of the form yyyymmdd, so integer order is calendar order and the empty
  // date, 0, comes first.
  if (a.is_date() && b.is_date()) return a.date < b.date;
  // NIL has no exemption here as it has in value_eq: ordering it raises the error.
  operand_error(fail::kLessOperands, "<");
  return false;
}

bool value_gt(const Value& a, const Value& b) {
  if (a.is_string() && b.is_string()) return str_gt(a.s, b.s);
  if (a.is_number() && b.is_number()) return number_compare(a, b) > 0;
  if (a.is_logical() && b.is_logical()) return a.log && !b.log;
  if (a.is_date() && b.is_date()) return a.date > b.date;
  operand_error(fail::kGreaterOperands, ">");
  return false;
}

Value value_neg(const Value& a) {
  if (!a.is_number()) {
    operand_error(fail::kMinusOperands, "-");
    return Value::absent();
  }
  if (a.is_int) {
    // The lowest int64_t has no positive counterpart, so negating it as an integer would overflow;
    // as a double the result, 2 to the power 63, is exact.
    if (a.i == std::numeric_limits<int64_t>::min())
      return Value::number(-static_cast<double>(a.i), 20, 0);
    return Value::integer(-a.i);
  }
  return Value::number(-a.d, a.width, a.dec);
}

std::string SPACE(int64_t n) {
  // A negative n cast to size_t would ask for an enormous string.
  return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

int64_t LEN(std::string_view s) { return static_cast<int64_t>(s.size()); }

// Cuts trailing blanks only, and the result points into s, so it must not outlive those bytes.
std::string_view TRIM_VIEW(std::string_view s) {
  size_t n = s.size();
  // Field values end in long runs of blanks: eight at a time first.
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  // memcpy reads the eight bytes at any alignment, and byte order does not matter as all eight are
  // equal. Two letters and 18 blanks go from n = 20 to 12 to 4 here, then the byte loop ends at 2.
  uint64_t chunk;
  while (n >= 8 && (std::memcpy(&chunk, s.data() + n - 8, 8), chunk == kBlanks)) n -= 8;
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string TRIM(std::string_view s) { return std::string(TRIM_VIEW(s)); }

std::string_view SUBSTR_VIEW(std::string_view s, int64_t start,
                             std::optional<int64_t> count) {
  const int64_t len = static_cast<int64_t>(s.size());
  if (start == 0) {
    start = 1;
  } else if (start < 0) {
    // Counts from the end: in "ABCDE" a start of -2 becomes 5 - 2 + 1 = 4, giving "DE". A start
    // before the string, such as -9, becomes 1 and does not shorten count.
    start = len + start + 1;
    if (start < 1) start = 1;
  }
  if (start > len) return {};
  int64_t avail = len - start + 1;
  int64_t take = avail;
  if (count) {
    if (*count <= 0) return {};
    // Comparing with what is left, rather than adding count to start, cannot overflow for a huge
    // count.
    if (*count < avail) take = *count;
  }
  return s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(take));
}

std::string SUBSTR(std::string_view s, int64_t start, std::optional<int64_t> count) {
  return std::string(SUBSTR_VIEW(s, start, count));
}

// Positions count from 1, which leaves 0 for "not found" and for an empty find.
int64_t AT(std::string_view find, std::string_view s) {
  if (find.empty() || find.size() > s.size()) return 0;
  size_t pos = s.find(find);
  return pos == std::string_view::npos ? 0 : static_cast<int64_t>(pos) + 1;
}

std::string STRTRAN(std::string_view s, std::string_view find, std::string_view repl) {
  // An empty find would match without advancing, and the loops below would never end.
  if (find.empty() || find.size() > s.size()) return std::string(s);
  std::string out;
  if (repl.size() <= find.size()) {
    out.reserve(s.size());
  } else {
    // Growing replacement: count first so that one reserve suffices.
    size_t hits = 0;
    for (size_t p = s.find(find); p != std::string_view::npos; p = s.find(find, p + find.size()))
      ++hits;
    // "a,b,c" with "," replaced by ", " has 2 hits and needs 5 + 2 * 1 = 7 bytes.
    out.reserve(s.size() + hits * (repl.size() - find.size()));
  }
  // Everything before from is already in out. The search resumes after each match in s, so matches
  // do not overlap and replaced text is not searched again: "aaa" with "aa" replaced by "b" gives
  // "ba".
  size_t from = 0;
  for (size_t p = s.find(find); p != std::string_view::npos; p = s.find(find, from)) {
    out.append(s.data() + from, p - from);
    out.append(repl.data(), repl.size());
    from = p + find.size();
  }
  out.append(s.data() + from, s.size() - from);
  return out;
}

namespace {

// Moves the bytes from first to first + 25 by delta, one pass written so
// that the compiler can vectorise it.
std::string shift_range(std::string_view s, unsigned char first, int delta) {
  std::string out(s.size(), '\0');
  const unsigned char* src = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char* dst = reinterpret_cast<unsigned char*>(out.data());
  const size_t n = s.size();
  for (size_t k = 0; k < n; ++k) {
    unsigned char c = src[k];
    // The cast wraps bytes below first to large values, so one comparison tests both ends of the
    // range. With first = 'a', 'c' gives 2 and is moved, while 'A' gives 65 - 97 + 256 = 224 and
    // stays.
    unsigned char in = static_cast<unsigned char>(c - first) < 26 ? 1 : 0;
    dst[k] = static_cast<unsigned char>(c + in * delta);
  }
  return out;
}

}  // namespace

std::string UPPER(std::string_view s) { return shift_range(s, 'a', -32); }

std::string LOWER(std::string_view s) { return shift_range(s, 'A', 32); }

// The unsigned cast keeps bytes from 128 up positive; an empty string and a leading zero byte both
// give 0.
int ASC(std::string_view s) { return s.empty() ? 0 : static_cast<unsigned char>(s[0]); }

std::string value_text(const Value& v) {
  switch (v.kind) {
    case Kind::String:
      return v.s;
    case Kind::Number: {
      int64_t w = v.width > 0 ? v.width : 10;
      // Decimals widen the field: width 10 with 2 decimals asks STR for 10 + 2 + 1 = 13, the 1
      // being for the point.
      if (v.dec > 0) return STR(v, w + v.dec + 1, v.dec);
      return STR(v, w, 0);
    }
    case Kind::Logical:
      return v.log ? ".T." : ".F.";
    case Kind::Date: {
      if (v.date == 0) return "  /  /  ";
      // 20240315 splits into 2024, 3 and 15 and prints as 03/15/24.
      int y = v.date / 10000, m = v.date / 100 % 100, d = v.date % 100;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y % 100);
      return buf;
    }
    case Kind::ValueArray:
      return "{ Array }";
    case Kind::CodeBlock:
      return "{|| Block }";
    case Kind::Absent:
      break;
  }
  return "NIL";
}

}  // namespace zb
