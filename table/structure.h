// Structure tables (FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3,
// FIELD_DEC N 3) and the creation of tables from structure arrays.
// A structure array is an Array of {name, type, length, decimals} Arrays.
#pragma once

#include <string>

#include "runtime/value.h"

namespace zb {

bool __DBCREATE(const std::string& file, const Value& from = Value::absent(),
                const Value& driver = Value::absent(), const Value& new_area = Value::absent(),
                const Value& alias = Value::absent());
bool __DBCOPYXSTRUCT(const std::string& file);
bool DBCREATE(const Value& file, const Value& structure, const Value& driver = Value::absent(),
              const Value& keep_open = Value::absent(), const Value& alias = Value::absent());
Value DBSTRUCT();

}  // namespace zb
