// Tests that drive a table object directly act as the command that would
// hold it: they open or create through the handler's retry loop, like
// DBUSEAREA and COPY TO do, and report a failed status the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "table/dbf.h"

namespace zbtest {

// The new table, or nullptr once the handler gave up.
inline std::unique_ptr<zb::DbfTable> create_table(const std::string& name,
                                                  const std::vector<zb::FieldDesc>& fields) {
  std::unique_ptr<zb::DbfTable> t;
  zb::retry_until_ok([&] { return zb::DbfTable::create(name, fields, &t); });
  return t;
}

inline std::unique_ptr<zb::DbfTable> open_table(const std::string& name, bool exclusive,
                                                bool readonly) {
  std::unique_ptr<zb::DbfTable> t;
  zb::retry_until_ok([&] { return zb::DbfTable::open(name, exclusive, readonly, &t); });
  return t;
}

// Raises a failed status as a command would; true when it was OK.
inline bool reported(const zb::Status& s) { return zb::ok_or_raise(s); }

// A put that may not fit, as a copy makes it: true when it was OK or the
// failure was answered Default.
inline bool carried_on(const zb::Status& s) {
  return s.ok() || zb::raise_status(s) == zb::ErrorAnswer::Default;
}

}  // namespace zbtest
