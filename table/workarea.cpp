// Work areas and the navigation commands.
#include "table/workarea.h"

#include <algorithm>

#include "runtime/ascii.h"
#include "runtime/error.h"
#include "runtime/path.h"
#include "runtime/shutdown.h"
#include "runtime/status.h"
#include "runtime/settings.h"
#include "table/engine_state.h"

namespace zb {

namespace {

// Each area slot holds at most one table with its orders, filter and position flags, and one area
// number is current for the commands. Commands find the current area, raise an error when it is
// empty, and move through go_top, go_bottom, skip_area or area_goto, which set bof and eof from
// the table's position. Filter and DBEVAL blocks run through eval_in_area and may close the area,
// so used() is tested again after them. A changed record is written back while the area's listener
// is attached, so that open orders receive its new keys before an order move or a close.
constexpr int kMaxArea = AreaRegistry::kMaxArea;

AreaRegistry& areas() { return engine_state().areas; }
AliasRegistry& aliases() { return engine_state().aliases; }

// Makes area n current for a scope. It restores by number, so the old area comes back even when
// code run inside the scope selects another; copying is barred because a copy would restore a
// second time.
class CurrentGuard {
 public:
  explicit CurrentGuard(int n) : saved_(areas().current()) { areas().select(n); }
  ~CurrentGuard() { areas().select(saved_); }
  CurrentGuard(const CurrentGuard&) = delete;
  CurrentGuard& operator=(const CurrentGuard&) = delete;

 private:
  int saved_;
};

// The current area when it holds a table; otherwise raises "Workarea not
// in use" for the command and returns nullptr.
WorkArea* used_area(const char* command) {
  WorkArea& wa = current_area();
  if (wa.used()) return &wa;
  raise_error(ErrorBuilder("DBCMD", fail::kNoTable).operation(command));
  return nullptr;
}

using ascii::is_digit;
using ascii::is_letter;
constexpr char upper(char c) { return ascii::to_upper(c); }

std::string upper_str(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upper(c);
  return r;
}

// A single letter that names areas (A to K, M) and so is no alias.
bool is_area_letter(std::string_view a) {
  if (a.size() != 1) return false;
  char c = upper(a[0]);
  return (c >= 'A' && c <= 'K') || c == 'M';
}

// Sets both flags together: on the phantom record, as in an empty table, bof and eof are both
// true. Movers that know their direction correct one of them afterwards, as skip_area does.
void set_position_flags(WorkArea& wa) {
  bool on = wa.table->positioned();
  wa.bof = !on;
  wa.eof = !on;
}

// Raw skip by k: index order when an order controls, record order otherwise.
void raw_skip(WorkArea& wa, int64_t k) {
  if (wa.controlling) {
    ok_or_raise(wa.table->write_back());  // the order sees the record's new key
    wa.controlling->skip_raw(wa, k);
    return;
  }
  // Record numbers fit in 33 bits: clamp k so the sum cannot overflow.
  constexpr int64_t kFar = int64_t{1} << 40;
  // From record 10 of 12, a skip of -15 gives -5 and lands on record 1 with bof set; a skip of 5
  // gives 15, which becomes 0, the phantom record.
  int64_t target = static_cast<int64_t>(wa.table->recno()) + std::clamp(k, -kFar, kFar);
  if (k < 0 && target < 1) {
    area_goto(wa, 1);
    // Must follow area_goto, which clears bof when it lands on a real record.
    wa.bof = true;
    return;
  }
  // Mapping to 0 before the cast matters: a sum above 32 bits would otherwise wrap round to a real
  // record number.
  if (target < 1 || target > static_cast<int64_t>(wa.table->record_count())) target = 0;
  area_goto(wa, static_cast<uint32_t>(target));
}

void go_top(WorkArea& wa) {
  ok_or_raise(wa.table->write_back());
  wa.at_top = true;
  wa.at_bottom = false;
  if (wa.controlling) {
    wa.controlling->go_top(wa);
    // An order without entries leaves no record to test, so the filter step is left out.
    if (wa.table->positioned()) skip_filter(wa, 1);
    return;
  }
  area_goto(wa, 1);
  skip_filter(wa, 1);
}

void go_bottom(WorkArea& wa) {
  ok_or_raise(wa.table->write_back());
  wa.at_top = false;
  // Read by skip_filter: when no record is visible, a search up from the bottom ends on the
  // phantom record instead of going to the top.
  wa.at_bottom = true;
  if (wa.controlling) {
    wa.controlling->go_bottom(wa);
    if (wa.table->positioned()) skip_filter(wa, -1);
    return;
  }
  area_goto(wa, wa.table->record_count());
  skip_filter(wa, -1);
}

void skip_area(WorkArea& wa, int64_t n) {
  wa.at_top = false;
  wa.at_bottom = false;
  if (n == 0) {
    DbfTable& t = *wa.table;
    // Goes to the same record without area_goto, so bof, eof and found keep their values.
    ok_or_raise(t.go_to(t.recno()));
    return;
  }
  int dir = n > 0 ? 1 : -1;
  // With nothing hidden, one raw move covers the whole distance; otherwise each record has to be
  // tested on the way.
  if (!wa.filter && !g_settings.deleted) {
    raw_skip(wa, n);
    if (dir < 0 && wa.bof) {
      go_top(wa);
      // go_top has just moved to a real record and reset the flags, so the attempt to pass the top
      // is marked again here.
      wa.bof = true;
    }
  } else {
    // A backward step that reaches BOF lands on the first visible record
    // (the skip-filter step goes to the top).
    uint64_t steps = n > 0 ? static_cast<uint64_t>(n) : 0 - static_cast<uint64_t>(n);
    // Hidden records do not count as steps. With records 2 and 4 hidden, a skip of 2 from record 1
    // goes to 3 and then to 5.
    for (uint64_t i = 0; i < steps; ++i) {
      raw_skip(wa, dir);
      skip_filter(wa, dir);
      if (!wa.used() || wa.bof || wa.eof) break;
    }
  }
  if (!wa.used()) return;
  if (dir > 0) {
    // Running off the end set both flags; a forward skip reports only eof.
    wa.bof = false;
  } else {
    wa.eof = !wa.table->positioned();
  }
}

// The table's pending record must be written back before this, or its keys miss the orders. The
// controlling pointer is cleared first because it points into an object that the vector owns.
void close_orders(WorkArea& wa) {
  wa.controlling = nullptr;
  for (auto& o : wa.orders) {
    o->flush();
    o->close();
  }
  wa.orders.clear();
}

}  // namespace

// Lets the orders note the record's key while it still has its old values. The table may belong to
// an area that is not current, hence the guard.
void AreaListener::before_first_change() {
  if (wa_->orders.empty()) return;
  CurrentGuard g(wa_->number);
  for (auto& o : wa_->orders) o->note_hot_key(*wa_);
}

// Second half of the pair: with the record written, each order brings its keys up to date. The
// appended flag tells a new record from a changed one.
void AreaListener::after_write_back(bool appended) {
  if (wa_->orders.empty()) return;
  CurrentGuard g(wa_->number);
  for (auto& o : wa_->orders) o->update_keys(*wa_, appended);
}

// ---- area registry ----------------------------------------------------------

int current_area_number() { return areas().current(); }

WorkArea& current_area() { return areas().current_area(); }

WorkArea* area_if_used(int n) { return areas().if_used(n); }

void select_area_number(int n) { areas().select(n); }

int lowest_free_area() { return areas().lowest_free(); }

// The block may select other areas or close this one. The guard undoes the first; callers must
// test wa.used() for the second.
Value eval_in_area(WorkArea& wa, const Block& b) {
  CurrentGuard g(wa.number);
  return b();
}

void area_goto(WorkArea& wa, uint32_t n) {
  ok_or_raise(wa.table->go_to(n));
  set_position_flags(wa);
  // A plain move ends the validity of an earlier search result, so a search has to set found after
  // its last move.
  wa.found = false;
}

void skip_filter(WorkArea& wa, int dir) {
  if (!wa.filter && !g_settings.deleted) return;
  while (wa.used() && !wa.bof && !wa.eof) {
    const bool deleted = g_settings.deleted && wa.table->is_deleted();
    // Checked before the flag is acted on, since a failed read shows up only after the access.
    raise_read_failure(*wa.table);
    if (deleted) {
      raw_skip(wa, dir);
      continue;
    }
    if (wa.filter) {
      Block filter = wa.filter;  // the block may clear the filter
      Value r = eval_in_area(wa, filter);
      if (!wa.used()) return;
      // Only a logical false hides a record; a filter result of another type leaves it visible.
      // DBEVAL's conditions are stricter and need a logical true.
      if (r.is_logical() && !r.log) {
        raw_skip(wa, dir);
        continue;
      }
    }
    break;
  }
  if (!wa.used()) return;
  if (dir < 0 && wa.bof) {
    // After go_bottom nothing was visible, so the area ends on the phantom record with both flags
    // set. A backward skip instead returns to the first visible record and reports bof.
    if (wa.at_bottom) {
      area_goto(wa, 0);
    } else {
      go_top(wa);
      wa.bof = true;
    }
  }
}

// The alias is checked before the area's present table is closed, so a refusal leaves that table
// open. The new table is owned here from the start and is closed on each refusal.
bool area_attach(WorkArea& wa, std::unique_ptr<DbfTable> table, const std::string& alias) {
  std::string name;
  if (!alias.empty()) {
    size_t end = alias.size();
    while (end > 0 && alias[end - 1] == ' ') --end;
    std::string_view a(alias.data(), end);
    bool legal = !a.empty() && (is_letter(a[0]) || a[0] == '_');
    for (size_t i = 1; legal && i < a.size(); ++i) {
      legal = is_letter(a[i]) || is_digit(a[i]) || a[i] == '_';
    }
    if (!legal) {
      raise_error(ErrorBuilder("DBCMD", fail::kBadAlias).operation(alias).default_allowed());
      ok_or_raise(table->close());
      return false;
    }
    name = upper_str(a);
    const int holder = aliases().find(name);
    // A name held by this same area is free to use, because area_close unbinds it before the new
    // binding is made.
    bool taken = holder != 0 && holder != wa.number && area_if_used(holder);
    if (taken || is_area_letter(name)) {
      raise_error(ErrorBuilder("DBCMD", fail::kAliasInUse).operation(alias).default_allowed());
      ok_or_raise(table->close());
      return false;
    }
  }
  if (wa.used()) area_close(wa);
  wa.table = std::move(table);
  wa.alias = name;
  wa.driver = "DBFNTX";
  wa.orders.clear();
  wa.controlling = nullptr;
  wa.filter = nullptr;
  wa.filter_text.clear();
  wa.found = false;
  wa.at_top = false;
  wa.at_bottom = false;
  wa.last_result = Value();
  set_position_flags(wa);
  if (!name.empty()) aliases().bind(name, wa.number);
  wa.table->set_listener(&areas().slot(wa.number).listener);
  return true;
}

// For example, "data/orders.dbf" gives ORDERS. The cut at 63 characters matches the one
// DBSELECTAREA makes before its lookup. The result can still be refused by area_attach, for
// instance when it starts with a digit.
std::string default_alias(std::string_view filename) {
  std::string_view base = path::stem(filename);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() > 63) base = base.substr(0, 63);
  return upper_str(base);
}

// The record position is left alone; the new order takes effect at the next move. The raw pointer
// stays valid because the vector holds the order through a unique_ptr.
void area_set_order(WorkArea& wa, std::unique_ptr<Order> order) {
  close_orders(wa);
  wa.orders.push_back(std::move(order));
  wa.controlling = wa.orders.back().get();
}

// The sequence matters: write back while the listener can still update the orders, detach it,
// close the orders, then close the table. Closing an empty area does nothing. last_result is kept,
// so a DBEVAL block that closes its area still leaves its result.
void area_close(WorkArea& wa, bool commit) {
  if (!wa.used()) return;
  DbfTable& t = *wa.table;
  ok_or_raise(t.write_back());  // the orders receive the record's keys
  t.set_listener(nullptr);
  close_orders(wa);
  ok_or_raise(t.close(commit));
  wa.table.reset();
  if (!wa.alias.empty()) aliases().unbind(wa.alias, wa.number);
  wa.alias.clear();
  wa.filter = nullptr;
  wa.filter_text.clear();
  wa.bof = false;
  wa.eof = true;
  wa.found = false;
  wa.at_top = false;
  wa.at_bottom = false;
}

void raise_read_failure(DbfTable& t) { ok_or_raise(t.take_read_failure()); }

bool put_reported(DbfTable& t, int f, const Value& v) {
  Status s = t.put(f, v);
  if (ok_or_raise(s)) return true;
  // Errors other than a read-only refusal have been reported by now and count as put.
  return s.error().gencode != EG_READONLY;
}

// ---- public commands --------------------------------------------------------

void DBSELECTAREA(const Value& area) {
  int64_t n = 0;
  if (area.is_number()) {
    double d = area.as_double();
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined; NaN fails the test as well. Here 0 stands for "take the lowest free area".
    n = (d >= 1 && d <= kMaxArea) ? static_cast<int64_t>(d) : 0;
  } else if (area.is_string()) {
    std::string_view s = area.s;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    s.remove_prefix(i);
    if (!s.empty() && is_digit(s[0])) {
      for (size_t k = 0; k < s.size() && is_digit(s[k]); ++k) {
        n = n * 10 + (s[k] - '0');
        // Stopping as soon as the limit is passed keeps a long run of digits from overflowing.
        // Characters after the digits are ignored, so "12abc" selects area 12.
        if (n > kMaxArea) {
          n = 0;
          break;
        }
      }
    } else if (s.size() >= 1 && (s.size() == 1 || s[1] == ' ') &&
               ((upper(s[0]) >= 'A' && upper(s[0]) <= 'K') || upper(s[0]) == 'M')) {
      // A to K give 1 to 11, so C selects area 3; M gives 0 and so a free area.
      n = upper(s[0]) == 'M' ? 0 : upper(s[0]) - 'A' + 1;
    } else {
      size_t end = 0;
      while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
      std::string given(s.substr(0, end));
      std::string key = upper_str(given.substr(0, 63));
      // The lookup is repeated on a retry, so an error handler can open the missing table and let
      // the selection succeed.
      const bool found = retry_through_handler([&](RtError* error) {
        const int holder = aliases().find(key);
        if (holder != 0 && area_if_used(holder)) {
          n = holder;
          return true;
        }
        *error = ErrorBuilder("BASE", fail::kNoAlias).operation(given).retry_allowed();
        return false;
      });
      if (!found) return;
    }
  } else {
    return;
  }
  if (n < 1 || n > kMaxArea) n = lowest_free_area();
  // When no area is free, the current one stays selected.
  if (n >= 1) select_area_number(static_cast<int>(n));
}

bool DBUSEAREA(bool new_area, const Value& driver, const std::string& file, const Value& alias,
               const Value& shared, bool readonly) {
  if (new_area) {
    int n = lowest_free_area();
    if (n < 1) return false;
    select_area_number(n);
  }
  WorkArea& wa = current_area();
  // The old table is closed before the arguments are checked, so a failed call leaves the area
  // empty and, with new_area, still selected.
  area_close(wa);
  engine_state().net_error = false;
  if (driver.is_string() && !driver.s.empty()) {
    std::string d = upper_str(std::string_view(driver.s).substr(0, 31));
    if (d != "DBFNTX") {
      raise_error(ErrorBuilder("DBCMD", fail::kDriverArgument).operation("DBUSEAREA"));
      return false;
    }
  }
  if (file.empty()) {
    raise_error(ErrorBuilder("DBCMD", fail::kAreaArgument).operation("DBUSEAREA"));
    return false;
  }
  bool is_shared = shared.is_logical() ? shared.log : !g_settings.exclusive;
  std::string name = alias.is_string() ? alias.s : default_alias(file);
  std::unique_ptr<DbfTable> t;
  if (!retry_until_ok([&] { return DbfTable::open(file, !is_shared, readonly, &t); })) return false;
  if (!area_attach(wa, std::move(t), name)) return false;
  // Applies the deleted setting as well, so the table opens on its first visible record.
  go_top(wa);
  return true;
}

bool DBAPPEND() {
  WorkArea* wa = used_area("DBAPPEND");
  if (!wa) return false;
  engine_state().net_error = false;
  bool ok = ok_or_raise(wa->table->append_blank());
  wa->bof = false;
  // Taken from the table instead of being set to false, so a failed append that leaves no record
  // still shows eof.
  wa->eof = !wa->table->positioned();
  wa->found = false;
  wa->at_top = false;
  wa->at_bottom = false;
  return ok;
}

void DBDELETE() {
  WorkArea* wa = used_area("DBDELETE");
  if (wa) ok_or_raise(wa->table->set_deleted());
}

bool DELETED() {
  WorkArea& wa = current_area();
  if (!wa.used()) return false;
  const bool deleted = wa.table->is_deleted();
  raise_read_failure(*wa.table);
  return deleted;
}

void __DBPACK() {
  WorkArea* wa = used_area("__DBPACK");
  if (!wa) return;
  ok_or_raise(wa->table->pack());
  {
    CurrentGuard g(wa->number);
    for (auto& o : wa->orders) {
      o->rebuild(*wa);
      // A rebuild can end with the area closed, which empties the orders vector being walked, so
      // the loop must stop at once.
      if (!wa->used()) return;
    }
  }
  // Packing renumbers the records, so the old position means nothing and the area starts again at
  // the top.
  go_top(*wa);
}

void DBGOTOP() {
  if (WorkArea* wa = used_area("DBGOTOP")) go_top(*wa);
}

void DBGOBOTTOM() {
  if (WorkArea* wa = used_area("DBGOBOTTOM")) go_bottom(*wa);
}

void DBGOTO(uint32_t recno) {
  WorkArea* wa = used_area("DBGOTO");
  if (!wa) return;
  wa->at_top = false;
  wa->at_bottom = false;
  area_goto(*wa, recno);
}

void DBSKIP(int64_t n) {
  if (WorkArea* wa = used_area("DBSKIP")) skip_area(*wa, n);
}

bool DBEOF() {
  WorkArea& wa = current_area();
  return !wa.used() || wa.eof;
}

bool BOF() {
  WorkArea& wa = current_area();
  return !wa.used() || wa.bof;
}

uint32_t RECNO() {
  WorkArea& wa = current_area();
  return wa.used() ? wa.table->recno() : 0;
}

uint32_t LASTREC() {
  WorkArea& wa = current_area();
  return wa.used() ? wa.table->record_count() : 0;
}

void DBEVAL(const Block& block, const Block& for_cond, const Block& while_cond,
            std::optional<int64_t> next, std::optional<uint32_t> record,
            std::optional<bool> rest) {
  WorkArea* wap = used_area("DBEVAL");
  if (!wap) return;
  if (!block) {
    raise_error(ErrorBuilder("DBCMD", fail::kBlockArgument).operation("DBEVAL"));
    return;
  }
  WorkArea& wa = *wap;
  // A record number wins over next, and next over while and rest. Only a call with none of them,
  // or with rest false, starts at the top; the others start at the current record. A number
  // outside the table leads to eof, so nothing is evaluated.
  if (record) {
    wa.at_top = false;
    wa.at_bottom = false;
    area_goto(wa, *record);
  } else if (next) {
    if (*next <= 0) return;
  } else if (!while_cond && !(rest && *rest)) {
    go_top(wa);
  }
  int64_t done = 0;
  while (wa.used() && !wa.eof) {
    if (while_cond) {
      Value w = eval_in_area(wa, while_cond);
      wa.last_result = w;
      if (!wa.used() || !(w.is_logical() && w.log)) break;
    }
    bool take = true;
    if (for_cond) {
      Value f = eval_in_area(wa, for_cond);
      wa.last_result = f;
      if (!wa.used()) break;
      take = f.is_logical() && f.log;
    }
    if (take) {
      wa.last_result = eval_in_area(wa, block);
      if (!wa.used()) break;
    }
    // Counts visited records, not accepted ones: next 3 with a condition that one of them meets
    // runs the block once. Leaving before the skip keeps the area on the last record visited.
    ++done;
    if (record) break;
    if (next && done >= *next) break;
    skip_area(wa, 1);
  }
}

// Does not move: the current record stays current even if the filter hides it, until the next
// move.
void DBSETFILTER(const Block& block, const std::string& text) {
  WorkArea* wa = used_area("DBSETFILTER");
  if (!wa) return;
  if (!block) {
    wa->filter = nullptr;
    wa->filter_text.clear();
    return;
  }
  wa->filter = block;
  wa->filter_text = text;
}

void DBCLEARFILTER() {
  WorkArea* wa = used_area("DBCLEARFILTER");
  if (!wa) return;
  wa->filter = nullptr;
  wa->filter_text.clear();
}

void DBCLOSEAREA() { area_close(current_area()); }
void DBCLOSENOCOMMIT() { area_close(current_area(), false); }

void DBCLOSEALL() {
  bool any = false;
  areas().for_each([&any](WorkArea& wa) {
    if (wa.used()) {
      any = true;
      area_close(wa);
    }
  });
  // With no area in use, the selection is left unchanged.
  if (any) select_area_number(1);
  // When the program ends from inside a copy (a cancel key, a signal, Quit
  // in an error box), the copy still holds its new table: it is closed
  // here like the tables of the areas.
  if (program_ending()) ok_or_raise(DbfTable::close_all());
}

// ---- field access -----------------------------------------------------------

namespace {

RtError no_variable(std::string_view name) {
  return ErrorBuilder("BASE", fail::kNoVariable).operation(std::string(name)).retry_allowed();
}

}  // namespace

Value FIELDGET(std::string_view name) {
  Value v = Value::absent();
  retry_through_handler([&](RtError* error) {
    // Looked up afresh on each try, since the error handler may have opened a table or selected
    // another area.
    WorkArea& wa = current_area();
    if (wa.used()) {
      int f = wa.table->field_index(name);
      if (f >= 0) {
        v = wa.table->get(f);
        raise_read_failure(*wa.table);
        return true;
      }
    }
    *error = no_variable(name);
    return false;
  });
  return v;
}

void FIELDPUT(std::string_view name, const Value& v) {
  retry_through_handler([&](RtError* error) {
    WorkArea& wa = current_area();
    if (wa.used()) {
      int f = wa.table->field_index(name);
      // A change that the table refuses is treated like an unknown name and goes through the same
      // retry.
      if (f >= 0 && put_reported(*wa.table, f, v)) return true;
    }
    *error = no_variable(name);
    return false;
  });
}

int FIELDPOS(std::string_view name) {
  WorkArea& wa = current_area();
  if (!wa.used()) return 0;
  return wa.table->field_index(name) + 1;
}

// Unlike access by name, a position out of range or an empty area raises nothing and gives an
// absent value; the matching FIELDPUT ignores the call.
Value FIELDGET(int pos) {
  WorkArea& wa = current_area();
  if (!wa.used() || pos < 1 || pos > static_cast<int>(wa.table->fields().size())) {
    return Value::absent();
  }
  Value v = wa.table->get(pos - 1);
  raise_read_failure(*wa.table);
  return v;
}

void FIELDPUT(int pos, const Value& v) {
  WorkArea& wa = current_area();
  if (!wa.used() || pos < 1 || pos > static_cast<int>(wa.table->fields().size())) return;
  ok_or_raise(wa.table->put(pos - 1, v));
}

std::string_view FIELDBYTES(int pos) {
  WorkArea& wa = current_area();
  if (!wa.used()) return {};
  // Positions count from 1 here and from 0 in the table, so a position found by FIELDPOS can be
  // passed in unchanged.
  std::string_view bytes = wa.table->field_bytes(pos - 1);
  raise_read_failure(*wa.table);
  return bytes;
}

}  // namespace zb
