// zembar: word-frequency lists from a text file of tweets.  Without
// arguments it runs the dialogue; with arguments, the command line.
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/zembar.h"
#include "runtime/env.h"
#include "runtime/shutdown.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zb::os::program_arguments(argc, argv);
  if (args.empty()) return zb::run_dialogue_program();
  try {
    return zb::command_line_main(args);
  } catch (const std::exception& e) {
    // Nothing in the run expects this: close what is open and say so,
    // rather than abort with tables half written.
    zb::at_exit_message(std::string("\nzembar: internal error: ") + e.what() + "\n");
    zb::terminate_program(1);
  }
}
