// zembar: word-frequency lists from a text file of tweets.
#include <cstdio>
#include <exception>

#include "app/zembar.h"
#include "runtime/console.h"
#include "runtime/shutdown.h"
#include "table/workarea.h"

int main() {
  if (!zb::console_open()) return 1;
  // Hooks run newest first: the tables are closed while the console can
  // still show an error, then the terminal is given back.
  zb::at_shutdown([] { zb::console_close(); });
  zb::at_shutdown([] { zb::DBCLOSEALL(); });
  try {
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
