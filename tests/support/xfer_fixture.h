// Helpers of the transfer tests: tables built from rows of values, read
// back as rows of field bytes, and the frequency table's layout.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/table_commands.h"
#include "runtime/value.h"
#include "table/dbf.h"
#include "table/workarea.h"
#include "support/table_fixture.h"

namespace zbtest {

inline zb::Value S(const std::string& s) { return zb::Value::string(s); }
inline zb::Value N(int64_t n) { return zb::Value::integer(n); }

inline zb::Value names(std::vector<std::string> list) {
  zb::Array a;
  for (auto& s : list) a.push_back(zb::Value::string(s));
  return zb::Value::array(std::move(a));
}

// Creates a table with the rows (one value per field, absent values left
// blank) and closes it.  deleted lists 1-based record numbers to mark.
inline void make_table(const std::string& name, const std::vector<zb::FieldDesc>& fields,
                       const std::vector<std::vector<zb::Value>>& rows,
                       const std::vector<uint32_t>& deleted = {}) {
  auto t = zbtest::create_table(name, fields);
  ASSERT_TRUE(t);
  uint32_t n = 0;
  for (const auto& row : rows) {
    ASSERT_TRUE(zbtest::reported(t->append_blank()));
    ++n;
    for (size_t i = 0; i < row.size(); ++i)
      if (!row[i].is_absent()) {
        ASSERT_TRUE(zbtest::reported(t->put(static_cast<int>(i), row[i])));
      }
    for (uint32_t d : deleted)
      if (d == n) zbtest::reported(t->set_deleted());
  }
  ASSERT_TRUE(zbtest::reported(t->close()));
}

// Opens a table in the current area.
inline void use(const std::string& name) {
  ASSERT_TRUE(zb::DBUSEAREA(false, zb::Value::absent(), name));
}

struct Rows {
  std::vector<zb::FieldDesc> fields;
  std::vector<std::string> recs;  // whole records, deletion byte first
  // The bytes of field f (0-based) of record r (0-based).
  std::string field(size_t r, size_t f) const {
    return recs[r].substr(fields[f].offset, fields[f].len);
  }
};

// Reads a closed table file back.
inline Rows read_table(const std::string& name) {
  Rows out;
  auto t = zbtest::open_table(name, true, true);
  EXPECT_TRUE(t);
  if (!t) return out;
  out.fields = t->fields();
  for (uint32_t i = 1; i <= t->record_count(); ++i) {
    zbtest::reported(t->go_to(i));
    out.recs.emplace_back(t->record_bytes());
  }
  zbtest::reported(t->close());
  return out;
}

// The frequency table: NR N 10, then ALLWORDS, WORD, ATSIGN, HASHTAG,
// A_SAND and HTTP, each C 100.
inline std::vector<zb::FieldDesc> freq_fields() {
  return {field("NR", 'N', 10),       field("ALLWORDS", 'C', 100), field("WORD", 'C', 100),
          field("ATSIGN", 'C', 100),  field("HASHTAG", 'C', 100),  field("A_SAND", 'C', 100),
          field("HTTP", 'C', 100)};
}

inline std::string pad(const std::string& s, size_t w) {
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}
inline std::string lpad(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

}  // namespace zbtest
