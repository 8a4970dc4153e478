// Record transfer: copy to and append from.
//
// A transfer pairs the fields of its two sides, positions the source by
// the scope and walks it, appending one destination record per source
// record.  When the two layouts agree byte for byte the record crosses as
// one block; otherwise field by field as values, under the destination's
// put rules.  The far side (the file created or read) is held by the
// transfer for its duration and closed at its end; the source's area is
// current while its blocks run, and the area that was current before is
// current again afterwards.
//
// A transfer is a command: the failures its two sides return (the table
// file, the text files) are raised here, and the create or open of the far
// side is repeated when the answer is Retry.
#include "table/transfer.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/ascii.h"
#include "runtime/error.h"
#include "runtime/status.h"
#include "table/dbf.h"
#include "table/delim.h"
#include "table/sdf.h"
#include "table/workarea.h"

namespace zb {

namespace {

constexpr const char* kCopyOp = "COPY TO";
constexpr const char* kAppendOp = "APPEND FROM";

void raise_cmd(Failure failure, const char* operation) {
  raise_error(ErrorBuilder("DBCMD", failure).operation(operation));
}

std::string upper(std::string_view s) {
  std::string r(s);
  ascii::upper_in_place(r);
  return r;
}

// Makes an area current for a scope and restores the previous one.
class AreaSwitch {
 public:
  explicit AreaSwitch(int n) : saved_(current_area_number()) { select_area_number(n); }
  ~AreaSwitch() { select_area_number(saved_); }
  AreaSwitch(const AreaSwitch&) = delete;
  AreaSwitch& operator=(const AreaSwitch&) = delete;

 private:
  int saved_;
};

// ---- field pairing ------------------------------------------------------------

// The 1-based number of the field that name denotes, 0 when none does.  A
// prefix ending in "->" may name the area's alias or FIELD (FIEL, _FIELD).
int lookup_field(const std::vector<FieldDesc>& fields, const std::string& alias,
                 std::string_view name) {
  size_t i = 0;
  while (i < name.size() &&
         (name[i] == ' ' || name[i] == '\t' || name[i] == '\r' || name[i] == '\n'))
    ++i;
  name.remove_prefix(i);
  std::string n = upper(name);
  size_t arrow = n.find("->");
  if (arrow != std::string::npos) {
    std::string prefix = n.substr(0, arrow);
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    bool known = prefix == "FIELD" || prefix == "FIEL" || prefix == "_FIELD" ||
                 (!alias.empty() && prefix == alias);
    if (!known) return 0;
    n.erase(0, arrow + 2);
  }
  if (n.size() > 63) n.resize(63);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.empty()) return 0;
  for (size_t f = 0; f < fields.size(); ++f)
    if (fields[f].name == n) return static_cast<int>(f + 1);
  return 0;
}

struct Pairing {
  std::vector<std::pair<int, int>> pairs;  // (source, destination), 1-based
  bool match = false;                      // same fields in the same places
  std::vector<FieldDesc> structure;        // the new side's fields, without a destination
};

// The names of a field list: strings, or arrays whose first element is one.
std::vector<std::string> field_names(const Value& fields) {
  std::vector<std::string> names;
  if (!fields.is_array() || !fields.arr) return names;
  for (const Value& e : *fields.arr) {
    if (e.is_string()) names.push_back(e.s);
    else if (e.is_array() && e.arr && !e.arr->empty() && (*e.arr)[0].is_string())
      names.push_back((*e.arr)[0].s);
    else names.emplace_back();
  }
  return names;
}

// Pairs source fields with the destination fields dest (or, without dest, builds
// the destination's structure).  False when there is no pair at all.
bool pair_fields(const std::vector<FieldDesc>& source, const std::string& s_alias,
                 const std::vector<FieldDesc>* dest, const std::string& d_alias,
                 const Value& fields, Pairing& out) {
  size_t s_size = source.size();
  size_t d_size = dest ? dest->size() : s_size;
  out = Pairing();
  if (s_size == 0 || d_size == 0) return false;
  out.match = s_size == d_size;
  bool listed = fields.is_array() && fields.arr && !fields.arr->empty();
  if (listed) {
    for (const std::string& name : field_names(fields)) {
      if (name.empty()) continue;
      int s = lookup_field(source, s_alias, name);
      if (s == 0) continue;
      int d = dest ? lookup_field(*dest, d_alias, name) : static_cast<int>(out.pairs.size() + 1);
      if (d == 0) continue;
      if (s != d) out.match = false;
      out.pairs.emplace_back(s, d);
      if (!dest) out.structure.push_back(source[s - 1]);
    }
  } else if (dest) {
    std::vector<bool> taken(dest->size() + 1, false);
    for (size_t i = 0; i < s_size; ++i) {
      int s = static_cast<int>(i + 1);
      int d = lookup_field(*dest, d_alias, source[i].name);
      if (d != s) out.match = false;
      if (d == 0 || taken[d]) continue;
      taken[d] = true;
      out.pairs.emplace_back(s, d);
    }
  } else {
    for (size_t i = 0; i < s_size; ++i) {
      out.pairs.emplace_back(static_cast<int>(i + 1), static_cast<int>(i + 1));
      out.structure.push_back(source[i]);
    }
  }
  if (out.pairs.empty()) return false;
  if (out.pairs.size() != s_size) {
    out.match = false;
  } else if (out.match && dest) {
    for (size_t i = 0; i < s_size && out.match; ++i) {
      const FieldDesc& a = source[i];
      const FieldDesc& b = (*dest)[i];
      out.match = ascii::to_upper(a.type) == ascii::to_upper(b.type) &&
                  a.len == b.len && a.dec == b.dec;
    }
  }
  for (FieldDesc& f : out.structure) f.offset = 0;
  return true;
}

// ---- the two sides ---------------------------------------------------------------

class Source {
 public:
  virtual ~Source() = default;
  virtual bool top() = 0;
  virtual bool go(uint32_t recno) = 0;
  virtual bool skip() = 0;
  virtual bool eof() = 0;
  virtual bool deleted() = 0;
  virtual std::string_view record() = 0;   // deletion byte first
  virtual Value get(int f) = 0;            // 0-based
  // A table's fields and the bytes of one; nullptr when not a table.
  virtual const std::vector<FieldDesc>* table_fields() { return nullptr; }
  virtual std::string_view field_bytes(int /*f*/) { return {}; }
  virtual Value eval(const Block& b) = 0;
  // Whether its records may leave as whole blocks of bytes.
  virtual bool whole_capable() = 0;
};

class Dest {
 public:
  virtual ~Dest() = default;
  virtual bool append() = 0;
  virtual bool put(int f, const Value& v) = 0;   // 0-based
  virtual bool put_record(std::string_view rec) = 0;
  // The fields that take a character field's bytes directly; nullptr
  // when every value goes through the put rules.
  virtual const std::vector<FieldDesc>* byte_fields() { return nullptr; }
  virtual bool put_bytes(int /*f*/, std::string_view /*bytes*/) { return false; }
  virtual bool remove() = 0;                     // the record just appended
  virtual bool close() = 0;
  virtual bool whole_capable() = 0;
};

// A table open in a work area, walked in its controlling order under its
// filter.  The area is current whenever the source moves or a block runs.
class AreaSource : public Source {
 public:
  // Work area objects stay in place for the life of the program, so the
  // area is looked up once; used() tells whether a block closed it.
  explicit AreaSource(int area) : area_(area), wa_(area_if_used(area)) {}
  bool top() override {
    AreaSwitch s(area_);
    DBGOTOP();
    return live();
  }
  bool go(uint32_t recno) override {
    AreaSwitch s(area_);
    DBGOTO(recno);
    return live();
  }
  bool skip() override {
    AreaSwitch s(area_);
    DBSKIP(1);
    return live();
  }
  bool eof() override {
    WorkArea* wa = live();
    return !wa || wa->eof;
  }
  // A block may have closed the area; it then reads as an empty record.
  bool deleted() override {
    WorkArea* wa = live();
    return wa && reported(*wa->table, wa->table->is_deleted());
  }
  std::string_view record() override {
    WorkArea* wa = live();
    return wa ? reported(*wa->table, wa->table->record_bytes()) : std::string_view();
  }
  Value get(int f) override {
    WorkArea* wa = live();
    return wa ? reported(*wa->table, wa->table->get(f)) : Value::absent();
  }
  const std::vector<FieldDesc>* table_fields() override {
    WorkArea* wa = live();
    return wa ? &wa->table->fields() : nullptr;
  }
  std::string_view field_bytes(int f) override {
    WorkArea* wa = live();
    return wa ? reported(*wa->table, wa->table->field_bytes(f)) : std::string_view();
  }
  Value eval(const Block& b) override {
    WorkArea* wa = live();
    if (!wa) return Value::logical(false);
    return eval_in_area(*wa, b);
  }
  bool whole_capable() override {
    WorkArea* wa = live();
    if (!wa) return false;
    for (const FieldDesc& f : wa->table->fields())
      if (f.type == 'M' || f.type == 'm') return false;
    return true;
  }

 private:
  WorkArea* live() const { return wa_ && wa_->used() ? wa_ : nullptr; }
  // A value read from the table, after reporting a failed read of its record.
  template <class T>
  static T reported(DbfTable& t, T value) {
    raise_read_failure(t);
    return value;
  }
  int area_;
  WorkArea* wa_;
};

// A text file being read.  It is no work area: its blocks run in the
// current area.
class TextSource : public Source {
 public:
  explicit TextSource(TextImport& in) : in_(in) {}
  bool top() override { return ok_or_raise(in_.go_top()); }
  bool go(uint32_t recno) override {
    if (!top()) return false;
    while (!in_.eof() && in_.recno() < recno)
      if (!skip()) return false;
    return true;
  }
  bool skip() override { return ok_or_raise(in_.skip()); }
  bool eof() override { return in_.eof(); }
  bool deleted() override { return false; }
  std::string_view record() override { return in_.record().record(); }
  Value get(int f) override { return in_.get(f); }
  Value eval(const Block& b) override { return b(); }
  bool whole_capable() override { return in_.record().whole_record(); }

 private:
  TextImport& in_;
};

// A table that the copy created; it belongs to no work area.
class TableDest : public Dest {
 public:
  explicit TableDest(std::unique_ptr<DbfTable> t) : t_(std::move(t)) {}
  // Closed by close(); one left open (the copy ended early) is closed
  // without a report: nothing here asks the handler.
  ~TableDest() override {
    if (t_) static_cast<void>(t_->close());
  }
  bool append() override { return ok_or_raise(t_->append_blank()); }
  bool put(int f, const Value& v) override { return put_reported(*t_, f, v); }
  bool put_record(std::string_view rec) override { return ok_or_raise(t_->put_record(rec)); }
  bool remove() override { return ok_or_raise(t_->set_deleted()); }
  bool close() override {
    const bool ok = ok_or_raise(t_->close());
    t_.reset();
    return ok;
  }
  bool whole_capable() override { return true; }

 private:
  std::unique_ptr<DbfTable> t_;
};

// The table of a work area receiving an append: records are appended
// through the area so that its open indexes follow.
class AreaDest : public Dest {
 public:
  explicit AreaDest(int area) : area_(area) {}
  bool append() override {
    AreaSwitch s(area_);
    return DBAPPEND();
  }
  bool put(int f, const Value& v) override {
    WorkArea* wa = area_if_used(area_);
    return wa && put_reported(*wa->table, f, v);
  }
  bool put_record(std::string_view rec) override {
    WorkArea* wa = area_if_used(area_);
    return wa && ok_or_raise(wa->table->put_record(rec));
  }
  bool remove() override {
    WorkArea* wa = area_if_used(area_);
    return wa && ok_or_raise(wa->table->set_deleted());
  }
  bool close() override { return true; }  // the area keeps its table
  bool whole_capable() override { return true; }

 private:
  int area_;
};

class TextDest : public Dest {
 public:
  explicit TextDest(std::unique_ptr<TextExport> out) : out_(std::move(out)) {}
  bool append() override { return ok_or_raise(out_->append()); }
  // A value that does not fit goes on only when answered Default.
  bool put(int f, const Value& v) override {
    Status s = out_->put(f, v);
    return s.ok() || raise_status(s) == ErrorAnswer::Default;
  }
  bool put_record(std::string_view rec) override { return out_->put_record(rec); }
  const std::vector<FieldDesc>* byte_fields() override { return &out_->record().fields(); }
  bool put_bytes(int f, std::string_view bytes) override { return out_->put_bytes(f, bytes); }
  bool remove() override {
    out_->discard();
    return true;
  }
  // After a failed write (reported then) the file is closed as it stands.
  bool close() override {
    if (out_->failed()) {
      static_cast<void>(out_->close());
      return false;
    }
    return ok_or_raise(out_->close());
  }
  bool whole_capable() override { return out_->record().whole_record(); }

 private:
  std::unique_ptr<TextExport> out_;
};

// ---- running a transfer ------------------------------------------------------------

bool is_true(const Value& v) { return v.is_logical() && v.log; }

// How each pair crosses: a character field into a text field of the same
// width takes its bytes as they stand (the same bytes the string value
// would give, without making one); everything else goes as a value.
std::vector<bool> byte_pairs(Source& src, Dest& dst, const Pairing& pr) {
  std::vector<bool> bytes(pr.pairs.size(), false);
  const std::vector<FieldDesc>* sf = src.table_fields();
  const std::vector<FieldDesc>* df = dst.byte_fields();
  if (!sf || !df) return bytes;
  for (size_t i = 0; i < pr.pairs.size(); ++i) {
    const FieldDesc& a = (*sf)[pr.pairs[i].first - 1];
    const FieldDesc& b = (*df)[pr.pairs[i].second - 1];
    bytes[i] = a.type == 'C' && b.type == 'C' && a.len == b.len;
  }
  return bytes;
}

bool transfer_record(Source& src, Dest& dst, const Pairing& pr, bool whole,
                     const std::vector<bool>& bytes) {
  bool deleted = src.deleted();
  if (!dst.append()) return false;
  if (whole) {
    if (!dst.put_record(src.record())) {
      dst.remove();
      return false;
    }
  } else {
    for (size_t i = 0; i < pr.pairs.size(); ++i) {
      int s = pr.pairs[i].first - 1, d = pr.pairs[i].second - 1;
      bool ok = bytes[i] ? dst.put_bytes(d, src.field_bytes(s)) : dst.put(d, src.get(s));
      if (!ok) {
        dst.remove();
        return false;
      }
    }
  }
  if (deleted) dst.remove();
  return true;
}

bool run_transfer(Source& src, Dest& dst, const Pairing& pr, const Scope& sc) {
  bool whole = pr.match && src.whole_capable() && dst.whole_capable();
  std::vector<bool> bytes = whole ? std::vector<bool>() : byte_pairs(src, dst, pr);
  bool rest = sc.rest.value_or(false);
  if (sc.record) {
    if (!src.go(*sc.record)) return false;
  } else if (sc.next) {
    if (*sc.next <= 0) return true;
  } else if (!sc.while_cond && !rest) {
    if (!src.top()) return false;
  }
  int64_t left = sc.next.value_or(0);
  for (;;) {
    if (src.eof()) break;
    if (sc.while_cond && !is_true(src.eval(sc.while_cond))) break;
    bool take = !sc.for_cond || is_true(src.eval(sc.for_cond));
    if (take && !transfer_record(src, dst, pr, whole, bytes)) return false;
    if (sc.record) break;
    if (sc.next && --left <= 0) break;
    if (!src.skip()) return false;
  }
  return true;
}

// The driver named by a copy's argument: upper-cased, at most 31
// characters, the table driver when absent or empty.
std::string copy_driver(const Value& driver) {
  if (!driver.is_string() || driver.s.empty()) return "DBFNTX";
  std::string d = upper(driver.s);
  if (d.size() > 31) d.resize(31);
  return d;
}

bool known_driver(const std::string& d) { return d == "DBFNTX" || d == "SDF" || d == "DELIM"; }

std::unique_ptr<TextExport> make_export(const std::string& driver, const Value& delimiter) {
  if (driver == "SDF") return std::make_unique<SdfExport>();
  return std::make_unique<DelimExport>(delim_format(delimiter));
}

std::unique_ptr<TextImport> make_import(const std::string& driver, const Value& delimiter) {
  if (driver == "SDF") return std::make_unique<SdfImport>();
  return std::make_unique<DelimImport>(delim_format(delimiter));
}

}  // namespace

namespace {

// The current area that a transfer works from, or nullptr after "Workarea
// not in use".
WorkArea* transfer_home(const char* op, int& home) {
  home = current_area_number();
  WorkArea* wa = area_if_used(home);
  if (!wa) raise_cmd(fail::kNoTable, op);
  return wa;
}

// The new side of a copy of the area's table: its pairing and destination.
// nullptr after an error (raised).
std::unique_ptr<Dest> create_copy_dest(WorkArea& wa, const Value& file, const Value& fields,
                                       const Value& driver, const Value& delimiter,
                                       Pairing& pr) {
  if (!pair_fields(wa.table->fields(), wa.alias, nullptr, "", fields, pr)) return nullptr;
  if (!file.is_string() || file.s.empty()) {
    raise_cmd(fail::kFileArgument, kCopyOp);
    return nullptr;
  }
  std::string drv = copy_driver(driver);
  if (!known_driver(drv)) {
    raise_cmd(fail::kDriverArgument, kCopyOp);
    return nullptr;
  }
  if (drv == "DBFNTX") {
    std::unique_ptr<DbfTable> t;
    if (!retry_until_ok([&] { return DbfTable::create(file.s, pr.structure, &t); })) return nullptr;
    return std::make_unique<TableDest>(std::move(t));
  }
  std::unique_ptr<TextExport> out = make_export(drv, delimiter);
  if (!retry_until_ok([&] { return out->create(file.s, pr.structure); })) return nullptr;
  return std::make_unique<TextDest>(std::move(out));
}

}  // namespace

bool __DBCOPY(const Value& file, const Value& fields, const Scope& scope, const Value& driver,
              const Value& /*connection*/, const Value& /*codepage*/, const Value& delimiter) {
  int home = 0;
  WorkArea* wa = transfer_home(kCopyOp, home);
  if (!wa) return false;
  Pairing pr;
  std::unique_ptr<Dest> dst = create_copy_dest(*wa, file, fields, driver, delimiter, pr);
  if (!dst) return false;
  AreaSource src(home);
  bool ok = run_transfer(src, *dst, pr, scope);
  ok = dst->close() && ok;
  select_area_number(home);
  return ok;
}

bool __DBCOPYMANY(const std::vector<CopyTarget>& targets) {
  int home = 0;
  WorkArea* wa = transfer_home(kCopyOp, home);
  if (!wa) return false;
  struct Open {
    const CopyTarget* target;
    Pairing pr;
    std::unique_ptr<Dest> dst;
    bool whole = false;
    std::vector<bool> bytes;
    bool live = true;
  };
  AreaSource src(home);
  bool ok = true;
  std::vector<Open> open;
  open.reserve(targets.size());
  for (const CopyTarget& t : targets) {
    Open o;
    o.target = &t;
    WorkArea* w = area_if_used(home);
    if (w) o.dst = create_copy_dest(*w, t.file, t.fields, t.driver, t.delimiter, o.pr);
    if (!o.dst) {
      ok = false;
      continue;
    }
    o.whole = o.pr.match && src.whole_capable() && o.dst->whole_capable();
    if (!o.whole) o.bytes = byte_pairs(src, *o.dst, o.pr);
    open.push_back(std::move(o));
  }
  if (!open.empty() && !src.top()) ok = false;
  for (bool any = !open.empty(); any && !src.eof();) {
    any = false;
    for (Open& o : open) {
      if (!o.live) continue;
      const bool take = !o.target->for_cond || is_true(src.eval(o.target->for_cond));
      if (take && !transfer_record(src, *o.dst, o.pr, o.whole, o.bytes)) {
        o.live = false;
        ok = false;
        continue;
      }
      any = true;
    }
    if (any && !src.skip()) {
      ok = false;
      break;
    }
  }
  for (Open& o : open) ok = o.dst->close() && ok;
  select_area_number(home);
  return ok;
}

bool __DBAPP(const Value& file, const Value& fields, const Scope& scope, const Value& driver,
             const Value& /*connection*/, const Value& /*codepage*/, const Value& delimiter) {
  int home = 0;
  WorkArea* wa = transfer_home(kAppendOp, home);
  if (!wa) return false;
  std::string drv = "DBFNTX";
  if (driver.is_string() && !driver.s.empty()) drv = driver.s;
  if (!known_driver(drv) || !file.is_string() || file.s.empty()) {
    raise_cmd(fail::kAreaArgument, kAppendOp);
    return false;
  }

  AreaDest dst(home);
  bool ok = false;
  if (drv != "DBFNTX") {
    Pairing pr;
    if (!pair_fields(wa->table->fields(), wa->alias, nullptr, "", fields, pr)) return false;
    for (auto& p : pr.pairs) std::swap(p.first, p.second);
    std::unique_ptr<TextImport> in = make_import(drv, delimiter);
    if (!retry_until_ok([&] { return in->open(file.s, pr.structure); })) {
      select_area_number(home);
      return false;
    }
    TextSource src(*in);
    ok = run_transfer(src, dst, pr, scope);
    in->close();
  } else {
    std::unique_ptr<DbfTable> t;
    if (!retry_until_ok([&] { return DbfTable::open(file.s, false, true, &t); })) {
      select_area_number(home);
      return false;
    }
    int far = lowest_free_area();
    if (far == 0) {
      ok_or_raise(t->close());
      select_area_number(home);
      return false;
    }
    select_area_number(far);
    WorkArea& fa = current_area();
    if (!area_attach(fa, std::move(t), "")) {
      select_area_number(home);
      return false;
    }
    Pairing pr;
    WorkArea* home_wa = area_if_used(home);
    if (home_wa && pair_fields(fa.table->fields(), "", &home_wa->table->fields(),
                               home_wa->alias, fields, pr)) {
      AreaSource src(far);
      ok = run_transfer(src, dst, pr, scope);
    }
    area_close(fa);
  }
  select_area_number(home);
  return ok;
}

bool __DBSDF(bool export_mode, const Value& file, const Value& fields, const Scope& scope,
             const Value& codepage) {
  Value drv = Value::string("SDF");
  return export_mode ? __DBCOPY(file, fields, scope, drv, Value::absent(), codepage)
                     : __DBAPP(file, fields, scope, drv, Value::absent(), codepage);
}

bool __DBDELIM(bool export_mode, const Value& file, const Value& delimiter, const Value& fields,
               const Scope& scope, const Value& codepage) {
  Value drv = Value::string("DELIM");
  return export_mode
             ? __DBCOPY(file, fields, scope, drv, Value::absent(), codepage, delimiter)
             : __DBAPP(file, fields, scope, drv, Value::absent(), codepage, delimiter);
}

}  // namespace zb
