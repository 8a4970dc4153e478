// Shutdown hooks and the orderly end of the program.
//
// An end unwinds: terminate_program() marks the program as ending and
// throws ProgramEnd, every destructor on the way runs (a table's closes
// it), and run_program() catches it, runs the hooks, flushes the streams
// and writes the exit message.  Hooks are taken off the list before they
// run, so each runs once even when a hook itself ends the program (an error
// while closing a table answered with Quit): run_program takes that end's
// status and runs the remaining hooks.
//
// Where an exception cannot carry the end, it comes at once as it always
// did: hooks, message, os::exit_process.  That is so on another thread
// (its stack does not lead to main, and an exception leaving a thread's
// body ends the process without closing anything), with no run_program
// to catch it, while another exception unwinds the stack (a second one
// would end the process at once, unclosed), and in a NoUnwindScope (a
// destructor, which is noexcept).
//
// An end that was thrown but has not reached run_program is "pending"; a
// library catch-all may swallow it (the allocation that does not throw
// catches whatever its handler throws), so the next error raised on an
// unwindable stack throws it again rather than go on with a run that has
// ended.

#include "runtime/shutdown.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/env.h"

namespace zb {

namespace {

std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> list;
  return list;
}

std::string& exit_text() {
  static std::string text;
  return text;
}

bool g_ending = false;
bool g_at_once = false;         // ending at once: every later end does too
bool g_pending = false;         // thrown, not yet caught by run_program
int g_pending_status = 0;
int g_runs = 0;                 // run_program calls on the stack
std::thread::id g_run_thread;   // the thread that runs them
thread_local int t_no_unwind = 0;

bool can_unwind() {
  return g_runs > 0 && !g_at_once && t_no_unwind == 0 && std::uncaught_exceptions() == 0 &&
         std::this_thread::get_id() == g_run_thread;
}

void write_exit_message() {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr.flush();
  std::fflush(stderr);
  std::string text;
  text.swap(exit_text());
  os::write_standard_error(text);
}

[[noreturn]] void end_at_once(int status) {
  g_at_once = true;
  run_shutdown_hooks();
  write_exit_message();
  os::exit_process(status);
}

}  // namespace

void at_shutdown(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

void at_exit_message(std::string text) { exit_text() += text; }

void run_shutdown_hooks() {
  std::vector<std::function<void()>>& list = hooks();
  while (!list.empty()) {
    std::function<void()> hook = std::move(list.back());
    list.pop_back();
    if (hook) hook();
  }
}

bool program_ending() { return g_ending; }

void terminate_program(int status) {
  g_ending = true;
  if (!can_unwind()) end_at_once(status);
  g_pending = true;
  g_pending_status = status;
  throw ProgramEnd(status);
}

bool on_program_thread() { return g_runs == 0 || std::this_thread::get_id() == g_run_thread; }

void resume_program_end() {
  if (g_pending && can_unwind()) throw ProgramEnd(g_pending_status);
}

int run_program(const std::function<int()>& body) {
  struct Depth {
    Depth() {
      if (g_runs++ == 0) g_run_thread = std::this_thread::get_id();
    }
    // The run is over; a later one in the same process (a test) starts
    // afresh.
    ~Depth() {
      if (--g_runs == 0) g_ending = false;
    }
  } depth;
  int status = 0;
  try {
    status = body();
    // An end that was swallowed on the way and never thrown again still
    // gives its status.
    if (g_pending) status = g_pending_status;
  } catch (const ProgramEnd& end) {
    status = end.status();
  }
  g_pending = false;
  for (;;) {
    try {
      run_shutdown_hooks();
      break;
    } catch (const ProgramEnd& end) {
      // A hook ended the program: its status holds, the other hooks run.
      status = end.status();
      g_pending = false;
    } catch (const std::bad_alloc&) {
      // No memory left to close with: that hook gives up, the others run.
      if (status == 0) status = 1;
    }
  }
  write_exit_message();
  return status;
}

NoUnwindScope::NoUnwindScope() { ++t_no_unwind; }
NoUnwindScope::~NoUnwindScope() { --t_no_unwind; }

}  // namespace zb
