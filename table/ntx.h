// Index commands: create an NTX index on the current area's table and make
// it the controlling order; seek in it.
#pragma once

#include <string>

#include "runtime/value.h"

namespace zb {

bool ORDCREATE(const std::string& file, const std::string& tag, const Value& key_text,
               const Block& key_block, const Value& unique = Value::absent());
bool DBCREATEINDEX(const std::string& file, const Value& key_text, const Block& key_block,
                   const Value& unique = Value::absent());
bool DBSEEK(const Value& value, const Value& soft = Value::absent(),
            const Value& last = Value::absent());
bool FOUND();
// The key of the current record in the controlling index, read from the
// index (the record itself is not read); an empty string at the phantom
// record or without a controlling index.
std::string ORDKEYVAL();

}  // namespace zb
