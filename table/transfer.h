// Record transfer between the current area's table and another file:
// copy to (a new table or text file) and append from.
#pragma once

#include <optional>
#include <vector>

#include "runtime/value.h"

namespace zb {

struct Scope {
  Block for_cond;                      // empty: none
  Block while_cond;
  std::optional<int64_t> next;
  std::optional<uint32_t> record;
  std::optional<bool> rest;
};

bool __DBCOPY(const Value& file, const Value& fields = Value::absent(), const Scope& scope = {},
              const Value& driver = Value::absent(), const Value& connection = Value::absent(),
              const Value& codepage = Value::absent(), const Value& delimiter = Value::absent());
bool __DBAPP(const Value& file, const Value& fields = Value::absent(), const Scope& scope = {},
             const Value& driver = Value::absent(), const Value& connection = Value::absent(),
             const Value& codepage = Value::absent(), const Value& delimiter = Value::absent());
// One new file of a copy to several: a table, or with driver "SDF" or
// "DELIM" a text file; its own field list and condition.
struct CopyTarget {
  Value file;
  Value fields = Value::absent();
  Block for_cond;                       // empty: every record
  Value driver = Value::absent();
  Value delimiter = Value::absent();
};

// Walks the current area's records once, in its order from the top, and
// copies each to every target whose condition it meets.  The files are
// those that one __DBCOPY per target, in the order given, would write: a
// target that cannot be created is left out, one whose write fails stops
// taking records, and the others go on.  False when any target failed.
bool __DBCOPYMANY(const std::vector<CopyTarget>& targets);

// Fixed-width text (driver "SDF") and delimited text (driver "DELIM").
bool __DBSDF(bool export_mode, const Value& file, const Value& fields = Value::absent(),
             const Scope& scope = {}, const Value& codepage = Value::absent());
bool __DBDELIM(bool export_mode, const Value& file, const Value& delimiter = Value::absent(),
               const Value& fields = Value::absent(), const Scope& scope = {},
               const Value& codepage = Value::absent());

}  // namespace zb
