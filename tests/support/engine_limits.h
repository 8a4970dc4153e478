// Test-only knobs of the table engine: lower limits that make a test reach
// a spill or a refusal with small data.  The program never changes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "table/engine_state.h"

namespace zb {

// The memory an index sort may hold for its runs; 0 restores the default.
inline void ntx_set_sort_budget(size_t bytes) {
  engine_state().sort_budget =
      bytes == 0 ? kDefaultSortBudget : std::clamp(bytes, kMinSortBudget, kMaxSortBudget);
}

// The records a table may hold; 0 restores the file format's limit.
inline void dbf_set_record_limit(uint32_t n) {
  engine_state().record_limit = n == 0 ? dbf::kMaxRecords : std::min(n, dbf::kMaxRecords);
}

// The largest index file; 0 restores the 4 GiB of 32-bit page addresses.
inline void ntx_set_file_limit(uint64_t bytes) {
  engine_state().index_file_limit =
      bytes == 0 ? kNtxFileLimit : std::clamp<uint64_t>(bytes, 4 * 1024, kNtxFileLimit);
}

}  // namespace zb
