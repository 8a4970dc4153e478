// The main procedure of the run: reset, dialogue, the phases, reset.
#pragma once

namespace zb {

// Needs an open console.  Returns when the run is complete; a cancel key
// or a Quit answer to a run-time error ends the program from inside.
void ZEMBAR();

}  // namespace zb
