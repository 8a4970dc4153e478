// The orderly end of the program: the error handler's Quit, the cancel keys
// and an internal error end it by unwinding to run_program(), which runs the
// shutdown hooks newest first (the run registers "close all tables"; the
// console registers "restore the terminal"), writes the queued exit message
// and returns the exit status for main to return.
//
// Where the stack cannot be unwound the end comes at once instead (hooks,
// message, process exit): on a thread other than the one in run_program,
// with no run_program on the stack, while an exception is already unwinding
// the stack, and inside a NoUnwindScope (a destructor that closes a file).
#pragma once

#include <functional>
#include <string>

namespace zb {

// Thrown by terminate_program() and caught by run_program() only: it is no
// std::exception, so a handler of ordinary failures lets it pass.  Code
// that must clean up on the way out does so in destructors, never by
// catching this.
class ProgramEnd {
 public:
  explicit ProgramEnd(int status) : status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Runs body and ends in order: the status body returns, or the status of
// the end that unwound out of it; then every shutdown hook once, the
// standard streams flushed and the exit message written.  An end requested
// by a hook (an error while closing, answered Quit) gives its status, and
// the remaining hooks still run.  Returns the exit status.
int run_program(const std::function<int()>& body);

void at_shutdown(std::function<void()> hook);
// Ends the program with the status: unwinds to run_program, or ends at once
// where it cannot (see above).  The program counts as ending from here on.
[[noreturn]] void terminate_program(int status);
// True from the moment terminate_program starts: the program is ending, and
// what the hooks and the destructors on the way out still close is closed
// on a best-effort basis (an error is answered Default without asking).
bool program_ending();
// Throws the end again when it was requested and then lost (a library's
// catch-all swallowed it) and the stack can be unwound here; does nothing
// otherwise.
void resume_program_end();
// True on the thread that runs the program (the one in run_program), and
// on any thread while no run_program is on the stack.
bool on_program_thread();
// Runs the hooks without ending (used by a normal end of a run).
void run_shutdown_hooks();
// Queues text written to standard error after the hooks have run at the
// end (so it appears after the terminal has been restored).
void at_exit_message(std::string text);

// While one lives on the thread, an end of the program ends at once rather
// than throw: a destructor that closes a file holds one, since nothing may
// leave it by an exception.
class NoUnwindScope {
 public:
  NoUnwindScope();
  ~NoUnwindScope();
  NoUnwindScope(const NoUnwindScope&) = delete;
  NoUnwindScope& operator=(const NoUnwindScope&) = delete;
};

}  // namespace zb
