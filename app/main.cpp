// zembar: word-frequency lists from a text file of tweets.  Without
// arguments it runs the dialogue; with arguments, the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/zembar.h"
#include "runtime/console.h"
#include "runtime/shutdown.h"
#include "table/workarea.h"

int main(int argc, char** argv) {
  try {
    if (argc > 1) return zb::command_line_main(std::vector<std::string>(argv + 1, argv + argc));
    if (!zb::console_open()) return 1;
    // Hooks run newest first: the tables are closed while the console can
    // still show an error, then the terminal is given back.
    zb::at_shutdown([] { zb::console_close(); });
    zb::at_shutdown([] { zb::DBCLOSEALL(); });
    zb::ZEMBAR();
  } catch (const std::exception& e) {
    // Nothing in the run expects this (memory exhausted, say): close what
    // is open and say so, rather than abort with tables half written.
    zb::at_exit_message(std::string("\nzembar: internal error: ") + e.what() + "\n");
    zb::terminate_program(1);
  }
  zb::run_shutdown_hooks();
  return 0;
}
