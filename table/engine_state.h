// The table engine's state: one object for the whole process, the owner
// of the work areas, the aliases, the list of open tables, the
// network-error flag and the index sort's memory budget.
//
// It is never destroyed: tables are closed by DBCLOSEALL (the run's reset
// and its shutdown hook), not by static destructors running in unknown
// order.
#pragma once

#include <cstddef>

#include <cstdint>
#include <vector>

#include "table/area_registry.h"
#include "table/dbf_format.h"

namespace zb {

class DbfTable;

// 32 MB keeps a whole sort run, with its other buffers, well under 100 MB
// of memory however large the table; more memory buys little speed.
constexpr size_t kDefaultSortBudget = size_t(32) << 20;
// Offsets into a run are 32-bit: a run stays well below 4 GB.
constexpr size_t kMinSortBudget = size_t(16) << 10;
constexpr size_t kMaxSortBudget = size_t(1) << 31;
// An index file's last page (1024 bytes) must start below 4 GiB; the address after it
// must still be a 32-bit offset.
constexpr uint64_t kNtxFileLimit = (uint64_t(1) << 32) - 1024;

struct EngineState {
  AreaRegistry areas;
  AliasRegistry aliases;
  // The memory an index sort may hold for its runs, kMinSortBudget ..
  // kMaxSortBudget.
  size_t sort_budget = kDefaultSortBudget;
  // The largest index file; a build or insert past it is refused.
  uint64_t index_file_limit = kNtxFileLimit;
  // Records a table may hold; appends past it are refused.
  uint32_t record_limit = dbf::kMaxRecords;
  // Set when the error handler defaulted silently on a sharing violation
  // (the runtime tells through its silent-default hook); cleared by
  // DBUSEAREA and DBAPPEND.
  bool net_error = false;
  // Every table object alive, oldest first, so that the end of the
  // program can close the ones no work area holds (the far side of a
  // transfer).
  std::vector<DbfTable*> live_tables;
};

// The first call creates the state and installs the runtime's
// silent-default hook that sets net_error.
EngineState& engine_state();

}  // namespace zb
