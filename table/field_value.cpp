// Field values to and from their record bytes.
#include "table/field_value.h"

#include <cstring>
#include <string>

#include "runtime/number_text.h"
#include "runtime/utf8.h"
#include "table/dbf_format.h"

namespace zb {

namespace {

// The number text of a numeric field: leading white space, an optional
// sign, digits with at most one point; stops at anything else.
Value parse_numeric(std::string_view t, uint32_t len, uint32_t dec) {
  size_t i = 0;
  while (i < t.size() && dbf::is_leading_space(t[i])) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    neg = t[i] == '-';
    ++i;
  }
  size_t start = i;
  int64_t whole = 0;
  int digits = 0;
  bool exact = true;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    // Eighteen digits always fit in int64_t; from the nineteenth on, whole is incomplete and the
    // text is converted as a double instead.
    if (digits < 18) {
      whole = whole * 10 + (t[i] - '0');
    } else {
      exact = false;
    }
    ++digits;
    ++i;
  }
  bool fraction = false;
  if (i < t.size() && t[i] == '.') {
    size_t j = i + 1;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    // A point with no digits after it is no fraction, so "12." in a field without decimals still
    // gives an integer.
    fraction = j > i + 1;
    i = j;
  }
  if (dec == 0 && !fraction && exact) {
    return Value::integer(neg ? -whole : whole, static_cast<int>(len));
  }
  double d = 0;
  if (exact && !fraction) {
    d = static_cast<double>(whole);
  } else {
    // The slice starts after the sign, which is applied once below: "-12.50" converts 12.50 and
    // then becomes -12.5.
    d = VAL_DOUBLE(t.substr(start, i - start));
  }
  if (neg) d = -d;
  if (dec == 0) return Value::number(d, static_cast<int>(len), 0);
  // The width counts the places before the point: length 10 with 2 decimals gives 7. Length 3 with
  // 2 decimals gives 0, which is raised to 1.
  int width = static_cast<int>(len) - static_cast<int>(dec) - 1;
  if (width < 1) width = 1;
  return Value::number(d, width, static_cast<int>(dec));
}

int32_t parse_date(std::string_view t) {
  if (t.size() < 8) return 0;
  int32_t v = 0;
  for (size_t i = 0; i < 8; ++i) {
    // One non-digit makes the whole date 0, the empty date, so eight blanks read as empty. The
    // calendar is not checked.
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

}  // namespace

Value decode_field(const FieldDesc& f, std::string_view t) {
  switch (f.type) {
    case 'C':
      return Value::string(t);
    case 'N':
      return parse_numeric(t, f.len, f.dec);
    case 'L':
      return Value::logical(!t.empty() &&
                            (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y'));
    case 'D':
      return Value::date_ymd(parse_date(t));
    default:
      return Value::absent();
  }
}

FieldFit encode_field(const FieldDesc& f, const Value& v, char* p, bool utf8) {
  switch (f.type) {
    case 'C': {
      if (!v.is_string()) return FieldFit::WrongType;
      // n must not exceed f.len, or the padding count below would wrap around to a huge size.
      const size_t n = field_cut(v.s, f.len, utf8);
      std::memcpy(p, v.s.data(), n);
      std::memset(p + n, ' ', f.len - n);
      return FieldFit::Stored;
    }
    case 'N': {
      if (!v.is_number()) return FieldFit::WrongType;
      std::string text;
      const bool fits = format_number(v, static_cast<int>(f.len), static_cast<int>(f.dec), text);
      if (!fits || text.size() != f.len) {
        std::memset(p, '*', f.len);
        return FieldFit::TooWide;
      }
      std::memcpy(p, text.data(), f.len);
      return FieldFit::Stored;
    }
    case 'L':
      if (!v.is_logical()) return FieldFit::WrongType;
      p[0] = v.log ? 'T' : 'F';
      return FieldFit::Stored;
    case 'D': {
      if (!v.is_date()) return FieldFit::WrongType;
      // Values outside 1 to 99991231 are stored as blanks, which parse_date reads back as 0.
      if (v.date <= 0 || v.date > 99991231) {
        std::memset(p, ' ', 8);
      } else {
        int32_t x = v.date;
        // Digits are placed from the right, so 20240131 puts its last 1 in p[7], and a smaller
        // value gets leading zeros up to eight digits.
        for (int i = 7; i >= 0; --i) {
          p[i] = static_cast<char>('0' + x % 10);
          x /= 10;
        }
      }
      return FieldFit::Stored;
    }
    default:
      return FieldFit::WrongType;
  }
}

}  // namespace zb
