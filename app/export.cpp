// Result export phase.
#include "app/export.h"

#include <string>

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

void export_category(const Category& c) {
  ZB_LINE();
  const int col = FIELDPOS(c.column);
  DBSETFILTER(
      [col] {
        console_tick();
        // TRIM(col) > " " holds exactly when the first byte is above the
        // blank: a leading blank leaves a trimmed value that starts with
        // one (or none at all).
        const std::string_view v = FIELDBYTES(col);
        return Value::logical(!v.empty() && static_cast<unsigned char>(v[0]) > ' ');
      },
      std::string("trim(") + c.name + ") > \" \"");
  const Value fields = Value::array({Value::string(c.name), Value::string("nr")});
  DBGOTOP();
  __DBCOPY(Value::string(c.name), fields);
  DBGOTOP();
  __DBSDF(true, Value::string(std::string(c.name) + ".txt"), fields);
}

// Counts the rows that each category file will hold.
void count_categories(RunSummary* s, WordRules rules) {
  int cols[std::size(kCategories)];
  for (size_t i = 0; i < std::size(kCategories); ++i)
    cols[i] = in_use(kCategories[i], rules) ? FIELDPOS(kCategories[i].column) : 0;
  DBEVAL([&] {
    for (size_t i = 0; i < std::size(kCategories); ++i) {
      if (cols[i] == 0) continue;
      const std::string_view v = FIELDBYTES(cols[i]);
      if (!v.empty() && static_cast<unsigned char>(v[0]) > ' ') ++(s->*kCategories[i].count);
    }
    console_tick();
    return Value();
  });
}

}  // namespace

void export_phase(RunSummary* summary, WordRules rules, TweetCounts* tweets) {
  ZB_PROC("EXPORT");
  ZB_LINE();
  use("lotisk");
  // Two indexes, the counts and two passes per category tick once a row.
  progress_step(RunStep::Export, 13 * static_cast<uint64_t>(LASTREC()));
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
  if (summary != nullptr) count_categories(summary, rules);
  DBGOTOP();
  __DBDELIM(true, str("lotisk.txt"));
  for (const Category& c : kCategories) {
    if (in_use(c, rules)) export_category(c);
  }
  DBCLEARFILTER();
  full_reset();
}

}  // namespace zb
