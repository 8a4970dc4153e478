// Index commands: create an NTX index on the current area's table and make
// it the controlling order; seek in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace zb {

// Sees the entries of an index build in key order, equal keys in record
// order: the key bytes (the index's key length) and the record number.  It
// runs while the index is written, so a caller that needs the table in key
// order once gets it from the build itself.  It may use other work areas;
// it must leave the current area current.
using IndexEntryVisitor = std::function<void(std::string_view key, uint32_t recno)>;

class KeySorter;

// The keys of a table gathered while its records are written, so that an
// index on them is built later without reading the table again.  The
// caller adds the key of every record in record order from record 1, as
// the key block would give it (shorter keys read as filled with blanks).
// An index build takes them only when their count equals the table's
// record count and their width the key's; otherwise it reads the table.
// The keys serve one build.
class GatheredKeys {
 public:
  explicit GatheredKeys(int key_len);
  ~GatheredKeys();
  GatheredKeys(const GatheredKeys&) = delete;
  GatheredKeys& operator=(const GatheredKeys&) = delete;

  // False after a failure of the sort's temporary file (raised); the
  // build then reads the table.
  bool add(std::string_view key);
  uint64_t count() const { return count_; }
  int key_len() const { return key_len_; }

  // For the index build: the sorted keys, when they fit a table of
  // `records` records and keys of `key_len` bytes; nullptr otherwise or
  // once taken.
  KeySorter* take(uint64_t records, int key_len);

 private:
  int key_len_;
  uint64_t count_ = 0;
  bool failed_ = false;
  bool taken_ = false;
  std::string scratch_;
  std::unique_ptr<KeySorter> sorter_;
};

// What an index build may use beyond the table: entries handed on in key
// order, keys gathered beforehand.
struct IndexBuildAids {
  IndexEntryVisitor visit;
  GatheredKeys* keys = nullptr;
};

bool ORDCREATE(const std::string& file, const std::string& tag, const Value& key_text,
               const Block& key_block, const Value& unique = Value::absent(),
               const IndexBuildAids& aids = {});
bool DBCREATEINDEX(const std::string& file, const Value& key_text, const Block& key_block,
                   const Value& unique = Value::absent(), const IndexBuildAids& aids = {});
bool DBSEEK(const Value& value, const Value& soft = Value::absent(),
            const Value& last = Value::absent());
bool FOUND();
// The key of the current record in the controlling index, read from the
// index (the record itself is not read); an empty string at the phantom
// record or without a controlling index.
std::string ORDKEYVAL();

}  // namespace zb
