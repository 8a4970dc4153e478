// Values of the run: character strings of bytes, numbers with a display
// width and decimals, logicals, dates, arrays, code blocks and the absent
// value (an argument left out).
//
// A Value is a small tagged struct, cheap to move.  Strings hold any byte,
// NUL included.  Numbers are either exact 64-bit integers or doubles; both
// carry the display width and the count of decimals that STR, the table
// fields and the index keys use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zb {

struct Value;
using Array = std::vector<Value>;
// A code block: filter, for- and while-condition, DBEVAL body, index key.
using Block = std::function<Value()>;

enum class Kind : uint8_t { Absent, String, Number, Logical, Date, ValueArray, CodeBlock };

struct Value {
  Kind kind = Kind::Absent;
  bool is_int = true;   // Number: exact integer in i, else double in d
  bool log = false;     // Logical
  int16_t width = 10;   // Number: display width (digits before the point
                        // plus sign, as STR without a width shows it)
  int16_t dec = 0;      // Number: decimals
  int64_t i = 0;        // Number (is_int)
  double d = 0;         // Number (!is_int)
  int32_t date = 0;     // Date: yyyymmdd, 0 for the empty date
  std::string s;        // String
  std::shared_ptr<zb::Array> arr;    // Array
  std::shared_ptr<zb::Block> blk;    // Block

  Value() = default;

  static Value absent() { return Value(); }
  static Value string(std::string v) {
    Value r;
    r.kind = Kind::String;
    r.s = std::move(v);
    return r;
  }
  static Value string(std::string_view v) { return string(std::string(v)); }
  static Value string(const char* v) { return string(std::string(v)); }
  // An integer; display width 10 for values from -999,999,999 to
  // 9,999,999,999 and 20 beyond (the width rule of negation and counters).
  static Value integer(int64_t v) {
    Value r;
    r.kind = Kind::Number;
    r.is_int = true;
    r.i = v;
    r.width = (v >= -999999999LL && v <= 9999999999LL) ? 10 : 20;
    return r;
  }
  static Value integer(int64_t v, int width) {
    Value r = integer(v);
    r.width = static_cast<int16_t>(width);
    return r;
  }
  static Value number(double v, int width, int dec) {
    Value r;
    r.kind = Kind::Number;
    r.is_int = false;
    r.d = v;
    r.width = static_cast<int16_t>(width);
    r.dec = static_cast<int16_t>(dec);
    return r;
  }
  static Value logical(bool v) {
    Value r;
    r.kind = Kind::Logical;
    r.log = v;
    return r;
  }
  static Value date_ymd(int32_t ymd) {
    Value r;
    r.kind = Kind::Date;
    r.date = ymd;
    return r;
  }
  static Value array(zb::Array a = {}) {
    Value r;
    r.kind = Kind::ValueArray;
    r.arr = std::make_shared<zb::Array>(std::move(a));
    return r;
  }
  static Value block(zb::Block b) {
    Value r;
    r.kind = Kind::CodeBlock;
    r.blk = std::make_shared<zb::Block>(std::move(b));
    return r;
  }

  bool is_absent() const { return kind == Kind::Absent; }
  bool is_string() const { return kind == Kind::String; }
  bool is_number() const { return kind == Kind::Number; }
  bool is_logical() const { return kind == Kind::Logical; }
  bool is_date() const { return kind == Kind::Date; }
  bool is_array() const { return kind == Kind::ValueArray; }
  bool is_block() const { return kind == Kind::CodeBlock; }

  double as_double() const { return is_int ? static_cast<double>(i) : d; }
};

}  // namespace zb
