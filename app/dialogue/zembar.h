// The main procedure of the run: reset, dialogue, the phases, reset.
#pragma once

#include <functional>

namespace zb {

// Needs an open console.  Returns when the run is complete; a cancel key
// or a Quit answer to a run-time error ends the program (ProgramEnd
// unwinds through here).
void ZEMBAR();

// The whole program as the dialogue runs it: opens the console, registers
// the shutdown hooks (close the tables, then give the terminal back), runs
// ZEMBAR and ends in order.  A break signal that came at any moment before
// the end gives the cancel report; an allocation that fails is a run-time
// error.  Returns the exit status, also of a cancel or a Quit, which
// unwind to here.
int run_dialogue_program();

// Runs body as the program (run_program): an end from any depth unwinds to
// here; an exception nothing expected ends it as an internal error with
// status 1, after every table has been closed.  Returns the exit status.
int run_as_program(const std::function<int()>& body);

}  // namespace zb
