// The table engine's state.
#include "table/engine_state.h"

namespace zb {

EngineState& engine_state() {
  static EngineState& state = *new EngineState;
  return state;
}

}  // namespace zb
