// Comparisons, string functions and number text.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/strings.h"

namespace zb {
namespace {

using namespace std::string_literals;

// Each row holds an ordered pair with exactly one flag true, because equality here depends on
// which side is which. The right operand sets the length compared: "HELLO" equals "HELL", yet
// "HELL" is less than "HELLO". In the same way " " equals "", while "" is less than " ".
struct CmpCase {
  std::string a, b;
  bool eq, lt, gt;
};

TEST(Compare, NonExactRules) {
  const std::vector<CmpCase> cases = {
      {"", " ", false, true, false},
      {" ", "", true, false, false},
      {"", "", true, false, false},
      {"HELLO", "HELL", true, false, false},
      {"HELL", "HELLO", false, true, false},
      {"AB ", "AB", true, false, false},
      {"AB", "AB ", false, true, false},
      {"ABC", "ABD", false, true, false},
      {"ABD", "ABC", false, false, true},
      {"abc", "ABC", false, false, true},
      {"\xE9", "z", false, false, true},    // unsigned byte order
      {"\x1F", " ", false, true, false},    // below blank
      {"A\0B"s, "A\0C"s, false, true, false},  // NUL is an ordinary byte
      {"SAME", "SAME", true, false, false},
  };
  for (const CmpCase& c : cases) {
    SCOPED_TRACE("a='" + c.a + "' b='" + c.b + "'");
    EXPECT_EQ(str_eq(c.a, c.b), c.eq);
    EXPECT_EQ(str_lt(c.a, c.b), c.lt);
    EXPECT_EQ(str_gt(c.a, c.b), c.gt);
    // The same pair goes through the Value comparisons, which must agree with the plain string
    // ones for two strings.
    Value va = Value::string(c.a), vb = Value::string(c.b);
    EXPECT_EQ(value_eq(va, vb), c.eq);
    EXPECT_EQ(value_lt(va, vb), c.lt);
    EXPECT_EQ(value_gt(va, vb), c.gt);
  }
}

TEST(Compare, TheRunsTests) {
  // TRIM of a blank field < " " is true; a field starting with a letter is > " ".
  EXPECT_TRUE(str_lt(TRIM_VIEW("     "), " "));
  // TRIM takes blanks off the end only, so this leaves "  x". That still starts with a blank and
  // therefore equals " " instead of sorting below it.
  EXPECT_FALSE(str_lt(TRIM_VIEW("  x  "), " "));
  EXPECT_TRUE(str_gt(TRIM_VIEW("x  "), " "));
  EXPECT_FALSE(str_gt(TRIM_VIEW("   "), " "));
  // The first ten bytes are three blanks, an x and six blanks, so the fourth byte decides against
  // ten blanks. The next check has ten blanks on both sides, and equal is not greater.
  EXPECT_TRUE(str_gt(SUBSTR_VIEW("   x      more", 1, 10), SPACE(10)));
  EXPECT_FALSE(str_gt(SUBSTR_VIEW("          more", 1, 10), SPACE(10)));
}

TEST(Compare, ExactAndContains) {
  EXPECT_TRUE(str_exact("AB", "AB"));
  EXPECT_FALSE(str_exact("AB ", "AB"));
  EXPECT_FALSE(str_exact("", " "));
  EXPECT_TRUE(str_exact("", ""));
  // The text looked for comes first. An empty one is found nowhere, not even in an empty string.
  EXPECT_FALSE(str_contains("a", ""));
  EXPECT_FALSE(str_contains("", "abc"));
  EXPECT_FALSE(str_contains("", ""));
  EXPECT_TRUE(str_contains("bc", "abc"));
  EXPECT_FALSE(str_contains("abcd", "abc"));
  EXPECT_TRUE(str_contains("#", "A#B"));
}

TEST(Compare, NumbersByValue) {
  // Width and decimals are display properties and take no part in the comparison, so 3 with no
  // decimals equals 3.0 with two.
  EXPECT_TRUE(value_eq(Value::integer(3), Value::number(3.0, 10, 2)));
  EXPECT_TRUE(value_lt(Value::integer(-5), Value::integer(2)));
  EXPECT_TRUE(value_gt(Value::number(2.5, 10, 1), Value::integer(2)));
  EXPECT_FALSE(value_lt(Value::integer(INT64_MAX), Value::integer(INT64_MAX - 1)));
  // Integers beyond a double's mantissa still compare exactly with doubles.
  EXPECT_TRUE(value_gt(Value::integer((int64_t{1} << 53) + 1), Value::number(9007199254740992.0, 20, 0)));
}

TEST(Compare, NilEqualsOnlyNil) {
  // NIL can be compared for equality with a value of another kind without raising an error. The
  // handler turns a call into a test failure, so a false result reached through an error cannot
  // pass unnoticed.
  ErrorHandler old = set_error_handler([](const RtError&) -> ErrorAnswer {
    ADD_FAILURE() << "no error expected";
    return ErrorAnswer::Default;
  });
  EXPECT_TRUE(value_eq(Value::absent(), Value::absent()));
  EXPECT_FALSE(value_eq(Value::absent(), Value::string("")));
  EXPECT_FALSE(value_eq(Value::integer(0), Value::absent()));
  set_error_handler(old);
}

TEST(Compare, WrongKindsRaiseArgumentError) {
  std::vector<RtError> seen;
  // The handler holds a reference to seen, so it must be replaced before seen goes out of scope.
  // That is why the old handler is put back before the ASSERT below, which can leave the test
  // early.
  ErrorHandler old = set_error_handler([&](const RtError& e) {
    seen.push_back(e);
    return ErrorAnswer::Default;
  });
  // Answering Default lets the comparison go on and yield false.
  EXPECT_FALSE(value_eq(Value::string("1"), Value::integer(1)));
  EXPECT_FALSE(value_lt(Value::logical(true), Value::integer(1)));
  set_error_handler(old);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].gencode, EG_ARG);
  EXPECT_EQ(seen[0].subsystem, "BASE");
  EXPECT_EQ(seen[0].description, "Argument error");
}

TEST(Negate, WidthRule) {
  Value a = value_neg(Value::integer(5));
  EXPECT_TRUE(a.is_int);
  EXPECT_EQ(a.i, -5);
  // The width is 10 as long as the negated number fits in ten characters with its sign. -999999999
  // takes exactly ten, while -1000000000 takes eleven and moves to 20.
  EXPECT_EQ(a.width, 10);
  EXPECT_EQ(value_neg(Value::integer(999999999)).width, 10);
  EXPECT_EQ(value_neg(Value::integer(1000000000)).width, 20);
  EXPECT_EQ(value_neg(Value::integer(-7)).i, 7);
  // The positive counterpart, 2^63, is one more than INT64_MAX, so the result has to become a
  // double of about 9.22e18.
  Value m = value_neg(Value::integer(INT64_MIN));
  EXPECT_FALSE(m.is_int);
  EXPECT_GT(m.d, 9e18);
  Value d = value_neg(Value::number(1.5, 10, 1));
  EXPECT_EQ(d.d, -1.5);
  EXPECT_EQ(d.dec, 1);
}

TEST(Strings, SpaceLenTrim) {
  EXPECT_EQ(SPACE(3), "   ");
  EXPECT_EQ(SPACE(0), "");
  EXPECT_EQ(SPACE(-4), "");
  EXPECT_EQ(LEN(""), 0);
  // The s suffix gives the literal its full length. A plain literal would end at the NUL and hide
  // whether LEN counts past it.
  EXPECT_EQ(LEN("a\0b"s), 3);
  EXPECT_EQ(TRIM("ab  "), "ab");
  EXPECT_EQ(TRIM("  ab"), "  ab");
  // Blanks are the only bytes removed. A tab stays, and in "a \r" below the carriage return at the
  // end protects the blank before it.
  EXPECT_EQ(TRIM("\t "), "\t");
  EXPECT_EQ(TRIM("   "), "");
  EXPECT_EQ(TRIM("a \r"), "a \r");
}

// Positions start at 1, and a start of 0 acts like 1. A negative start counts from the end, so -2
// in "ABCDEF" begins at E, and one that reaches too far, like -10, begins at the first byte. No
// count means up to the end; a count of zero or less gives an empty text.
struct SubCase {
  std::string s;
  int64_t start;
  std::optional<int64_t> count;
  std::string want;
};

TEST(Strings, Substr) {
  const std::vector<SubCase> cases = {
      {"ABCDEF", 2, 3, "BCD"},
      {"ABCDEF", 0, 2, "AB"},
      {"ABCDEF", 1, std::nullopt, "ABCDEF"},
      {"ABCDEF", 4, std::nullopt, "DEF"},
      {"ABCDEF", -2, std::nullopt, "EF"},
      {"ABCDEF", -2, 1, "E"},
      {"ABCDEF", -10, 3, "ABC"},
      {"ABCDEF", 7, std::nullopt, ""},
      {"ABCDEF", 6, 5, "F"},
      {"ABCDEF", 3, 0, ""},
      {"ABCDEF", 3, -1, ""},
      {"ABC", 1, -1, ""},   // AT(" ", "ABC") - 1 = -1
      {"ABC", 4, std::nullopt, ""},
      {"", 1, std::nullopt, ""},
      {"", -1, 1, ""},
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(c.s + " from " + std::to_string(c.start));
    EXPECT_EQ(SUBSTR(c.s, c.start, c.count), c.want);
    // The view form must follow the same rules as the copying one.
    EXPECT_EQ(SUBSTR_VIEW(c.s, c.start, c.count), c.want);
  }
}

TEST(Strings, At) {
  // Positions start at 1, which leaves 0 free to mean not found. An empty search text also gives
  // 0.
  EXPECT_EQ(AT(" ", "ABC"), 0);
  EXPECT_EQ(AT(" ", "AB CD"), 3);
  EXPECT_EQ(AT("CD", "ABCDCD"), 3);
  EXPECT_EQ(AT("", "ABC"), 0);
  EXPECT_EQ(AT("ABCD", "ABC"), 0);
  EXPECT_EQ(AT("A", "A"), 1);
  EXPECT_EQ(AT("\0"s, "ab\0c"s), 3);
}

// Matches are taken from left to right, and the search goes on behind each one. In "###" the first
// two signs become one and the third is copied, giving "##"; the new pair is not reduced again. An
// empty find leaves the text unchanged.
struct TranCase {
  std::string s, find, repl, want;
};

TEST(Strings, Strtran) {
  const std::vector<TranCase> cases = {
      {"###", "##", "#", "##"},
      {"####", "##", "#", "##"},
      {"\r\r\r", "\r\r", "\r", "\r\r"},
      {"abc", "abcd", "x", "abc"},
      {"abc", "", "x", "abc"},
      {"a.b.c", ".", "", "abc"},
      {"a b", " ", "   ", "a   b"},
      {"aaa", "a", "aa", "aaaaaa"},   // the replacement is not rescanned
      {"xyz", "q", "r", "xyz"},
      {"abab", "ab", "ab", "abab"},
      {"", "a", "b", ""},
      {"http://x", "http://x", "", ""},
  };
  for (const TranCase& c : cases) {
    SCOPED_TRACE(c.s + " / " + c.find);
    EXPECT_EQ(STRTRAN(c.s, c.find, c.repl), c.want);
  }
}

TEST(Strings, CaseAndAsc) {
  EXPECT_EQ(UPPER("abc XYZ 09_#@&"), "ABC XYZ 09_#@&");
  EXPECT_EQ(LOWER("ABC xyz 09_[`{"), "abc xyz 09_[`{");
  // Case changes touch the ASCII letters alone; bytes from 0x80 up pass through as they are.
  EXPECT_EQ(UPPER("\xE9\xE0z"), "\xE9\xE0Z");
  EXPECT_EQ(LOWER("\xC9Z"), "\xC9z");
  EXPECT_EQ(UPPER("`{"), "`{");   // the neighbours of a and z
  EXPECT_EQ(LOWER("@["), "@[");   // the neighbours of A and Z
  EXPECT_EQ(ASC(""), 0);
  // The byte is read as unsigned: 0xE9 gives 233 and not -23.
  EXPECT_EQ(ASC("\xE9x"), 233);
  EXPECT_EQ(ASC("A"), 65);
}

// Reading skips leading white space, takes an optional sign, digits and one fraction, and stops at
// the first byte that does not fit. "1.2.3" therefore gives 1.2, and "0X1F" gives 0. Text without
// a number gives the integer 0.
struct ValCase {
  std::string s;
  double want;
  bool is_int;
};

TEST(Strings, Val) {
  const std::vector<ValCase> cases = {
      {"2024", 2024, true},
      {"1ST", 1, true},
      {"007", 7, true},
      {"0X1F", 0, true},
      {"#1", 0, true},
      {"", 0, true},
      {"  \t\r\n42", 42, true},
      {"-12abc", -12, true},
      {"+5", 5, true},
      {"- 5", 0, true},
      {"3.25xyz", 3.25, false},
      {"-0.5", -0.5, false},
      {".5", 0.5, false},
      {"1.2.3", 1.2, false},
      {"      37", 37, true},
      {"**********", 0, true},
      {"12345678901234567890123", 1.2345678901234568e22, false},
  };
  for (const ValCase& c : cases) {
    SCOPED_TRACE(c.s);
    Value v = VAL(c.s);
    ASSERT_TRUE(v.is_number());
    EXPECT_EQ(v.is_int, c.is_int);
    EXPECT_DOUBLE_EQ(v.as_double(), c.want);
    EXPECT_DOUBLE_EQ(VAL_DOUBLE(c.s), c.want);
  }
  EXPECT_EQ(VAL("3.25").dec, 2);
  Value padded = VAL("000000000000000000000000005");   // zero-padded key text
  // Leading zeros do not count against the size of an integer: these 27 digits stay an integer,
  // while the 23 significant digits in the table become a double.
  EXPECT_TRUE(padded.is_int);
  EXPECT_EQ(padded.i, 5);
  EXPECT_EQ(VAL("999999999999999999").i, 999999999999999999LL);
  EXPECT_FALSE(std::signbit(VAL("-0.0").d));
  // 400 nines exceed the largest double, about 1.8e308, and become infinity. The next text is too
  // small for a double and becomes zero.
  EXPECT_TRUE(std::isinf(VAL(std::string(400, '9')).d));
  EXPECT_EQ(VAL("0." + std::string(400, '0') + "1").d, 0.0);
  EXPECT_EQ(VAL("00000000000000000000.5").d, 0.5);
}

TEST(Strings, StrIntegers) {
  // Numbers are right-aligned, the sign takes one place, and a number that is too long fills the
  // field with asterisks. -1234567 just fits in eight places; -12345678 needs nine. A length of
  // zero or less means ten.
  EXPECT_EQ(STR(1, 8), "       1");
  EXPECT_EQ(STR(123456789, 8), "********");
  EXPECT_EQ(STR(12345678, 8), "12345678");
  EXPECT_EQ(STR(-1234567, 8), "-1234567");
  EXPECT_EQ(STR(-12345678, 8), "********");
  EXPECT_EQ(STR(5, 0), "         5");
  EXPECT_EQ(STR(5, -3), "         5");
  EXPECT_EQ(STR(INT64_MIN, 20), "-9223372036854775808");
  EXPECT_EQ(STR(Value::integer(42), 4), "  42");
  // Without decimals a double is rounded to a whole number.
  EXPECT_EQ(STR(Value::number(2.5, 10, 1), 4), "   3");
  // Halves round away from zero on both sides; rounding to even would give -2 here.
  EXPECT_EQ(STR(Value::number(-2.5, 10, 1), 4), "  -3");
}

struct FmtCase {
  Value n;
  int len, dec;
  std::string want;  // asterisks mean "does not fit"
};

TEST(Strings, FormatNumber) {
  // Rounding must follow the decimal digits, not the stored binary value: 1.005 is held as
  // slightly less, yet two decimals must give 1.01. The fit is judged after rounding, so 9.96
  // becomes "10.0" and fills four places, while 99.96 becomes 100.0 and needs five.
  const std::vector<FmtCase> cases = {
      {Value::integer(37), 10, 0, "        37"},
      {Value::integer(80), 3, 0, " 80"},
      {Value::integer(0), 3, 0, "  0"},
      {Value::integer(-5), 3, 0, " -5"},
      {Value::integer(3), 10, 2, "      3.00"},
      {Value::integer(1000), 3, 0, "***"},
      {Value::integer(-100), 3, 0, "***"},
      {Value::integer(-99), 3, 0, "-99"},
      {Value::number(2.5, 10, 1), 3, 0, "  3"},
      {Value::number(-2.5, 10, 1), 3, 0, " -3"},
      {Value::number(0.5, 10, 1), 3, 0, "  1"},
      {Value::number(1.005, 10, 3), 6, 2, "  1.01"},
      {Value::number(2.675, 10, 3), 6, 2, "  2.68"},
      {Value::number(-1.25, 10, 2), 6, 1, "  -1.3"},
      {Value::number(9.96, 10, 2), 4, 1, "10.0"},
      {Value::number(99.96, 10, 2), 4, 1, "****"},   // rounding carries into overflow
      {Value::number(0.004, 10, 3), 5, 2, " 0.00"},
      {Value::number(-0.004, 10, 3), 5, 2, " 0.00"},  // no minus on a zero
      {Value::number(-0.4, 10, 1), 3, 0, "  0"},
      {Value::number(123.456, 10, 3), 8, 3, " 123.456"},
      {Value::number(1e20, 20, 0), 21, 0, "100000000000000000000"},
      {Value::number(1e300, 20, 0), 20, 0, "********************"},
      {Value::integer(5), 2, 1, "**"},    // no room for an integer digit
      {Value::integer(5), 3, 1, "5.0"},
      {Value::string("5"), 3, 0, "***"},
  };
  for (const FmtCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n.as_double()) + " N " + std::to_string(c.len) + "," +
                 std::to_string(c.dec));
    std::string out;
    bool fits = format_number(c.n, c.len, c.dec, out);
    EXPECT_EQ(out, c.want);
    // The expected return value is derived from the text, so a row with asterisks also demands
    // false.
    EXPECT_EQ(fits, c.want.find('*') == std::string::npos);
    // The row with a string value is checked through format_number alone.
    if (c.n.is_number()) {
      EXPECT_EQ(STR(c.n, c.len, c.dec), c.want);
    }
  }
  double nan = std::nan("");
  std::string out;
  EXPECT_FALSE(format_number(Value::number(nan, 10, 0), 4, 0, out));
  EXPECT_EQ(out, "****");
}

TEST(Strings, ValueText) {
  EXPECT_EQ(value_text(Value::string("ab ")), "ab ");
  EXPECT_EQ(value_text(Value::integer(7)), "         7");
  EXPECT_EQ(value_text(Value::integer(7, 3)), "  7");
  // The width of 3 covers the integer part only. The point and two decimals come on top, which
  // makes six characters.
  EXPECT_EQ(value_text(Value::number(1.5, 3, 2)), "  1.50");
  EXPECT_EQ(value_text(Value::logical(true)), ".T.");
  EXPECT_EQ(value_text(Value::logical(false)), ".F.");
  EXPECT_EQ(value_text(Value::absent()), "NIL");
  EXPECT_EQ(value_text(Value::date_ymd(20240307)), "03/07/24");
  // A zero date is the empty date: its digits turn to blanks and the slashes stay.
  EXPECT_EQ(value_text(Value::date_ymd(0)), "  /  /  ");
}

}  // namespace
}  // namespace zb

namespace zb {
namespace {

TEST(TrimView, BlankRunsOfEveryLength) {
  // Runs shorter and longer than the eight bytes taken at a time, behind
  // texts that end in a blank-like byte or hold inner blanks.
  for (const std::string text : {"", "x", "a b", "ab\t", "a      b", "\x20\x21"}) {
    // Twenty blanks make two full groups of eight and a rest of four, so runs with no, one and two
    // whole groups all occur, each with different remainders.
    for (size_t blanks = 0; blanks <= 20; ++blanks) {
      const std::string s = text + std::string(blanks, ' ');
      std::string want = text;
      while (!want.empty() && want.back() == ' ') want.pop_back();
      EXPECT_EQ(TRIM_VIEW(s), want) << '[' << s << ']';
    }
  }
}

}  // namespace
}  // namespace zb
