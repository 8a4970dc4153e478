// The table engine's state: one object for the whole process, the owner
// of the work areas, the aliases and the index sort's memory budget.
//
// It is never destroyed: tables are closed by DBCLOSEALL (the run's reset
// and its shutdown hook), not by static destructors running in unknown
// order.
#pragma once

#include <cstddef>

#include "table/area_registry.h"

namespace zb {

// 32 MB keeps a whole sort run, with its other buffers, well under 100 MB
// of memory however large the table; more memory buys little speed.
constexpr size_t kDefaultSortBudget = size_t(32) << 20;

struct EngineState {
  AreaRegistry areas;
  AliasRegistry aliases;
  size_t sort_budget = kDefaultSortBudget;  // see ntx_set_sort_budget()
};

EngineState& engine_state();

}  // namespace zb
