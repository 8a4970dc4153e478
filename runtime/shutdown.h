// Orderly end of the program from any depth: the error handler's Quit, the
// cancel keys and fatal signals.  Hooks run newest first (the run registers
// "close all tables"; the console registers "restore the terminal").
#pragma once

#include <functional>

namespace zb {

void at_shutdown(std::function<void()> hook);
// Runs every hook once, then ends the process with the status.
[[noreturn]] void terminate_program(int status);
// Runs the hooks without ending (used by a normal end of main).
void run_shutdown_hooks();

}  // namespace zb
