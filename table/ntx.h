// Index commands: create an NTX index on the current area's table and make
// it the controlling order; seek in it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/value.h"

namespace zb {

// Sees the entries of an index build in key order, equal keys in record
// order: the key bytes (the index's key length) and the record number.  It
// runs while the index is written, so a caller that needs the table in key
// order once gets it from the build itself.  It may use other work areas;
// it must leave the current area current.
using IndexEntryVisitor = std::function<void(std::string_view key, uint32_t recno)>;

bool ORDCREATE(const std::string& file, const std::string& tag, const Value& key_text,
               const Block& key_block, const Value& unique = Value::absent(),
               const IndexEntryVisitor& visit = {});
bool DBCREATEINDEX(const std::string& file, const Value& key_text, const Block& key_block,
                   const Value& unique = Value::absent(),
                   const IndexEntryVisitor& visit = {});
bool DBSEEK(const Value& value, const Value& soft = Value::absent(),
            const Value& last = Value::absent());
bool FOUND();
// The key of the current record in the controlling index, read from the
// index (the record itself is not read); an empty string at the phantom
// record or without a controlling index.
std::string ORDKEYVAL();

}  // namespace zb
