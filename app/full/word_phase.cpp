// The word phase: word rows from the lines.
#include "app/full/word_phase.h"

#include "app/common/progress.h"
#include "app/full/tweet_counts.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/workarea.h"

namespace zb {

void extract_words_phase(WordRules rules, RunSummary* summary, TweetCounts* tweets,
                         GatheredKeys* keys, const TweetOptions& tweet) {
  ZB_PROC("WORDEXTRACT");
  ZB_LINE();
  DBSELECTAREA(Value::integer(kMainArea));
  const int f_line = FIELDPOS("LINE");
  const int f_nr = FIELDPOS("NR");
  DBSELECTAREA(Value::integer(kSideArea));
  const int w_nr = FIELDPOS("NR");
  const int w_allwords = FIELDPOS("ALLWORDS");
  const int w_word = FIELDPOS("WORD");
  const int w_http = FIELDPOS("HTTP");
  DBSELECTAREA(Value::integer(kMainArea));

  // Field values and buffers reused across rows, so that a row costs no
  // allocation.
  Value v_word = Value::string("");
  Value v_nr = Value::string("");
  Value v_http = Value::string("");
  LineWords lw;
  uint64_t invalid_lines = 0;

  DBGOTOP();
  progress_step(RunStep::Extract, [] {
    const WorkArea* lines = area_if_used(kMainArea);
    if (lines == nullptr || lines->table->record_count() == 0) return 0.0;
    return static_cast<double>(lines->table->recno()) / lines->table->record_count();
  });
  ZB_LINE();
  if (tweets) tweets->begin_words();
  while (!DBEOF()) {
    extract_line(FIELDBYTES(f_line), rules, lw, tweet);
    v_nr.s.assign(FIELDBYTES(f_nr));
    v_http.s = lw.links;
    if (lw.invalid_bytes > 0) ++invalid_lines;

    DBSELECTAREA(Value::integer(kSideArea));
    for (size_t i = 0; i < lw.size(); ++i) {
      DBAPPEND();
      v_word.s.assign(lw.word(i));
      FIELDPUT(w_word, v_word);
      FIELDPUT(w_allwords, v_word);
      FIELDPUT(w_nr, v_nr);
      if (lw.words[i].carries_link) FIELDPUT(w_http, v_http);
      if (tweets) tweets->word(lw.word(i));
      if (keys) keys->add(v_word.s);
      console_tick();
    }
    if (tweets) tweets->end_line();
    DBSELECTAREA(Value::integer(kMainArea));
    DBSKIP(1);
    console_tick();
  }
  ZB_LINE();
  // The share above reads the main area, which is about to hold others.
  progress_step(RunStep::Index, 0);
  if (summary != nullptr) {
    DBSELECTAREA(Value::integer(kSideArea));
    summary->words = LASTREC();
    summary->invalid_utf8_lines = invalid_lines;
    DBSELECTAREA(Value::integer(kMainArea));
  }
  // The line table is erased at once: committing it to disk first would
  // only write it for nothing.
  DBCLOSENOCOMMIT();
  FERASE(Value::string("RECORDS.DBF"));
  FERASE(Value::string("temp1.dbf"));
  FERASE(Value::string("temp2.dbf"));
}

}  // namespace zb
