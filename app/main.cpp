// zembar: word-frequency lists from a text file of tweets.  Without
// arguments it runs the dialogue; with arguments, the command line.  Both
// end here, however deep the end was decided: the status comes back up.
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/dialogue/zembar.h"
#include "runtime/env.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = zb::os::program_arguments(argc, argv);
  return args.empty() ? zb::run_dialogue_program() : zb::command_line_main(args);
}
