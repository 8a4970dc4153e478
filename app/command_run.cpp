// The command-line run: the phases of the dialogue run without the
// dialogue, errors as one line on standard error, a summary at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/extra_outputs.h"
#include "app/full_reset.h"
#include "app/lean_run.h"
#include "app/phases.h"
#include "app/progress.h"
#include "app/summary.h"
#include "app/unicode_words.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/filefuncs.h"
#include "runtime/shutdown.h"
#include "table/workarea.h"

namespace zb {

namespace {

void say(const std::string& line) {
  const std::string text = "zembar: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string current_directory() {
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// A path given on the command line, made independent of the directory the
// run works in.
std::string absolute(const std::string& path, const std::string& cwd) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + "/" + path;
}

// Empty when the file can be read; else why not.
std::string unreadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return dir ? std::strerror(EISDIR) : std::string();
}

// Creates the directory and its missing parents; empty on success.
std::string make_directories(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

// The run-time error handler of this mode: no box and no choice.  The
// one-line message is the first line of the report a Quit writes; with
// --verbose the calling levels follow.  The shutdown hooks close every
// table as a Quit does.
ErrorAnswer answer_without_box(const RtError& e, bool verbose, bool lean) {
  // The silent default on a sharing violation stays as it is.
  if (e.gencode == EG_OPEN && e.oscode == 32 && e.can_default) return system_error_handler(e);
  std::string report = quit_report(e);
  if (!report.empty() && report[0] == '\n') report.erase(0, 1);
  if (!verbose) report.erase(std::min(report.find('\n'), report.size()));
  at_exit_message("zembar: " + report + "\n" + limit_hint(e, lean));
  terminate_program(1);
}

// Features whose options are accepted but that this build does not have.
const char* unavailable_feature(const RunOptions& o) {
  return nullptr;
}

}  // namespace

std::string limit_hint(const RtError& e, bool lean) {
  if (lean || e.description.find(" limit") == std::string::npos) return "";
  return "zembar: --lean counts in memory and writes no work files, so this limit does not "
         "apply to it\n";
}

int run_command_line(const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  if (options.unicode && !unicode_available()) {
    say("--unicode needs ICU, and this build has none (install libicu-dev and rebuild)");
    return 2;
  }
  if (std::string why; options.unicode && !unicode_ready(&why)) {
    say("--unicode cannot run: " + why);
    return 1;
  }
  if (const char* feature = unavailable_feature(options)) {
    say(std::string(feature) + " is not available in this version");
    return 2;
  }
  const std::string cwd = current_directory();
  std::string input;
  if (options.input == "-") {
    if (::fcntl(0, F_GETFD) < 0) {
      say("standard input is closed");
      return 1;
    }
    input = "/dev/stdin";
  } else {
    input = absolute(options.input, cwd);
    if (const std::string why = unreadable(input); !why.empty()) {
      // The dialogue appends .txt to the name typed; a user used to it may
      // leave it out here.
      const bool with_txt = unreadable(input + ".txt").empty();
      say("cannot read " + options.input + ": " + why +
          (with_txt ? " (did you mean " + options.input + ".txt?)" : ""));
      return 1;
    }
  }
  PhasePlan plan;
  plan.unicode = options.unicode;
  if (options.no_stopwords) {
    plan.stopwords.clear();
  } else if (!options.stopwords.empty()) {
    plan.stopwords = absolute(options.stopwords, cwd);
    if (const std::string why = unreadable(plan.stopwords); !why.empty()) {
      say("cannot read the stop-word list " + options.stopwords + ": " + why);
      return 1;
    }
  }
  if (!options.output_dir.empty()) {
    if (std::string why = make_directories(options.output_dir); !why.empty()) {
      say("cannot make the output directory " + options.output_dir + ": " + why);
      return 1;
    }
    if (::chdir(options.output_dir.c_str()) != 0) {
      say("cannot work in " + options.output_dir + ": " + std::strerror(errno));
      return 1;
    }
  }

  console_open_batch();
  at_shutdown([] { console_close(); });
  at_shutdown([] { DBCLOSEALL(); });
  set_error_handler([verbose = options.verbose, lean = options.lean](const RtError& e) {
    return answer_without_box(e, verbose, lean);
  });
  install_memory_handler();
  // The progress line goes first when the program ends, so that a report
  // or the summary starts on a clean line.
  at_shutdown([] { progress_stop(); });
  struct stat st;
  const uint64_t input_bytes =
      ::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  // The warning measures the full run's work files; the lean run writes
  // only its results (and spill runs smaller than its input).
  struct statvfs fs;
  if (!options.lean && ::statvfs(".", &fs) == 0) {
    const std::string warning =
        disk_space_warning(input_bytes, static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize);
    if (!warning.empty()) say(warning.substr(0, warning.size() - 1));
  }
  if (!options.quiet && ::isatty(STDERR_FILENO) == 1)
    progress_start(input_bytes, !plan.stopwords.empty() && FILE(Value::string(plan.stopwords)));

  RunSummary summary;
  // lotisk.csv and report.html, written by the phases at their end.
  ExtraOutputs extras(options);
  full_reset();
  if (options.lean) {
    // The run works in the output directory now; the paths are absolute.
    RunOptions lean = options;
    lean.input = input;
    lean.output_dir.clear();
    if (!options.no_stopwords && !options.stopwords.empty()) lean.stopwords = plan.stopwords;
    if (!run_lean(lean, &summary,
                  [&extras](const RunSummary& counted) { return extras.lean_writers(counted); })) {
      run_shutdown_hooks();
      return 1;
    }
    extras.lean_written();
  } else {
    plan.extras = &extras;
    run_phases(input, plan, &summary);
  }
  std::string message;
  if (!extras.written(&message)) {
    run_shutdown_hooks();
    say(message);
    return 1;
  }
  full_reset();
  run_shutdown_hooks();
  if (!options.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string text = summary_text(summary, current_directory(), seconds);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return 0;
}

int command_line_main(const std::vector<std::string>& args) {
  const ParseResult r = parse_command_line(args);
  switch (r.outcome) {
    case ParseOutcome::Help:
      std::fputs(help_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::Version:
      std::fputs(version_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::UsageError:
      say(r.message);
      std::fputs(usage_hint().c_str(), stderr);
      return 2;
    case ParseOutcome::Run:
      break;
  }
  return run_command_line(r.options);
}

}  // namespace zb
