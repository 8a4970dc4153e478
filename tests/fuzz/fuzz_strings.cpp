// Fuzz target: the comparisons and string functions against the plain
// reference versions in reference.h, and the number text (VAL, STR,
// format_number) against a reference built on printf/strtod.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "reference.h"
#include "runtime/error.h"
#include "runtime/strings.h"

using zbfuzz::show;

namespace {

std::string two(std::string_view a, std::string_view b) { return show(a) + " " + show(b); }

// Takes the sign of the reference result as the one truth for equal, less and greater, so exactly
// one of the three may hold for a pair. The caller runs it with the arguments swapped as well.
void check_compare(std::string_view a, std::string_view b) {
  int r = zbref::compare(a, b);
  ZBFUZZ_CHECK(zb::str_eq(a, b) == (r == 0), two(a, b));
  ZBFUZZ_CHECK(zb::str_lt(a, b) == (r < 0), two(a, b));
  ZBFUZZ_CHECK(zb::str_gt(a, b) == (r > 0), two(a, b));
  // Exact equality asks more than a zero result: the sizes must agree and the reference must give
  // zero in both directions.
  ZBFUZZ_CHECK(zb::str_exact(a, b) == (a.size() == b.size() && zbref::compare(a, b) == 0 &&
                                       zbref::compare(b, a) == 0),
               two(a, b));
  // The same bytes wrapped as Values must order just as the raw strings do, so the two sets of
  // comparisons cannot drift apart.
  zb::Value va = zb::Value::string(a), vb = zb::Value::string(b);
  ZBFUZZ_CHECK(zb::value_eq(va, vb) == (r == 0), two(a, b));
  ZBFUZZ_CHECK(zb::value_lt(va, vb) == (r < 0), two(a, b));
  ZBFUZZ_CHECK(zb::value_gt(va, vb) == (r > 0), two(a, b));
  ZBFUZZ_CHECK(zb::str_contains(a, b) == zbref::contains(a, b), two(a, b));
  ZBFUZZ_CHECK(zb::AT(a, b) == zbref::at(a, b), two(a, b));
}

void check_simple(std::string_view s) {
  ZBFUZZ_CHECK(zb::TRIM(s) == zbref::trim(s), show(s));
  ZBFUZZ_CHECK(zb::TRIM_VIEW(s) == zbref::trim(s), show(s));
  ZBFUZZ_CHECK(zb::UPPER(s) == zbref::upper(s), show(s));
  ZBFUZZ_CHECK(zb::LOWER(s) == zbref::lower(s), show(s));
  ZBFUZZ_CHECK(zb::LEN(s) == static_cast<int64_t>(s.size()), show(s));
  // An empty string has code 0. The unsigned cast keeps bytes from 0x80 up positive, so 0xE9 is
  // expected as 233 and not as a negative number.
  ZBFUZZ_CHECK(zb::ASC(s) == (s.empty() ? 0 : static_cast<unsigned char>(s[0])), show(s));
}

// An empty count stands for a call without a length. The copying and the view form are held to the
// same reference text.
void check_substr(std::string_view s, int64_t start, std::optional<int64_t> count) {
  std::string want = zbref::substr(s, start, count);
  std::string detail = show(s) + " start " + std::to_string(start) + " count " +
                       (count ? std::to_string(*count) : std::string("none"));
  ZBFUZZ_CHECK(zb::SUBSTR(s, start, count) == want, detail);
  ZBFUZZ_CHECK(zb::SUBSTR_VIEW(s, start, count) == want, detail);
}

void check_strtran(std::string_view s, std::string_view find, std::string_view repl) {
  ZBFUZZ_CHECK(zb::STRTRAN(s, find, repl) == zbref::strtran(s, find, repl),
               show(s) + " " + show(find) + " " + show(repl));
}

// ---- numbers ----------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// VAL read literally: white space, sign, digits, point, digits; the digit
// text then goes through strtod.
void check_val(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::string ip, fp;
  bool point = false;
  while (i < s.size() && is_digit(s[i])) ip.push_back(s[i++]);
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && is_digit(s[i])) fp.push_back(s[i++]);
  }
  zb::Value v = zb::VAL(s);
  ZBFUZZ_CHECK(v.is_number(), show(s));
  ZBFUZZ_CHECK(v.dec >= 0, show(s));
  // Leading zeros don't count towards the size of the number: "0012" has two significant digits
  // and "000" has none.
  size_t significant = ip.size();
  for (char c : ip) {
    if (c != '0') break;
    --significant;
  }
  // Without a point, up to 18 digits must come back as an exact integer; 18 nines still fit in
  // int64_t, so the loop below cannot overflow. Text with no digits at all, such as "-" or "abc",
  // gives integer 0. A bare trailing point, as in "12.", already leads to the double path.
  if (!point && significant <= 18) {
    int64_t want = 0;
    for (char c : ip) want = want * 10 + (c - '0');
    if (neg) want = -want;
    ZBFUZZ_CHECK(v.is_int && v.i == want, show(s));
    return;
  }
  // Rebuilds the number so that strtod sees digits on both sides of the point: "-.5" becomes
  // "-0.50" and "12." becomes "12.0". The added zero never changes the value, so the results can
  // be compared for exact equality.
  std::string text;
  if (neg) text.push_back('-');
  text.append(ip.empty() ? std::string_view("0") : std::string_view(ip));
  text.push_back('.');
  text.append(fp);
  text.push_back('0');
  double want = std::strtod(text.c_str(), nullptr);
  ZBFUZZ_CHECK(v.as_double() == want, show(s) + " got " + std::to_string(v.as_double()));
  ZBFUZZ_CHECK(zb::VAL_DOUBLE(s) == want, show(s));
}

// The digits of |x| in fixed notation, from its shortest decimal form that
// reads back as x: for each precision, the correctly rounded printf digits
// and their neighbours one unit away in the last digit (the shortest form
// that reads back need not be the correctly rounded one).
//
// From 2^53 on every double is a whole number, and its exact digits are
// written (more than 16 significant digits are the writer's choice; these
// are the exact ones).
void shortest_fixed(double mag, std::string& ip, std::string& fp) {
  ip.clear();
  fp.clear();
  if (mag >= 9007199254740992.0) {
    // The largest finite double has 309 digits before the point, so the buffer holds every value
    // that gets here. The caller keeps infinities and NaN out. fp stays empty.
    char big[400];
    std::snprintf(big, sizeof big, "%.0f", mag);
    ip.assign(big, std::strlen(big));
    return;
  }
  if (mag == 0) {
    ip = "0";
    return;
  }
  std::string digits;
  int e10 = 0;  // mag = digits x 10^e10
  // Precision grows from one digit and stops at the first hit, which makes that hit the shortest.
  // Seventeen significant digits are enough to identify any double, so the loop ends with digits
  // filled.
  for (int prec = 1; prec <= 17 && digits.empty(); ++prec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, mag);
    uint64_t m = 0;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
      if (is_digit(*p)) m = m * 10 + static_cast<uint64_t>(*p - '0');
    // The point was skipped while m was gathered, so the exponent is lowered by the digits that
    // followed it: 2.5 prints as 2.5e+00 at two digits, giving m = 25 and exp = -1.
    int exp = std::atoi(p + 1) - (prec - 1);
    for (uint64_t cand : {m, m + 1, m - 1}) {
      // With m = 1 the lower neighbour is 0, which can't stand for a nonzero magnitude.
      if (cand == 0) continue;
      std::string text = std::to_string(cand) + "e" + std::to_string(exp);
      if (std::strtod(text.c_str(), nullptr) == mag) {
        digits = std::to_string(cand);
        e10 = exp;
        break;
      }
    }
  }
  if (digits.empty()) zbfuzz::fail("no shortest form");
  if (e10 >= 0) {
    ip = digits + std::string(static_cast<size_t>(e10), '0');
    return;
  }
  // k is the number of decimals. For 12.5 the digits are 125 and k is 1, giving "12" and "5"; for
  // 0.05 the single digit 5 with k = 2 needs a zero in front, giving "0" and "05".
  size_t k = static_cast<size_t>(-e10);
  if (digits.size() > k) {
    ip = digits.substr(0, digits.size() - k);
    fp = digits.substr(digits.size() - k);
  } else {
    ip = "0";
    fp = std::string(k - digits.size(), '0') + digits;
  }
}

// Number text of a field of length len with dec decimals, or len asterisks.
std::string ref_number(bool negative, std::string ip, std::string fp, int len, int dec) {
  // Round half away from zero at the last kept decimal.
  std::string all = "0" + ip + (fp.size() >= static_cast<size_t>(dec)
                                    ? fp.substr(0, static_cast<size_t>(dec))
                                    : fp + std::string(static_cast<size_t>(dec) - fp.size(), '0'));
  // Rounding looks at the decimal digits, not at the binary value: 1.005 with two decimals becomes
  // 1.01, although the double lies slightly below the tie. The "0" put in front of all gives a
  // carry somewhere to stop: 9.96 with one decimal goes from "099" to "100" and reads 10.0.
  if (fp.size() > static_cast<size_t>(dec) && fp[static_cast<size_t>(dec)] >= '5') {
    size_t k = all.size();
    while (k-- > 0) {
      if (all[k] == '9') {
        all[k] = '0';
      } else {
        ++all[k];
        break;
      }
    }
  }
  std::string int_part = all.substr(0, all.size() - static_cast<size_t>(dec));
  std::string frac_part = all.substr(all.size() - static_cast<size_t>(dec));
  while (int_part.size() > 1 && int_part[0] == '0') int_part.erase(0, 1);
  // Tested after rounding, so that -0.04 with one decimal gives "0.0" without a minus sign.
  bool zero = int_part.find_first_not_of('0') == std::string::npos &&
              frac_part.find_first_not_of('0') == std::string::npos;
  std::string text = (negative && !zero ? "-" : "") + int_part;
  // The decimals and the point are taken out of len first: length 5 with one decimal leaves 3
  // columns for sign and integer digits. A length of 0 leaves no room and yields an empty string,
  // so len must not be negative here.
  int room = dec > 0 ? len - dec - 1 : len;
  if (room < 1 || static_cast<int>(text.size()) > room) return std::string(static_cast<size_t>(len), '*');
  std::string out(static_cast<size_t>(room) - text.size(), ' ');
  out += text;
  if (dec > 0) out += "." + frac_part;
  return out;
}

void check_format_int(int64_t n, int len, int dec) {
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64_t, where
  // -n would overflow.
  uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string want = ref_number(n < 0, std::to_string(mag), "", len, dec);
  std::string got;
  bool ok = zb::format_number(zb::Value::integer(n), len, dec, got);
  std::string detail = std::to_string(n) + " in " + std::to_string(len) + "," +
                       std::to_string(dec) + " got " + show(got) + " want " + show(want);
  ZBFUZZ_CHECK(got == want, detail);
  // Success means that the number fitted. Length 0 needs its own term, because the expected text
  // is then empty and contains no asterisk.
  ZBFUZZ_CHECK(ok == (len > 0 && want.find('*') == std::string::npos), detail);
  if (len >= 1) ZBFUZZ_CHECK(zb::STR(zb::Value::integer(n), len, dec) == want, detail);
}

void check_format_double(double x, int len, int dec) {
  std::string got;
  bool ok = zb::format_number(zb::Value::number(x, 10, 2), len, dec, got);
  char xs[40];
  std::snprintf(xs, sizeof xs, "%.17g", x);
  std::string want;
  // Infinities and NaN have no digits to write, so the field is expected to be filled with
  // asterisks.
  if (!std::isfinite(x)) {
    want = std::string(static_cast<size_t>(len), '*');
  } else {
    std::string ip, fp;
    shortest_fixed(std::fabs(x), ip, fp);
    // signbit also reports negative zero as negative; ref_number drops that sign again.
    want = ref_number(std::signbit(x), ip, fp, len, dec);
  }
  std::string detail = std::string(xs) + " in " + std::to_string(len) + "," +
                       std::to_string(dec) + " got " + show(got) + " want " + show(want);
  ZBFUZZ_CHECK(got == want, detail);
  ZBFUZZ_CHECK(ok == (len > 0 && want.find('*') == std::string::npos), detail);
}

void check_str_int(int64_t n, int64_t w) {
  std::string digits = std::to_string(n);
  // A width of zero or less means 10 columns. The minus sign counts as a column, so -1234 in width
  // 4 gives four asterisks.
  int64_t width = w <= 0 ? 10 : w;
  std::string want = static_cast<int64_t>(digits.size()) > width
                         ? std::string(static_cast<size_t>(width), '*')
                         : std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
  ZBFUZZ_CHECK(zb::STR(n, w) == want, std::to_string(n) + " width " + std::to_string(w));
}

void check_neg(int64_t n) {
  zb::Value v = zb::value_neg(zb::Value::integer(n));
  ZBFUZZ_CHECK(v.is_number(), std::to_string(n));
  // The smallest int64_t has no positive counterpart, so its negation is expected as the double
  // 2^63.
  if (n == std::numeric_limits<int64_t>::min()) {
    ZBFUZZ_CHECK(v.as_double() == -static_cast<double>(n), std::to_string(n));
    return;
  }
  ZBFUZZ_CHECK(v.is_int && v.i == -n, std::to_string(n));
  // The width is 10 as long as the negated number, sign included, fits in ten columns: -999999999
  // and 9999999999 just do, while -1000000000 needs 20.
  ZBFUZZ_CHECK(v.width == (-n >= -999999999LL && -n <= 9999999999LL ? 10 : 20), std::to_string(n));
}

int64_t pick_int(zbfuzz::Input& in) {
  switch (in.byte() % 4) {
    case 0:
      return static_cast<int64_t>(in.u64());
    case 1:
      return in.range(-1000, 1000);
    case 2: {
      int64_t p = 1;
      // Powers of ten up to 10^18, which still fits, moved by at most 2 either way. Values such as
      // 99 and 100 sit where the digit count changes.
      int e = static_cast<int>(in.byte() % 19);
      for (int k = 0; k < e; ++k) p *= 10;
      return p - in.range(0, 2) * (in.byte() & 1 ? 1 : -1);
    }
    default:
      return (in.byte() & 1) ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
  }
}

double pick_double(zbfuzz::Input& in) {
  if (in.byte() & 1) {
    // Any bit pattern is allowed, so NaN, infinities, subnormals and negative zero all reach the
    // formatter.
    uint64_t bits = in.u64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A short decimal such as 2.5 or -1.005: the rounding ties.
  int64_t m = in.range(-32768, 32767) * (in.byte() % 8 == 0 ? 1000003 : 1);
  int k = static_cast<int>(in.byte() % 8);
  double x = static_cast<double>(m);
  for (int i = 0; i < k; ++i) x /= 10;
  return x;
}

}  // namespace

// Values are carved from the input in a fixed order, so adding, removing or moving a read changes
// what saved inputs decode to. Short inputs still run every check, as exhausted reads give zeros
// and empty strings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    zb::set_error_handler([](const zb::RtError& e) -> zb::ErrorAnswer {
      zbfuzz::fail("unexpected run-time error", zb::error_message(e));
    });
    return true;
  }();
  (void)init;
  zbfuzz::Input in(data, size);
  std::string_view a = in.str();
  std::string_view b = in.str();
  std::string_view c = in.str();

  check_compare(a, b);
  check_compare(b, a);
  // Two independent strings seldom share a long prefix, so a string is also compared with its own
  // first half.
  check_compare(a, a.substr(0, a.size() / 2));
  check_simple(a);
  check_strtran(a, b, c);
  // Short search texts are found far more often than whole random strings, so replacements really
  // take place.
  check_strtran(a, b.substr(0, 2), c.substr(0, 3));
  check_val(a);
  check_val(b);

  int64_t start = in.range(-300, 300);
  // Bit 0 decides whether SUBSTR gets a count; bit 1 keeps the decimals below 12, so that fewer
  // results are mere asterisks.
  uint8_t mode = in.byte();
  std::optional<int64_t> count;
  if (mode & 1) count = in.range(-5, 300);
  check_substr(a, start, count);
  check_substr(b, in.range(-3, 3), std::nullopt);
  ZBFUZZ_CHECK(zb::SPACE(in.range(-5, 300)).find_first_not_of(' ') == std::string::npos, "");
  int64_t sp = in.range(-5, 300);
  ZBFUZZ_CHECK(zb::SPACE(sp) == zbref::space(sp), std::to_string(sp));

  int64_t n = pick_int(in);
  check_str_int(n, in.range(-3, 40));
  check_neg(n);
  int len = static_cast<int>(in.range(0, 300));
  // Decimals up to 255, the most a numeric field holds.
  int dec = static_cast<int>(in.range(0, 255));
  if (mode & 2) dec %= 12;
  check_format_int(n, len, dec);
  double x = pick_double(in);
  check_format_double(x, len, dec);
  check_format_double(x, static_cast<int>(in.range(1, 40)), static_cast<int>(in.range(0, 6)));

  // Whatever is left: one long string through the functions that scan.
  std::string_view r = in.rest();
  // rest() empties the input, so it has to stay after all other reads.
  check_simple(r);
  check_strtran(r, a.substr(0, 3), b.substr(0, 2));
  check_compare(r, a);
  check_val(r);
  return 0;
}
