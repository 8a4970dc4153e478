// Stop-word removal.
#include "app/full/stopword.h"

#include "app/common/progress.h"
#include "app/full/full_reset.h"
#include "app/full/tweet_counts.h"
#include "app/rules/run_files.h"
#include "app/rules/text_convert.h"
#include "app/rules/word_rules.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/transfer.h"
#include "table/workarea.h"

namespace zb {

namespace {

Value str(const char* s) { return Value::string(s); }
Value num(int64_t n) { return Value::integer(n); }
void use(const char* file) { DBUSEAREA(false, Value::absent(), file); }

}  // namespace

void STOPWORD(const std::string& list, RunSummary* summary, WordRules rules, TweetCounts* tweets) {
  ZB_PROC("STOPWORD");
  ZB_LINE();
  DBSELECTAREA(num(kMainArea));
  use("lotisk");
  // The index and the number filter tick once a row each.
  progress_step(RunStep::Stopwords, 2 * static_cast<uint64_t>(LASTREC()));
  FERASE(str("word.ntx"));
  const int f_all = FIELDPOS("ALLWORDS");
  const int f_word = FIELDPOS("WORD");
  const int f_nr = FIELDPOS("NR");
  DBCREATEINDEX("word", str("allwords"), [f_all] {
    console_tick();
    return FIELDGET(f_all);
  });
  const uint32_t before = LASTREC();

  ZB_LINE();
  DBSELECTAREA(num(kSideArea));
  use("stopword");
  text_convert(list, "stopw.txt");
  DBEVAL([] {
    DBDELETE();
    return Value();
  });
  __DBPACK();
  ZB_LINE();
  __DBSDF(false, str("stopw.txt"), Value::array());

  // Upper-case every stop word, then clean it as a line is cleaned.
  ZB_LINE();
  const int f_stop = FIELDPOS("STOPWORD");
  Value v = Value::string("");
  DBEVAL([&] {
    v.s = UPPER(FIELDBYTES(f_stop));
    FIELDPUT(f_stop, v);
    console_tick();
    return Value();
  });
  ZB_LINE();
  DBEVAL([&] {
    v.s = stop_field_cleaned(FIELDBYTES(f_stop), rules);
    FIELDPUT(f_stop, v);
    console_tick();
    return Value();
  });

  // Delete the ordinary word equal to each stop word.  A stop word that
  // cleaning left empty is skipped: it names no word.
  ZB_LINE();
  Value vstop = Value::string("");
  // The occurrences of the words deleted, each word once (a list may name
  // a word twice, and a stop word may also start with a number).
  uint64_t occurrences = 0;
  const auto take = [&occurrences, f_nr] {
    if (DELETED()) return;
    const Value nr = FIELDGET(f_nr);
    occurrences += static_cast<uint64_t>(nr.is_int ? nr.i : static_cast<int64_t>(nr.d));
    DBDELETE();
  };
  DBGOTOP();
  while (!DBEOF()) {
    vstop.s = stop_field_key(FIELDBYTES(f_stop));
    if (!vstop.s.empty()) {
      DBSELECTAREA(num(kMainArea));
      if (DBSEEK(vstop) && FOUND() && str_exact(vstop.s, TRIM_VIEW(FIELDBYTES(f_word)))) take();
      DBSELECTAREA(num(kSideArea));
    }
    DBSKIP(1);
    console_tick();
  }

  // Words that start with a number other than zero go as well.
  ZB_LINE();
  DBSELECTAREA(num(kMainArea));
  DBEVAL(
      [&take] {
        take();
        return Value();
      },
      [f_all, rules] {
        console_tick();
        return Value::logical(numeric_word(FIELDBYTES(f_all), rules));
      });
  ZB_LINE();
  if (tweets) tweets->drop_deleted_rows();
  __DBPACK();
  if (summary != nullptr) {
    summary->stopwords_removed = before - LASTREC();
    summary->stopword_occurrences = occurrences;
  }
  full_reset();
}

}  // namespace zb
