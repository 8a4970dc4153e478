// The phases of the frequency run, in order.
#include "app/phases.h"

#include <sys/stat.h>

#include "app/dir_hold.h"
#include "app/export.h"
#include "app/frequency.h"
#include "app/line_import.h"
#include "app/stopword.h"
#include "app/word_extract.h"
#include "runtime/callstack.h"
#include "runtime/error.h"
#include "runtime/filefuncs.h"
#include "runtime/os_file.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/workarea.h"

namespace zb {

namespace {

// The regular file behind a name, matched as the file layer matches names.
bool file_identity(const std::string& name, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (::stat(os::resolve(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

}  // namespace

std::string overwritten_user_file(const std::string& vt1, const std::string& stopwords) {
  static const char* const kWritten[] = {"t.txt",      "lotisk.txt", "hashtag.txt",
                                         "atsign.txt", "a_sand.txt", "word.txt",
                                         "http.txt",   "stopw.txt"};
  const bool with_stopwords = !stopwords.empty();
  std::vector<std::string> users = {vt1};
  if (with_stopwords) users.push_back(stopwords);
  for (const std::string& user : users) {
    dev_t udev;
    ino_t uino;
    if (!file_identity(user, &udev, &uino)) continue;
    for (const char* w : kWritten) {
      if (!with_stopwords && std::string(w) == "stopw.txt") continue;
      dev_t wdev;
      ino_t wino;
      if (file_identity(w, &wdev, &wino) && wdev == udev && wino == uino) return w;
    }
  }
  return "";
}

void run_phases(const std::string& vt1, const PhasePlan& plan, RunSummary* summary) {
  ZB_PROC("RUN_PHASES");
  ZB_LINE();
  // Another run working in this directory would have its files erased.
  DirectoryHold hold;
  if (!hold.acquire()) return;
  // The run erases and rewrites its work and result files; when the input
  // or the stop-word list is one of them, running would destroy it.  The
  // user may rename it and retry; otherwise nothing is touched.
  auto stop_list = [&plan] {
    return !plan.stopwords.empty() && FILE(Value::string(plan.stopwords)) ? plan.stopwords
                                                                           : std::string();
  };
  for (;;) {
    const std::string clash = overwritten_user_file(vt1, stop_list());
    if (clash.empty()) break;
    if (raise_error(make_error("BASE", EG_CREATE, 1004, clash, 0, {}, true, false,
                               "Input file would be overwritten")) != ErrorAnswer::Retry)
      return;
  }
  DBSELECTAREA(Value::integer(1));
  if (!line_import_phase(vt1, stop_list(), summary)) return;
  ZB_LINE();
  // The word rows' keys, gathered as they are written, spare the index
  // build a second pass over the word table.
  GatheredKeys word_keys(static_cast<int>(kWordWidth));
  extract_words_phase(plan.unicode, summary, &word_keys);
  ZB_LINE();
  frequency_phase(summary, &word_keys);
  ZB_LINE();
  const std::string stopwords = stop_list();
  if (!stopwords.empty()) {
    if (summary != nullptr) summary->stopwords_used = true;
    STOPWORD(stopwords, summary);
  }
  ZB_LINE();
  export_phase(summary);
}

}  // namespace zb
