// Number text: VAL, STR and numeric fields.
//
// Number text works on decimal digit strings: integers are written exactly,
// doubles through their shortest round-trip decimal form, which is then
// rounded half away from zero at the last written digit.  Rounding the
// shortest form (and not the exact binary value) makes 1.005 with two
// decimals give 1.01, as a reader of the number expects.

#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/error.h"

namespace zb {

namespace {

// Decimal digits of the magnitude of a number, split at the point, rounded
// half away from zero to dec decimals.  False for NaN and infinities.
struct Digits {
  // A carry digit, up to 309 integer digits and up to 255 decimals (the
  // most a numeric field can have).
  char buf[600];
  size_t int_len = 0;   // digits before the point, at least one
  size_t frac_len = 0;  // exactly dec digits after the point
  bool negative = false;
};

// Adds one unit at the last digit of buf[0, len); returns true when a
// carry comes out of the first digit.
bool increment_digits(char* buf, size_t len) {
  for (size_t k = len; k-- > 0;) {
    if (buf[k] == '9') {
      buf[k] = '0';
    } else {
      ++buf[k];
      return false;
    }
  }
  return true;
}

bool number_digits(const Value& n, int dec, Digits& out) {
  if (dec < 0) dec = 0;
  if (dec > 255) return false;
  char* p = out.buf;
  if (n.is_int) {
    uint64_t mag = n.i < 0 ? 0 - static_cast<uint64_t>(n.i) : static_cast<uint64_t>(n.i);
    auto r = std::to_chars(p, p + 32, mag);
    out.int_len = static_cast<size_t>(r.ptr - p);
    std::memset(p + out.int_len, '0', static_cast<size_t>(dec));
    out.frac_len = static_cast<size_t>(dec);
    out.negative = n.i < 0;
    return true;
  }
  double v = n.d;
  if (!std::isfinite(v)) return false;
  bool neg = std::signbit(v);
  double mag = std::fabs(v);
  // Shortest fixed form, at most 309 integer digits plus fraction; the
  // buffer leaves room for a carry digit and dec extra zeros.
  char tmp[400];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, mag, std::chars_format::fixed);
  if (r.ec != std::errc()) return false;
  size_t len = static_cast<size_t>(r.ptr - tmp);
  const char* dot = static_cast<const char*>(std::memchr(tmp, '.', len));
  size_t ilen = dot ? static_cast<size_t>(dot - tmp) : len;
  const char* frac = dot ? dot + 1 : tmp + len;
  size_t flen = dot ? len - ilen - 1 : 0;
  // One leading slot for a carry out of the integer part.
  p[0] = '0';
  std::memcpy(p + 1, tmp, ilen);
  size_t keep = flen < static_cast<size_t>(dec) ? flen : static_cast<size_t>(dec);
  std::memcpy(p + 1 + ilen, frac, keep);
  std::memset(p + 1 + ilen + keep, '0', static_cast<size_t>(dec) - keep);
  size_t total = 1 + ilen + static_cast<size_t>(dec);
  if (flen > static_cast<size_t>(dec) && frac[dec] >= '5') increment_digits(p, total);
  // Drop the carry slot (and any other leading zeros of the integer part,
  // keeping at least one digit before the point).
  size_t skip = 0;
  while (skip < ilen && p[skip] == '0') ++skip;
  std::memmove(p, p + skip, total - skip);
  out.int_len = 1 + ilen - skip;
  out.frac_len = static_cast<size_t>(dec);
  bool zero = true;
  for (size_t k = 0; k < out.int_len + out.frac_len; ++k) {
    if (p[k] != '0') {
      zero = false;
      break;
    }
  }
  // A value that rounds to zero is written without a sign: "-0" would read
  // back as 0 yet sort among the negatives in a numeric key.
  out.negative = neg && !zero;
  return true;
}

}  // namespace

namespace {

// The numeric text at the start of s: [begin, end) of sign, digits, point
// and digits, with counts.  Shared by VAL and VAL_DOUBLE.
struct NumText {
  bool negative = false;
  const char* digits = nullptr;  // first digit or point after the sign
  const char* end = nullptr;
  size_t int_digits = 0;
  size_t frac_digits = 0;
  bool point = false;
};

NumText scan_number(std::string_view s) {
  NumText t;
  const char* p = s.data();
  const char* e = p + s.size();
  while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p < e && (*p == '+' || *p == '-')) {
    t.negative = *p == '-';
    ++p;
  }
  t.digits = p;
  while (p < e && static_cast<unsigned char>(*p - '0') < 10) {
    ++p;
    ++t.int_digits;
  }
  if (p < e && *p == '.') {
    const char* q = p + 1;
    size_t f = 0;
    while (q < e && static_cast<unsigned char>(*q - '0') < 10) {
      ++q;
      ++f;
    }
    t.point = true;
    t.frac_digits = f;
    p = q;
  }
  t.end = p;
  return t;
}

double scanned_double(const NumText& t) {
  if (t.int_digits + t.frac_digits == 0) return 0.0;
  double v = 0;
  size_t total = t.int_digits + t.frac_digits;
  if (total <= 15) {
    // Exact mantissa and an exact power of ten: one correctly rounded division.
    uint64_t m = 0;
    for (const char* q = t.digits; q < t.end; ++q)
      if (*q != '.') m = m * 10 + static_cast<uint64_t>(*q - '0');
    static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    v = static_cast<double>(m) / kPow10[t.frac_digits];
  } else {
    const char* first = t.digits;
    const char* last = t.end;
    // from_chars wants at least one digit before a trailing point.
    if (t.point && t.frac_digits == 0) --last;
    std::from_chars_result r;
    if (t.int_digits == 0) {
      std::string tmp = "0";
      tmp.append(first, static_cast<size_t>(last - first));
      r = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v);
    } else {
      r = std::from_chars(first, last, v);
    }
    // Out of range: too many integer digits for a double, or a fraction
    // too small for one.
    if (r.ec == std::errc::result_out_of_range) {
      bool whole = false;
      for (size_t k = 0; k < t.int_digits && !whole; ++k) whole = t.digits[k] != '0';
      v = whole ? HUGE_VAL : 0.0;
    }
  }
  if (t.negative) v = -v;
  return v == 0 ? 0.0 : v;
}

}  // namespace

Value VAL(std::string_view s) {
  NumText t = scan_number(s);
  size_t zeros = 0;
  while (zeros < t.int_digits && t.digits[zeros] == '0') ++zeros;
  if (!t.point && t.int_digits - zeros <= 18) {
    int64_t m = 0;
    for (const char* q = t.digits; q < t.end; ++q) m = m * 10 + (*q - '0');
    return Value::integer(t.negative ? -m : m);
  }
  double v = scanned_double(t);
  int dec = static_cast<int>(t.frac_digits);
  return Value::number(v, v >= -999999999.0 && v < 1e10 ? 10 : 20, dec);
}

double VAL_DOUBLE(std::string_view s) {
  NumText t = scan_number(s);
  return scanned_double(t);
}

std::string STR(int64_t n, int64_t w) {
  if (w <= 0) w = 10;
  char buf[24];
  uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char* e = buf + sizeof buf;
  char* p = e;
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (n < 0) *--p = '-';
  size_t len = static_cast<size_t>(e - p);
  size_t width = static_cast<size_t>(w);
  if (len > width) return std::string(width, '*');
  std::string out(width - len, ' ');
  out.append(p, len);
  return out;
}

std::string STR(const Value& n, int64_t w, std::optional<int64_t> d) {
  if (w <= 0) w = 10;
  if (!n.is_number()) {
    raise_error(ErrorBuilder("BASE", fail::kStrArgument).operation("STR"));
    return std::string();
  }
  if (!d && n.is_int) return STR(n.i, w);
  int64_t dec = d ? *d : 0;
  if (dec < 0) dec = 0;
  std::string out;
  format_number(n, static_cast<int>(w > 32767 ? 32767 : w),
                static_cast<int>(dec > 32767 ? 32767 : dec), out);
  return out;
}

bool format_number(const Value& n, int len, int dec, std::string& out) {
  if (len < 0) len = 0;
  out.assign(static_cast<size_t>(len), '*');
  if (!n.is_number() || dec < 0) return false;
  const int int_room = dec > 0 ? len - dec - 1 : len;
  if (int_room < 1) return false;
  Digits dg;
  if (!number_digits(n, dec, dg)) return false;
  size_t need = dg.int_len + (dg.negative ? 1 : 0);
  if (need > static_cast<size_t>(int_room)) return false;
  char* p = out.data();
  size_t lead = static_cast<size_t>(int_room) - need;
  std::memset(p, ' ', lead);
  p += lead;
  if (dg.negative) *p++ = '-';
  std::memcpy(p, dg.buf, dg.int_len);
  p += dg.int_len;
  if (dec > 0) {
    *p++ = '.';
    std::memcpy(p, dg.buf + dg.int_len, dg.frac_len);
  }
  return true;
}

std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace zb
