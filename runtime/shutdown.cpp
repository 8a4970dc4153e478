// Shutdown hooks and the orderly end of the program.
//
// Hooks are taken off the list before they run, so each runs once even when
// a hook itself ends the program (an error while closing a table answered
// with Quit): the inner terminate_program runs the remaining hooks and
// ends the process.  Text queued with at_exit_message() is written to
// standard error after the hooks, when the console has been restored.
//
// The process ends at once (os::exit_process) after flushing the C and C++ streams: the
// hooks have closed what is open, and static destructors must not run
// while the stack below still holds live frames of the run.

#include "runtime/shutdown.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "runtime/env.h"

namespace zb {

namespace {

std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> list;
  return list;
}

bool g_ending = false;

std::string& exit_text() {
  static std::string text;
  return text;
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
  run_shutdown_hooks();
  std::cout.flush();
  std::fflush(stdout);
  std::cerr.flush();
  std::fflush(stderr);
  std::string text;
  text.swap(exit_text());
  os::write_standard_error(text);
  os::exit_process(status);
}

}  // namespace zb
