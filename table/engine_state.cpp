// The table engine's state.
#include "table/engine_state.h"

#include "runtime/error.h"

namespace zb {

EngineState& engine_state() {
  static EngineState& state = []() -> EngineState& {
    EngineState* created = new EngineState;
    // The hook calls engine_state() when it runs, so it must not fire before this initialization
    // has finished.
    set_silent_default_hook([](const RtError&) { engine_state().net_error = true; });
    return *created;
  }();
  return state;
}

}  // namespace zb
