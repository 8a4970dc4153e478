// The command-line run: the phases of the dialogue run without the
// dialogue, errors as one line on standard error, a summary at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/analyses_hook.h"
#include "app/cli/command_line.h"
#include "app/cli/summary.h"
#include "app/common/progress.h"
#include "app/dialogue/zembar.h"
#include "app/full/disk_estimate.h"
#include "app/full/extra_outputs.h"
#include "app/full/full_reset.h"
#include "app/full/phases.h"
#include "app/inputs/corpus.h"
#include "app/inputs/input_list.h"
#include "app/lean/lean_run.h"
#include "app/rules/run_files.h"
#include "app/rules/tweet_words.h"
#include "app/rules/unicode_words.h"
#include "app/rules/utf16_text.h"
#include "runtime/console.h"
#include "runtime/dir_list.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/filefuncs.h"
#include "runtime/shutdown.h"
#include "table/workarea.h"

namespace zb {

namespace {

void say(const std::string& line) {
  const std::string text = "zembar: " + printable(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string current_directory() {
  const std::string cwd = os::current_directory();
  return cwd.empty() ? "." : cwd;
}

// A path given on the command line, made independent of the directory the
// run works in.
std::string absolute(const std::string& path, const std::string& cwd) {
  if (path.empty() || os::is_absolute(path)) return path;
  return cwd + "/" + path;
}

// A full disk in the full run: set by the error handler, read by the last
// shutdown hook, which removes the work files once the tables are closed.
struct DiskFull {
  bool filled = false;
  std::string input;  // the input file; empty for a pipe
};
DiskFull g_disk_full;

// After the failure of a full run on a full disk (DOS code 112): notes it
// for the hook and says what the run needed.
std::string disk_full_hint(const RtError& e, bool lean) {
  if (lean || e.oscode != 112) return "";
  g_disk_full.filled = true;
  uint64_t work_bytes = 0;
  for (const char* name : kWorkFiles) work_bytes += os::regular_file_size(name);
  DiskNeed need;
  const bool known = !g_disk_full.input.empty() && measure_disk_need(g_disk_full.input, &need);
  // The work files are about to go: their space is free again.
  if (known && os::free_disk_space(".", &need.free)) need.free += work_bytes;
  return "zembar: " + disk_full_message(work_bytes, known ? &need : nullptr);
}

// Registered before the hooks that close the tables, so it runs after them.
void remove_work_files_when_disk_filled() {
  g_disk_full = DiskFull{};
  at_shutdown([] {
    if (!g_disk_full.filled) return;
    for (const char* name : kWorkFiles) os::remove_file(name);
  });
}

// The run-time error handler of this mode: no box and no choice.  The
// one-line message is the first line of the report a Quit writes, its DOS
// code followed by the system's text; with --verbose the calling levels
// follow.  The shutdown hooks close every table as a Quit does.
ErrorAnswer answer_without_box(const RtError& e, bool verbose, bool lean) {
  // The silent default on a sharing violation stays as it is.
  if (e.gencode == EG_OPEN && e.oscode == 32 && e.can_default) return system_error_handler(e);
  std::string report = quit_report(e, true);
  if (!report.empty() && report[0] == '\n') report.erase(0, 1);
  if (!verbose) report.erase(std::min(report.find('\n'), report.size()));
  at_exit_message("zembar: " + printable(report) + "\n" + limit_hint(e, lean) +
                  disk_full_hint(e, lean));
  terminate_program(1);
}

// The inputs of the run into *corpus (their names made absolute, as the
// run works in the output folder) and, for one file, its absolute name
// into *input; 0, or the exit status after a one-line message.
int resolve_inputs(const RunOptions& options, const std::string& cwd, Corpus* corpus,
                   std::string* input) {
  // The inputs: one plain text file is read as it always was; anything
  // else (several inputs, a folder, standard input, JSON, CSV, compressed
  // files) goes through the readers as a corpus.
  corpus->read = options.read;
  corpus->read.long_post_bytes = kLineWidth;
  // Only the analyses look at a post's time, language and author.
  corpus->read.post_fields = options.analyses();
  corpus->warn = [](const std::string& line) { say("warning: " + line); };
  corpus->wait_hook = poll_keys;
  const std::vector<std::string> names =
      options.inputs.empty() ? std::vector<std::string>{options.input} : options.inputs;
  for (const std::string& n : names) {
    if (n == "-" && !os::stream_open(0)) {
      say("standard input is closed");
      return 1;
    }
  }
  if (names.size() == 1 && names[0] != "-" && !os::is_directory(names[0])) {
    *input = absolute(names[0], cwd);
    if (const std::string why = os::why_unreadable(*input); !why.empty()) {
      // The dialogue appends .txt to the name typed; a user used to it may
      // leave it out here.
      const bool with_txt = os::why_unreadable(*input + ".txt").empty();
      say("cannot read " + options.input + ": " + why +
          (with_txt ? " (did you mean " + options.input + ".txt?)" : ""));
      return 1;
    }
  }
  // Expanded as given, for the messages; opened by absolute names, as the
  // run works in the output folder.
  if (std::string why; !expand_inputs(names, options.read.recursive, &corpus->inputs, &why)) {
    say(why);
    return 1;
  }
  for (InputFile& f : corpus->inputs) {
    if (f.standard_input) continue;
    f.name = f.path;
    f.path = absolute(f.path, cwd);
  }
  if (corpus->inputs.empty()) {
    say("no input file in " + names[0]);
    return 1;
  }
  return 0;
}

// The warning for an input whose first bytes (head) look like UTF-16
// without a byte-order mark (which the run would read as bytes, NULs and
// all); empty otherwise.
std::string utf16_warning(std::string_view head, const std::string& named) {
  const TextEncoding likely = likely_utf16(head);
  if (utf16_mark(head) != TextEncoding::Bytes || likely == TextEncoding::Bytes) return "";
  return std::string("warning: ") + named + " looks like " + encoding_name(likely) +
         " text without a byte-order mark (a NUL in every other byte) and is read as bytes; "
         "save it as UTF-8, or as UTF-16 with a byte-order mark";
}

// The first bytes of a regular file, in one read (empty for anything
// else, or when the read fails): they tell its encoding and its format.
// A pipe would lose what was read.
std::string file_head(const std::string& input) {
  if (os::regular_file_size(input) == 0) return "";
  int fd = -1;
  if (os::open_file(input, &fd) != 0) return "";
  std::string head(4096, '\0');
  size_t got = 0;
  const int e = os::read_some(fd, head.data(), head.size(), &got);
  os::close_file(fd);
  head.resize(e == 0 ? got : 0);
  return head;
}

}  // namespace

std::string limit_hint(const RtError& e, bool lean) {
  if (lean || e.description.find(" limit") == std::string::npos) return "";
  return "zembar: the lean run (--lean, the default without --full and --classic) counts in "
         "memory and writes no work files, so this limit does not apply to it\n";
}

namespace {

// The options with rules this build can run: the tweet rules fall back
// to the classic ones, with one line, where ICU is missing.  False (with
// the exit status) when the run cannot go on.
bool usable_rules(RunOptions& options, int* status) {
  if (options.rules == WordRules::Tweet && !tweet_rules_available()) {
    say(std::string("the tweet rules need ICU, which ") +
        (os::windows_build() ? "the Windows build does not carry" : "this build lacks") +
        ": counting by the classic rules (--rules classic)");
    options.rules = WordRules::Ascii;
    options.tweet = TweetOptions{};
  }
  if (options.rules == WordRules::Unicode && !unicode_available()) {
    // No ICU for MinGW in Debian: the Windows build has the ASCII rules only.
    say(os::windows_build()
            ? "--unicode is not available in the Windows build (it carries no ICU); the Linux build has it"
            : "--unicode needs ICU, and this build has none (install libicu-dev and rebuild)");
    *status = 2;
    return false;
  }
  if (std::string why; utf8_rules(options.rules) && !unicode_ready(&why)) {
    say(std::string(options.rules == WordRules::Tweet ? "the tweet rules" : "--unicode") +
        " cannot run: " + why);
    *status = 1;
    return false;
  }
  return true;
}

// The stop-word list asked for, made absolute, into plan; 0, or the
// status of a list that cannot be read.
int plan_stop_words(const RunOptions& options, const std::string& cwd, PhasePlan* plan) {
  if (options.no_stopwords) plan->stopwords.clear();
  if (options.no_stopwords || options.stopwords.empty()) return 0;
  plan->stopwords = absolute(options.stopwords, cwd);
  if (const std::string why = os::why_unreadable(plan->stopwords); !why.empty()) {
    say("cannot read the stop-word list " + options.stopwords + ": " + why);
    return 1;
  }
  return 0;
}

// Makes the output folder when it is missing and works in it; 0 or 1.
int enter_output_folder(const std::string& dir) {
  if (dir.empty()) return 0;
  if (std::string why = os::make_directories(dir); !why.empty()) {
    say("cannot make the output directory " + dir + ": " + why);
    return 1;
  }
  if (const std::string why = os::change_directory(dir); !why.empty()) {
    say("cannot work in " + dir + ": " + why);
    return 1;
  }
  return 0;
}

// The console without a dialogue, the error handler of the command line
// and the hooks that end the program cleanly.
void open_batch_run(const RunOptions& options) {
  if (!options.lean) remove_work_files_when_disk_filled();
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
}

// One plain text file is looked at beforehand: its encoding, and whether
// the full run's work tables fit (the lean run writes only its results,
// and spill runs smaller than its input).  A corpus's lines are known only
// as it is read.  False when the run must not start.
bool check_plain_input(const RunOptions& options, const std::string& input,
                       const std::string& head) {
  if (const std::string warning = utf16_warning(head, options.input); !warning.empty())
    say(warning);
  if (DiskNeed need; !options.lean && disk_short(input, &need)) {
    say(disk_shortage(need, options.force));
    if (!options.force) return false;
  }
  return true;
}

// The lean run with the extra outputs and the analyses asked for; false
// when it failed.  *analysis_lines: what the summary says of the analyses.
bool run_lean_outputs(const RunOptions& options, const std::string& input, const PhasePlan& plan,
                      const Corpus* corpus, ExtraOutputs& extras, RunSummary* summary,
                      std::string* analysis_lines) {
  // The run works in the output directory now; the paths are absolute.
  RunOptions lean = options;
  lean.input = input;
  lean.output_dir.clear();
  if (!options.no_stopwords && !options.stopwords.empty()) lean.stopwords = plan.stopwords;
  // The analyses finish first: the report shows them.
  std::unique_ptr<AnalysesHook> analyses;
  if (options.analyses()) {
    analyses = std::make_unique<AnalysesHook>(options);
    extras.show_analyses(&analyses->results());
  }
  auto writers = [&extras, &analyses](const RunSummary& counted) {
    std::vector<ResultWriter*> w = extras.lean_writers(counted);
    if (analyses) w.insert(w.begin(), analyses.get());
    return w;
  };
  std::string writer_failure;
  if (!run_lean(lean, summary, writers, &writer_failure, corpus, analyses.get())) return false;
  extras.lean_written(std::move(writer_failure));
  if (analyses) *analysis_lines = analyses->summary_lines();
  return true;
}

}  // namespace

int run_command_line(const RunOptions& asked) {
  const auto started = std::chrono::steady_clock::now();
  RunOptions options = asked;
  if (int status = 0; !usable_rules(options, &status)) return status;
  const std::string cwd = current_directory();
  std::string input;
  Corpus corpus;
  if (const int status = resolve_inputs(options, cwd, &corpus, &input); status != 0) return status;
  const std::string head = corpus.inputs.size() == 1 && !corpus.inputs[0].standard_input
                               ? file_head(corpus.inputs[0].path)
                               : std::string();
  const bool plain = plain_text_file(corpus, head);
  if (const std::string m = plain ? missing_post_field(options) : ""; !m.empty()) {
    say(m);
    std::fputs(usage_hint().c_str(), stderr);
    return 2;
  }
  if (input.empty())
    input = corpus.inputs[0].standard_input ? os::standard_input_name() : corpus.inputs[0].path;
  PhasePlan plan;
  plan.rules = options.rules;
  plan.tweet = options.tweet;
  plan.decode_utf16 = true;
  if (const int status = plan_stop_words(options, cwd, &plan); status != 0) return status;
  if (const int status = enter_output_folder(options.output_dir); status != 0) return status;

  open_batch_run(options);
  uint64_t input_bytes = 0;
  for (const InputFile& f : corpus.inputs)
    if (!f.standard_input) input_bytes += os::regular_file_size(f.path);
  g_disk_full.input = input;
  if (plain && !check_plain_input(options, input, head)) {
    run_shutdown_hooks();
    return 1;
  }
  if (!options.quiet && os::is_terminal(2))
    progress_start(input_bytes, !plan.stopwords.empty() && FILE(Value::string(plan.stopwords)));

  RunSummary summary;
  std::string analysis_lines;
  std::unique_ptr<AnalysesHook> full_analyses;
  // lotisk.csv and report.html, written by the phases at their end.
  ExtraOutputs extras(options);
  full_reset();
  if (options.lean) {
    if (!run_lean_outputs(options, input, plan, plain ? nullptr : &corpus, extras, &summary,
                          &analysis_lines)) {
      run_shutdown_hooks();
      return 1;
    }
  } else {
    plan.extras = &extras;
    plan.corpus = plain ? nullptr : &corpus;
    if (options.analyses()) {
      // The analyses read the lines as the work text is written, so the
      // input goes through the corpus writer even when it is one file.
      full_analyses = std::make_unique<AnalysesHook>(options);
      const std::string stops =
          !plan.stopwords.empty() && os::is_regular_file(plan.stopwords) ? plan.stopwords : "";
      if (Status s = full_analyses->begin_full(stops, options.tweet,
                                               static_cast<size_t>(options.memory_mb) << 20);
          !s.ok()) {
        run_shutdown_hooks();
        say(error_message(s.error()));
        return 1;
      }
      extras.full_analyses(full_analyses.get(), &full_analyses->results());
      plan.corpus = &corpus;
      plan.lines = [a = full_analyses.get()](std::string_view line, const LineFields& f) {
        a->full_line(line, f);
      };
      plan.lines_files = full_analyses->files();
    }
    run_phases(input, plan, &summary);
    if (full_analyses) analysis_lines = full_analyses->summary_lines();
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
    std::string text = printable(summary_text(summary, current_directory(), seconds));
    if (!analysis_lines.empty())
      text.insert(text.rfind("results in "), "analyses:\n" + analysis_lines);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return 0;
}

namespace {

int parse_and_run(const std::vector<std::string>& args) {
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

}  // namespace

int command_line_main(const std::vector<std::string>& args) {
  return run_as_program([&args] { return parse_and_run(args); });
}

}  // namespace zb
