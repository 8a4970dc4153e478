// The command-line way in: zembar [OPTIONS] FILE.
//
// parse_command_line() turns the arguments (without the program name) into
// options or into the one outcome that ends the program at once (help,
// version, a usage error with its one-line message).  run_command_line()
// runs without the dialogue, in the output folder when one is given: the
// full run's phases (app/full), or with --lean the lean run (app/lean);
// then it writes the extra outputs (--csv, --report) and the summary.  It
// returns the exit status: 0 success, 1 a run-time error or an input, a
// stop-word list or an output folder it cannot use, 2 an option this
// build cannot honour (--unicode without ICU), 130/143/129 when
// interrupted by SIGINT/SIGTERM/SIGHUP.
#pragma once

#include <string>
#include <vector>

#include "app/common/run_options.h"
#include "runtime/error.h"

namespace zb {

enum class ParseOutcome { Run, Help, Version, UsageError };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::UsageError;
  RunOptions options;
  std::string message;  // the usage error's one line
};

ParseResult parse_command_line(const std::vector<std::string>& args);

int run_command_line(const RunOptions& options);

// The texts of --help and --version (on standard output), and the hint
// that follows a usage error (on standard error); each ends with a newline.
std::string help_text();
// The usage error of analyses that need fields of the posts (time,
// language, author) that text input has none of; empty when none do.
std::string missing_post_field(const RunOptions& options);
std::string version_text();
std::string usage_hint();

// The line that follows a run-time error of the full run that met a limit
// of its work files' formats (a table's record count, an index file's
// size, the width of the line numbers): the lean run has none of them.
// Empty for any other error, and in a lean run.
std::string limit_hint(const RtError& e, bool lean);

// The program with arguments: parses them, prints help, the version or a
// usage error (status 0, 0, 2), or runs; returns the exit status.
int command_line_main(const std::vector<std::string>& args);

}  // namespace zb
