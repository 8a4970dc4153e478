// Frequency table phase.
#include "app/full/frequency.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "app/common/progress.h"
#include "app/full/full_reset.h"
#include "app/full/tweet_counts.h"
#include "app/full/work_areas.h"
#include "app/rules/run_files.h"
#include "app/rules/word_rules.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/structure.h"
#include "table/workarea.h"

namespace zb {

namespace {

Value str(const char* s) { return Value::string(s); }
Value num(int64_t n) { return Value::integer(n); }
void use(const char* file) { DBUSEAREA(false, Value::absent(), file); }

// Creates lotisk.dbf from the word table's structure with NR numeric, and
// its index on NR.  The side area holds it afterwards; the main is current.
void create_frequency_table() {
  ZB_LINE();
  FERASE(str("lotisk.dbf"));
  FERASE(str("temp1.dbf"));
  __DBCOPYXSTRUCT("temp1");
  DBSELECTAREA(num(kSideArea));
  use("temp1");
  FIELDPUT("FIELD_NAME", str("NR"));
  FIELDPUT("FIELD_TYPE", str("N"));
  ZB_LINE();
  __DBCREATE("lotisk", str("temp1"));
  use("lotisk");
  FERASE(str("lotisk.ndx"));
  const int f_nr = FIELDPOS("NR");
  DBCREATEINDEX("lotisk", str("nr"), [f_nr] {
    console_tick();
    return FIELDGET(f_nr);
  });
  FERASE(str("temp1.dbf"));
  DBSELECTAREA(num(kMainArea));
}


}  // namespace

void frequency_phase(WordRules rules, TweetCounts* tweets,
                     GatheredKeys* word_keys) {
  ZB_PROC("FREQUENCY");
  ZB_LINE();
  full_reset();
  use("words");
  create_frequency_table();

  ZB_LINE();
  FERASE(str("word.ndx"));
  const int w_all = FIELDPOS("ALLWORDS");
  const int w_http = FIELDPOS("HTTP");

  DBSELECTAREA(num(kSideArea));
  const int l_nr = FIELDPOS("NR");
  const int l_all = FIELDPOS("ALLWORDS");
  const int l_word = FIELDPOS("WORD");
  const int l_http = FIELDPOS("HTTP");
  // The column of each category the rules have, by category.
  int l_category[std::size(kCategoryColumns)] = {};
  for (const CategoryFile& c : kCategoryColumns) {
    if (category_in_use(c, rules)) l_category[static_cast<size_t>(c.category)] = FIELDPOS(c.column);
  }
  DBSELECTAREA(num(kMainArea));

  // Appends the row of one group to the frequency table in the side area;
  // the main area is current before and after.
  Value vword = Value::string("");
  Value vhttp = Value::string("");
  const Value blank = Value::string(" ");
  auto append_group = [&](int64_t t) {
    DBSELECTAREA(num(kSideArea));
    DBAPPEND();
    FIELDPUT(l_all, vword);
    FIELDPUT(l_nr, num(t));
    // The word under its category column; a link word instead gets the
    // link text of its first occurrence and a blank WORD.
    const WordCategory category = word_category(TRIM_VIEW(vword.s), rules);
    if (category == WordCategory::Link) {
      FIELDPUT(l_http, vhttp);
      FIELDPUT(l_word, blank);
    } else {
      FIELDPUT(l_category[static_cast<size_t>(category)], vword);
    }
    DBSELECTAREA(num(kMainArea));
    console_tick();
  };

  // The groups are counted from the entries of word.ntx as its build
  // writes them: keys in ascending order, equal keys in ascending record
  // number.  A key is the ALLWORDS value itself (a character key as wide
  // as the field), so rows belong to one group exactly when their keys are
  // equal, and the group's first entry is the word's first occurrence.
  // Only a link word needs its first row, for the link text.
  int64_t t = 0;
  uint32_t first = 0;
  auto end_group = [&] {
    if (t == 0) return;
    vhttp.s.clear();
    if (word_category(TRIM_VIEW(vword.s), rules) == WordCategory::Link) {
      DBGOTO(first);
      vhttp.s.assign(FIELDBYTES(w_http));
    }
    append_group(t);
    if (tweets) tweets->end_group();
    t = 0;
  };
  ZB_LINE();
  progress_step(RunStep::Count, LASTREC());
  if (tweets) tweets->begin_groups(LASTREC());
  const bool indexed = DBCREATEINDEX(
      "word", str("allwords"),
      [w_all] {
        console_tick();
        return FIELDGET(w_all);
      },
      Value::absent(),
      {[&](std::string_view key, uint32_t recno) {
         if (t > 0 && key == vword.s) {
           ++t;
         } else {
           end_group();
           vword.s.assign(key);
           first = recno;
           t = 1;
         }
         if (tweets) tweets->group_row(recno);
         console_tick();
       },
       word_keys});
  ZB_LINE();
  const bool counted = t > 0;
  end_group();
  if (!indexed && !counted) {
    // Without the index (its build gave up before any entry) the rows are
    // grouped as they come, in record order.
    DBGOTOP();
    while (!DBEOF()) {
      vword.s.assign(FIELDBYTES(w_all));
      vhttp.s.assign(FIELDBYTES(w_http));
      int64_t n = 0;
      while (!DBEOF() && str_eq(FIELDBYTES(w_all), vword.s)) {
        ++n;
        if (tweets) tweets->group_row(RECNO());
        DBSKIP(1);
        console_tick();
      }
      append_group(n);
      if (tweets) tweets->end_group();
    }
  }
  if (tweets) tweets->end_groups();
  ZB_LINE();
  full_reset();
}

}  // namespace zb
