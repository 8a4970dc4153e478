// The phases of the frequency run, in order.
#include "app/full/phases.h"

#include <vector>

#include "app/common/dir_hold.h"
#include "app/common/overwrite_guard.h"
#include "app/full/export.h"
#include "app/full/extra_outputs.h"
#include "app/full/frequency.h"
#include "app/full/line_import.h"
#include "app/full/stopword.h"
#include "app/full/word_phase.h"
#include "app/outputs/code_page.h"
#include "app/rules/run_files.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/filefuncs.h"
#include "runtime/os_file.h"
#include "runtime/settings.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/workarea.h"

namespace zb {

std::string unreadable_user_file(const std::string& input, const std::string& stopwords,
                                 int* oscode) {
  std::vector<std::string> users = {input};
  if (!stopwords.empty()) users.push_back(stopwords);
  for (const std::string& user : users) {
    const int fd = os::open(user, os::Access::Read, os::Share::DenyNone, oscode);
    if (fd < 0) return user;
    os::close(fd, nullptr);
  }
  *oscode = 0;
  return "";
}

void run_phases(const std::string& input, const PhasePlan& plan, RunSummary* summary) {
  const WordRules rules = plan.rules;
  if (summary != nullptr) summary->rules = rules;
  ZB_PROC("RUN_PHASES");
  ZB_LINE();
  // Another run working in this directory would have its files erased.
  DirectoryHold hold;
  if (!hold.acquire()) return;
  auto stop_list = [&plan] {
    return !plan.stopwords.empty() && FILE(Value::string(plan.stopwords)) ? plan.stopwords
                                                                           : std::string();
  };
  // A mistyped name must not replace the results of an earlier run with
  // empty ones: an input (or a stop-word list) that cannot be read stops
  // the run before any file is erased or created.  Retry looks again.
  // With a corpus every input it names by file is the user's.
  std::vector<std::string> user_inputs;
  if (plan.corpus != nullptr) {
    for (const InputFile& f : plan.corpus->inputs)
      user_inputs.push_back(f.standard_input ? os::standard_input_name() : f.path);
  } else {
    user_inputs.push_back(input);
  }
  const bool readable = retry_through_handler([&](RtError* error) {
    int oscode = 0;
    std::string missing;
    for (const std::string& user : user_inputs) {
      missing = unreadable_user_file(user, stop_list(), &oscode);
      if (!missing.empty()) break;
    }
    if (missing.empty()) return true;
    *error = ErrorBuilder("BASE", fail::kInputUnreadable)
                 .file(missing)
                 .dos_code(oscode)
                 .retry_allowed();
    return false;
  });
  if (!readable) return;
  // The run erases and rewrites its work and result files; when the input
  // or the stop-word list is one of them, running would destroy it.  The
  // user may rename it and retry; otherwise nothing is touched.
  RunNames names = run_names({rules, false, !stop_list().empty()});
  if (plan.extras) {
    for (std::string& f : plan.extras->files()) names.written.push_back(std::move(f));
  }
  for (const std::string& f : plan.lines_files) names.written.push_back(f);
  std::vector<std::string> users = user_inputs;
  users.push_back(stop_list());
  if (!inputs_safe(users, names)) return;
  std::vector<std::string> removed = remove_leftovers(names);
  if (summary != nullptr) summary->leftovers_removed = std::move(removed);
  // Fields cut on character boundaries while this run's tables are written.
  struct Utf8Fields {
    bool saved = g_settings.utf8;
    explicit Utf8Fields(bool on) { g_settings.utf8 = on; }
    ~Utf8Fields() { g_settings.utf8 = saved; }
  } utf8_fields(utf8_rules(rules));
  DBSELECTAREA(Value::integer(kMainArea));
  if (!line_import_phase(input, stop_list(), summary, rules, plan.decode_utf16, plan.corpus,
                         plan.lines))
    return;
  ZB_LINE();
  TweetCounts* const tweets = plan.extras ? plan.extras->tweets() : nullptr;
  // The word rows' keys, gathered as they are written, spare the index
  // build a second pass over the word table.
  GatheredKeys word_keys(static_cast<int>(kWordWidth));
  extract_words_phase(rules, summary, tweets, &word_keys, plan.tweet);
  ZB_LINE();
  frequency_phase(rules, tweets, &word_keys);
  ZB_LINE();
  const std::string stopwords = stop_list();
  if (stop_rules_apply(!stopwords.empty(), rules, plan.tweet)) {
    if (summary != nullptr) {
      summary->stopwords_used = !stopwords.empty();
      summary->numbers_dropped = rules == WordRules::Tweet && plan.tweet.drop_numbers;
    }
    STOPWORD(stopwords, summary, rules, tweets, plan.tweet);
  }
  ZB_LINE();
  export_phase(summary, rules, tweets);
  ZB_LINE();
  write_code_pages(rules);
  // The export ends with every table closed; a break signal that came
  // after the last look at the keyboard still cancels the run.
  ZB_LINE();
  check_break();
  // The extra outputs are written while the directory is still held, so
  // no other run can touch the tables they are read from.
  if (plan.extras) {
    plan.extras->write(summary ? *summary : RunSummary{});
    ZB_LINE();
    check_break();
  }
}

}  // namespace zb
