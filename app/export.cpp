// Result export phase.
#include "app/export.h"

#include <string>
#include <vector>

#include "app/full_reset.h"
#include "app/progress.h"
#include "app/tweet_counts.h"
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
void use(const char* file) { DBUSEAREA(false, Value::absent(), file); }

// Indexes the current table on the negated count.
void index_falling_count(const char* file) {
  const int f_nr = FIELDPOS("NR");
  DBCREATEINDEX(file, str("-nr"), [f_nr] {
    console_tick();
    return value_neg(FIELDGET(f_nr));
  });
}

struct Category {
  const char* name;              // file base name and column, lower case
  const char* column;            // the column as stored
  uint64_t RunSummary::*count;   // its distinct words in the summary
  bool unicode_only;             // only the Unicode rules have it
};

constexpr Category kCategories[] = {
    {"hashtag", "HASHTAG", &RunSummary::distinct_hashtags, false},
    {"atsign", "ATSIGN", &RunSummary::distinct_atsigns, false},
    {"a_sand", "A_SAND", &RunSummary::distinct_asands, false},
    {"emoji", "EMOJI", &RunSummary::distinct_emoji, true},
    {"word", "WORD", &RunSummary::distinct_words, false},
    {"http", "HTTP", &RunSummary::distinct_links, false},
};

bool in_use(const Category& c, WordRules rules) {
  return !c.unicode_only || rules == WordRules::Unicode;
}

// The condition of a category's files: TRIM(col) > " ", which holds
// exactly when the column's first byte is above the blank (a leading
// blank leaves a trimmed value that starts with one, or none at all).
// count, when given, counts the rows that meet it.
Block category_filter(const Category& c, uint64_t* count) {
  const int col = FIELDPOS(c.column);
  return [col, count] {
    console_tick();
    const std::string_view v = FIELDBYTES(col);
    const bool filed = !v.empty() && static_cast<unsigned char>(v[0]) > ' ';
    if (filed && count != nullptr) ++*count;
    return Value::logical(filed);
  };
}

}  // namespace

void export_phase(RunSummary* summary, WordRules rules, TweetCounts* tweets) {
  ZB_PROC("EXPORT");
  ZB_LINE();
  use("lotisk");
  // Two indexes and the two files of each category tick once a row.
  uint64_t ticks = 2;
  for (const Category& c : kCategories) {
    if (in_use(c, rules)) ticks += 2;
  }
  progress_step(RunStep::Export, ticks * LASTREC());
  index_falling_count("freq");
  if (tweets) tweets->follow_current_order();
  ZB_LINE();
  FERASE(str("temp.dbf"));
  __DBCOPY(str("temp"));
  use("temp");
  ZB_LINE();
  FERASE(str("lotisk.dbf"));
  __DBCOPY(str("lotisk"));
  use("lotisk");
  index_falling_count("freq2");
  ZB_LINE();
  // lotisk.txt with every row, then for each category its table and its
  // fixed-width text of the rows filed under it, with their counts: all
  // written in one pass over the sorted table, which also counts the rows
  // of each category for the summary.
  RunSummary unused;
  RunSummary& sum = summary != nullptr ? *summary : unused;
  std::vector<CopyTarget> targets;
  CopyTarget all;
  all.file = str("lotisk.txt");
  all.driver = str("DELIM");
  targets.push_back(all);
  for (const Category& c : kCategories) {
    if (!in_use(c, rules)) continue;
    CopyTarget t;
    t.fields = Value::array({Value::string(c.name), Value::string("nr")});
    t.file = Value::string(c.name);
    t.for_cond = category_filter(c, &(sum.*c.count));
    targets.push_back(t);
    t.file = Value::string(std::string(c.name) + ".txt");
    t.driver = str("SDF");
    t.for_cond = category_filter(c, nullptr);
    targets.push_back(t);
  }
  __DBCOPYMANY(targets);
  full_reset();
}

}  // namespace zb
