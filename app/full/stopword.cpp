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

// Deletes the current row of lotisk, once, and counts its occurrences:
// a list may name a word twice, and a stop word may also be a number.
class Taker {
 public:
  explicit Taker(int f_nr) : f_nr_(f_nr) {}
  void operator()() {
    if (DELETED()) return;
    const Value nr = FIELDGET(f_nr_);
    occurrences += static_cast<uint64_t>(nr.is_int ? nr.i : static_cast<int64_t>(nr.d));
    DBDELETE();
  }
  uint64_t occurrences = 0;

 private:
  int f_nr_;
};

// Deletes from lotisk (the main area, indexed on ALLWORDS) every ordinary
// word that a line of the list names.  The main area is current after.
void delete_listed_words(const std::string& list, int f_word, WordRules rules,
                         const TweetOptions& tweet, Taker& take) {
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

  // Upper-case every stop word (the tweet rules have a case of their
  // own), then clean it as a line is cleaned.
  ZB_LINE();
  const int f_stop = FIELDPOS("STOPWORD");
  Value v = Value::string("");
  if (rules != WordRules::Tweet) {
    DBEVAL([&] {
      v.s = UPPER(FIELDBYTES(f_stop));
      FIELDPUT(f_stop, v);
      console_tick();
      return Value();
    });
  }
  ZB_LINE();
  DBEVAL([&] {
    v.s = stop_field_cleaned(FIELDBYTES(f_stop), rules, tweet);
    FIELDPUT(f_stop, v);
    console_tick();
    return Value();
  });

  // Delete the ordinary word equal to each stop word.  A stop word that
  // cleaning left empty is skipped: it names no word.
  ZB_LINE();
  Value vstop = Value::string("");
  DBGOTOP();
  while (!DBEOF()) {
    vstop.s = stop_field_key(FIELDBYTES(f_stop), rules);
    if (!vstop.s.empty()) {
      DBSELECTAREA(num(kMainArea));
      if (DBSEEK(vstop) && FOUND() && str_exact(vstop.s, TRIM_VIEW(FIELDBYTES(f_word)))) take();
      DBSELECTAREA(num(kSideArea));
    }
    DBSKIP(1);
    console_tick();
  }
  DBSELECTAREA(num(kMainArea));
}

}  // namespace

void STOPWORD(const std::string& list, RunSummary* summary, WordRules rules, TweetCounts* tweets,
              const TweetOptions& tweet) {
  ZB_PROC("STOPWORD");
  ZB_LINE();
  DBSELECTAREA(num(kMainArea));
  use("lotisk");
  const bool with_list = !list.empty();
  const bool numbers = rules == WordRules::Tweet ? tweet.drop_numbers : with_list;
  // The index and the number filter tick once a row each.
  progress_step(RunStep::Stopwords, (with_list + numbers) * static_cast<uint64_t>(LASTREC()));
  const int f_all = FIELDPOS("ALLWORDS");
  const int f_word = FIELDPOS("WORD");
  Taker take(FIELDPOS("NR"));
  if (with_list) {
    FERASE(str("word.ntx"));
    DBCREATEINDEX("word", str("allwords"), [f_all] {
      console_tick();
      return FIELDGET(f_all);
    });
  }
  const uint32_t before = LASTREC();
  if (with_list) delete_listed_words(list, f_word, rules, tweet, take);

  // Words that start with a number other than zero go as well (under the
  // tweet rules: the words that are numbers, when asked).
  ZB_LINE();
  if (numbers) {
    DBEVAL(
        [&take] {
          take();
          return Value();
        },
        [f_all, rules] {
          console_tick();
          return Value::logical(numeric_word(FIELDBYTES(f_all), rules));
        });
  }
  ZB_LINE();
  if (tweets) tweets->drop_deleted_rows();
  __DBPACK();
  if (summary != nullptr) {
    summary->stopwords_removed = before - LASTREC();
    summary->stopword_occurrences = take.occurrences;
  }
  full_reset();
}

}  // namespace zb
