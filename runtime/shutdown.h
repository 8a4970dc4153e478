// Orderly end of the program from any depth: the error handler's Quit, the
// cancel keys and fatal signals.  Hooks run newest first (the run registers
// "close all tables"; the console registers "restore the terminal").
#pragma once

#include <functional>
#include <string>

namespace zb {

void at_shutdown(std::function<void()> hook);
// Runs every hook once, then ends the process with the status.
[[noreturn]] void terminate_program(int status);
// True from the moment terminate_program starts: the program is ending, and
// what the hooks still close is closed on a best-effort basis.
bool program_ending();
// Runs the hooks without ending (used by a normal end of main).
void run_shutdown_hooks();
// Queues text that terminate_program() writes to standard error after the
// hooks have run (so it appears after the terminal has been restored).
void at_exit_message(std::string text);

}  // namespace zb
