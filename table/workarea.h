// Work areas 1 to 65534, the current area, the alias registry, and the
// table commands on the current area: select, use, append, delete, pack,
// go-top, skip, EOF, evaluate, filter, close.
//
// All engine state that outlives a command lives here, in one place: the
// areas, the current area number and the aliases.  Fields are read and
// assigned by name in the current area (FIELDGET / FIELDPUT) or, in hot
// loops, by position after one FIELDPOS lookup.
//
// Navigation goes through the controlling Order when one is set (the index
// layer installs it); otherwise it follows record numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "table/dbf.h"
#include "table/order.h"

namespace zb {

struct WorkArea {
  int number = 0;
  std::string alias;             // upper case; empty: no alias
  std::string driver = "DBFNTX";
  std::unique_ptr<DbfTable> table;
  std::vector<std::unique_ptr<Order>> orders;  // open indexes
  Order* controlling = nullptr;
  Block filter;                  // empty: no filter
  std::string filter_text;
  bool bof = false;
  bool eof = true;
  bool found = false;
  bool at_top = false;
  bool at_bottom = false;
  Value last_result;

  bool used() const { return table != nullptr; }
};

// ---- area registry --------------------------------------------------------
int current_area_number();
WorkArea& current_area();            // the area object, possibly empty
WorkArea* area_if_used(int n);       // nullptr when empty
void select_area_number(int n);
int lowest_free_area();
// Evaluates a block with wa's area current, restoring the current area.
Value eval_in_area(WorkArea& wa, const Block& b);
// Go to record n of wa's table (outside 1..count: phantom), with the flags
// of a move: EOF at the phantom record, found cleared.
void area_goto(WorkArea& wa, uint32_t n);
// The skip-filter step in direction dir (+1 / -1).
void skip_filter(WorkArea& wa, int dir);
// Opens (or takes over) a table in an area: registers alias; false and the
// table closed when the alias is refused.  Used by DBUSEAREA and creation.
bool area_attach(WorkArea& wa, std::unique_ptr<DbfTable> table, const std::string& alias);
// The default alias of a file name: base name without extension, upper case.
std::string default_alias(std::string_view filename);
// Installs an order as the only open index and the controlling one (closing
// the others).  Used by the index layer.
void area_set_order(WorkArea& wa, std::unique_ptr<Order> order);
// Closes the area's table, indexes and alias (DBCLOSEAREA on that area);
// commit false leaves the table uncommitted to disk.
void area_close(WorkArea& wa, bool commit = true);
// A put at a command: a failure is reported; false when the table refused
// the change ("Write not allowed").  A value that does not fit counts as
// put, as far as it went.
bool put_reported(DbfTable& t, int f, const Value& v);
// Reports a record that a value accessor of the table failed to read (the
// record then reads as blank); nothing when every read succeeded.
void raise_read_failure(DbfTable& t);

// ---- public commands --------------------------------------------------------
void DBSELECTAREA(const Value& area);
bool DBUSEAREA(bool new_area, const Value& driver, const std::string& file,
               const Value& alias = Value::absent(), const Value& shared = Value::absent(),
               bool readonly = false);
bool DBAPPEND();
void DBDELETE();
bool DELETED();
void __DBPACK();
void DBGOTOP();
void DBGOBOTTOM();
void DBGOTO(uint32_t recno);
void DBSKIP(int64_t n = 1);
bool DBEOF();                        // EOF(); the name EOF is taken by <cstdio>
bool BOF();
uint32_t RECNO();
uint32_t LASTREC();
void DBEVAL(const Block& block, const Block& for_cond = {}, const Block& while_cond = {},
            std::optional<int64_t> next = std::nullopt,
            std::optional<uint32_t> record = std::nullopt, std::optional<bool> rest = std::nullopt);
void DBSETFILTER(const Block& block, const std::string& text = "");
void DBCLEARFILTER();
void DBCLOSEAREA();
// DBCLOSEAREA for a work table that is erased right after: everything is
// written, but the table is not committed to disk, since nothing will read
// it again.
void DBCLOSENOCOMMIT();
// Closes every area (area 1 current afterwards).  While the program ends,
// also the tables that belong to no area (see DbfTable::close_all).
void DBCLOSEALL();

// Field access in the current area.  Unknown names raise "Variable does
// not exist" (BASE 1003).
Value FIELDGET(std::string_view name);
void FIELDPUT(std::string_view name, const Value& v);
int FIELDPOS(std::string_view name);   // 1-based, 0 when absent
Value FIELDGET(int pos);
void FIELDPUT(int pos, const Value& v);
// The bytes of field pos (1-based) in the current record, no copy; an empty
// view when the area is empty.  Valid until the next move or change.
std::string_view FIELDBYTES(int pos);

}  // namespace zb
