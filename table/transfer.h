// Record transfer between the current area's table and another file:
// copy to (a new table or text file) and append from.
#pragma once

#include <optional>
#include <string>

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
// Fixed-width text (driver "SDF") and delimited text (driver "DELIM").
bool __DBSDF(bool export_mode, const Value& file, const Value& fields = Value::absent(),
             const Scope& scope = {}, const Value& codepage = Value::absent());
bool __DBDELIM(bool export_mode, const Value& file, const Value& delimiter = Value::absent(),
               const Value& fields = Value::absent(), const Scope& scope = {},
               const Value& codepage = Value::absent());

}  // namespace zb
