// The main procedure of the run: reset, dialogue, the phases, reset.
#pragma once

namespace zb {

// Needs an open console.  Returns when the run is complete; a cancel key
// or a Quit answer to a run-time error ends the program from inside.
void ZEMBAR();

// The whole program as the dialogue runs it: opens the console, registers
// the shutdown hooks (close the tables, then give the terminal back), runs
// ZEMBAR and ends in order.  A break signal that came at any moment before
// the end gives the cancel report; an allocation that fails is a run-time
// error.  Returns the exit status of a run that ends here (a cancel or
// Quit ends the program from inside).
int run_dialogue_program();

}  // namespace zb
