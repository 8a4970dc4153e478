// Creating tables from structure arrays and structure tables, and writing
// a table's structure out as a structure table.
#include "table/structure.h"

#include <cmath>

#include "runtime/ascii.h"
#include "runtime/error.h"
#include "runtime/path.h"
#include "runtime/status.h"
#include "table/dbf.h"
#include "table/workarea.h"

namespace zb {

namespace {

// The limit includes the leading byte that build_fields counts first, so the fields together can
// take at most 65534 bytes.
constexpr uint32_t kMaxRecord = 65535;


ErrorBuilder argument_error(Failure failure) {
  return std::move(ErrorBuilder("DBCMD", failure).operation("DBCREATE"));
}

// The integer value of a number, saturated to the int64 range.
int64_t int_value(const Value& v) {
  if (v.is_int) return v.i;
  double d = std::trunc(v.d);
  // Only a NaN differs from itself; it must be caught before the cast, which is undefined for it.
  if (!(d == d)) return 0;
  // The bounds lie just inside the int64 range (about 9.22e18), so the cast below cannot overflow;
  // the few values between bound and true limit saturate too.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// The name of a structure row: leading white space skipped, at most 63
// characters, trailing blanks removed, upper case.
std::string normalise_name(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  s.remove_prefix(i);
  // Cutting before the trailing blanks are removed means that a blank exposed by the cut goes as
  // well.
  if (s.size() > 63) s = s.substr(0, 63);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string r(s);
  for (char& c : r) c = ascii::to_upper(c);
  return r;
}

// Checks shape and value types only; extra elements in a row are ignored and an empty structure
// passes. build_fields dereferences the rows unchecked and relies on this test.
bool well_formed(const Value& file, const Value& structure) {
  if (!file.is_string() || !structure.is_array() || !structure.arr) return false;
  for (const Value& e : *structure.arr) {
    if (!e.is_array() || !e.arr || e.arr->size() < 4) return false;
    const Array& a = *e.arr;
    if (!a[0].is_string() || !a[1].is_string() || !a[2].is_number() || !a[3].is_number()) {
      return false;
    }
  }
  return true;
}

// Validates the rows into field descriptions.  False when no table can be
// made of them: *rejected holds the argument error of a rejected row, and
// stays OK for an empty name or a record that grows too long (refused
// without a message).
bool build_fields(const Array& rows, std::vector<FieldDesc>& out, Status* rejected) {
  // One byte precedes the fields, so the first offset is 1. For C 10 followed by N 5 the offsets
  // are 1 and 11, and the record length ends at 16.
  uint64_t rec_len = 1;
  for (const Value& e : rows) {
    const Array& a = *e.arr;
    int64_t len = int_value(a[2]);
    if (len < 0) len = 0;
    // Only the low 16 bits count, so 65546 becomes 10. Negative lengths are raised to 0
    // beforehand, or -1 would turn into 65535.
    uint32_t length = static_cast<uint32_t>(len) & 0xFFFF;
    int64_t dec = int_value(a[3]);
    if (dec < 0) dec = 0;
    // The first letter alone decides; an empty type becomes a null character and ends in the
    // default case.
    char type = a[1].s.empty() ? '\0' : ascii::to_upper(a[1].s[0]);
    FieldDesc f;
    f.type = type;
    switch (type) {
      case 'C':
        f.len = length;
        f.dec = 0;
        break;
      case 'N':
        if (length > 255) {
          *rejected = argument_error(fail::kFileArgument);
          return false;
        }
        f.len = length;
        // Too many decimals are capped, whereas a numeric length above 255 is refused.
        f.dec = static_cast<uint32_t>(std::min<int64_t>(dec, 255));
        break;
      case 'L':
        f.len = 1;
        break;
      case 'D':
        f.len = 8;
        break;
      default:
        *rejected = argument_error(fail::kFileArgument);
        return false;
    }
    f.name = normalise_name(a[0].s);
    if (f.name.empty()) return false;
    if (f.name.size() > 10) f.name.resize(10);
    f.offset = static_cast<uint32_t>(rec_len);
    rec_len += f.len;
    if (rec_len > kMaxRecord) return false;
    out.push_back(std::move(f));
  }
  return true;
}

// The base name of a file: no directory, no extension, case kept.
std::string base_name(const std::string& file) { return std::string(path::stem(file)); }

// An empty string counts as blank too. A value of another type does not, so __DBCREATE goes on to
// refuse it as a source.
bool blank(const Value& v) {
  if (v.is_absent()) return true;
  if (!v.is_string()) return false;
  for (char c : v.s) {
    if (c != ' ') return false;
  }
  return true;
}

Value structure_table_layout() {
  auto row = [](const char* n, const char* t, int l, int d) {
    return Value::array({Value::string(n), Value::string(t), Value::integer(l), Value::integer(d)});
  };
  return Value::array({row("FIELD_NAME", "C", 10, 0), row("FIELD_TYPE", "C", 1, 0),
                       row("FIELD_LEN", "N", 3, 0), row("FIELD_DEC", "N", 3, 0)});
}

}  // namespace

// Arguments are validated before any work area is touched, so a rejected call leaves the selection
// and the open tables as they were.
bool DBCREATE(const Value& file, const Value& structure, const Value& driver,
              const Value& keep_open, const Value& alias) {
  if (!well_formed(file, structure)) {
    ok_or_raise(argument_error(fail::kFileArgument));
    return false;
  }
  if (driver.is_string() && !driver.s.empty()) {
    if (!ascii::equals_upper(std::string_view(driver.s).substr(0, 31), "DBFNTX")) {
      ok_or_raise(argument_error(fail::kDriverArgument));
      return false;
    }
  }
  std::vector<FieldDesc> fields;
  Status rejected;
  if (!build_fields(*structure.arr, fields, &rejected)) {
    ok_or_raise(rejected);
    return false;
  }

  int previous = current_area_number();
  // keep_open has three states: true opens the table in a free area, false opens it in the current
  // area, and a non-logical value creates it by way of a free area and closes it again.
  bool stay_open = keep_open.is_logical();
  int target = previous;
  if (keep_open.is_logical() && keep_open.log) {
    target = lowest_free_area();
  } else if (!stay_open) {
    target = lowest_free_area();
  }
  if (target < 1) return false;
  select_area_number(target);
  WorkArea& wa = current_area();
  // With keep_open false this closes the table that was open in the current area.
  area_close(wa);

  std::unique_ptr<DbfTable> t;
  if (!retry_until_ok([&] { return DbfTable::create(file.s, fields, &t); })) {
    select_area_number(previous);
    return false;
  }
  // The table was never attached to the area here, so closing it and restoring the selection is
  // enough.
  if (!stay_open) {
    ok_or_raise(t->close());
    select_area_number(previous);
    return true;
  }
  std::string name = alias.is_string() ? alias.s : default_alias(file.s);
  if (!area_attach(wa, std::move(t), name)) {
    select_area_number(previous);
    return false;
  }
  DBGOTOP();
  return true;
}

// A blank source yields an empty structure table; otherwise each row of the source table describes
// one field of the new one.
bool __DBCREATE(const std::string& file, const Value& from, const Value& driver,
                const Value& new_area, const Value& alias) {
  int remembered = current_area_number();
  bool in_new = new_area.is_logical() && new_area.log;
  Value use_alias = alias.is_string() ? alias : Value::string(base_name(file));
  if (current_area().used() && !in_new) DBCLOSEAREA();

  if (blank(from)) {
    // Logical false, unlike an absent value, leaves the new table open in the current area, which
    // the result then tests.
    DBCREATE(Value::string(file), structure_table_layout(), driver, Value::logical(false),
             use_alias);
    return current_area().used();
  }

  // Guarded: a failing step closes the current area.
  auto fail = [&]() {
    DBCLOSEAREA();
    if (in_new) select_area_number(remembered);
    return false;
  };
  if (!from.is_string()) return fail();
  if (!DBUSEAREA(in_new, Value::absent(), from.s, Value::string(""), Value::absent(), false)) {
    return fail();
  }
  static const char* const kNames[4] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};
  int pos[4];
  for (int i = 0; i < 4; ++i) {
    pos[i] = FIELDPOS(kNames[i]);
    if (pos[i] == 0) {
      FIELDGET(kNames[i]);  // raises "Variable does not exist"
      return fail();
    }
  }
  Array rows;
  // Rows are gathered in memory because the source is closed before the new table is created.
  // Their column order is the one build_fields expects.
  DBEVAL([&]() {
    Array r;
    r.reserve(4);
    for (int i = 0; i < 4; ++i) r.push_back(FIELDGET(pos[i]));
    rows.push_back(Value::array(std::move(r)));
    return Value();
  });
  DBCLOSEAREA();
  if (in_new) select_area_number(remembered);

  for (Value& row : rows) {
    Array& a = *row.arr;
    // Rows of the wrong types pass through unchanged; well_formed refuses them inside DBCREATE.
    if (!a[1].is_string() || !a[2].is_number() || !a[3].is_number()) continue;
    if (!a[1].s.empty() && ascii::to_upper(a[1].s[0]) == 'C' && int_value(a[3]) != 0) {
      // Long character fields keep the high part of their length in the decimals: length 44 with
      // decimals 1 gives 44 + 256 = 300.
      a[2] = Value::integer(int_value(a[2]) + int_value(a[3]) * 256);
      a[3] = Value::integer(0);
    }
  }
  if (!DBCREATE(Value::string(file), Value::array(std::move(rows)), driver,
                Value::logical(in_new), use_alias)) {
    if (!in_new) DBCLOSEAREA();
    return current_area().used();
  }
  return current_area().used();
}

bool __DBCOPYXSTRUCT(const std::string& file) {
  // The structure is taken before another area is selected, since DBSTRUCT reads the current one.
  // It is empty when no table is open.
  Value s = DBSTRUCT();
  if (s.arr->empty()) return false;
  int remembered = current_area_number();
  // __DBCREATE closes the current table when no new area is asked for, so a free area is selected
  // to keep the source open.
  select_area_number(lowest_free_area());
  bool ok = __DBCREATE(file, Value::absent(), Value::absent(), Value::logical(false),
                       Value::absent());
  if (ok) {
    int p[4] = {FIELDPOS("FIELD_NAME"), FIELDPOS("FIELD_TYPE"), FIELDPOS("FIELD_LEN"),
                FIELDPOS("FIELD_DEC")};
    for (const Value& f : *s.arr) {
      const Array& a = *f.arr;
      int64_t len = a[2].i;
      int64_t dec = a[3].i;
      // The reverse of the folding in __DBCREATE: 300 is stored as length 44 and decimals 1, so
      // both parts fit the three-digit columns.
      if (a[1].s == "C" && len > 255) {
        dec = len / 256;
        len = len % 256;
      }
      DBAPPEND();
      FIELDPUT(p[0], a[0]);
      FIELDPUT(p[1], a[1]);
      FIELDPUT(p[2], Value::integer(len));
      FIELDPUT(p[3], Value::integer(dec));
    }
  }
  if (current_area_number() != remembered) {
    DBCLOSEAREA();
    select_area_number(remembered);
  }
  return ok;
}

// The rows have the four-element form that DBCREATE accepts, with lengths and decimals as
// integers, which lets __DBCOPYXSTRUCT read them directly.
Value DBSTRUCT() {
  Value r = Value::array();
  WorkArea& wa = current_area();
  if (!wa.used()) return r;
  for (const FieldDesc& f : wa.table->fields()) {
    r.arr->push_back(Value::array({Value::string(f.name), Value::string(std::string(1, f.type)),
                                   Value::integer(f.len), Value::integer(f.dec)}));
  }
  return r;
}

}  // namespace zb
