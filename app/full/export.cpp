// Result export phase.
#include "app/full/export.h"

#include <string>
#include <vector>

#include "app/common/progress.h"
#include "app/full/full_reset.h"
#include "app/full/tweet_counts.h"
#include "app/rules/run_files.h"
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

// The condition of a category's files: TRIM(col) > " ", which holds
// exactly when the column's first byte is above the blank (a leading
// blank leaves a trimmed value that starts with one, or none at all).
// count, when given, counts the rows that meet it.
Block category_filter(const CategoryFile& c, uint64_t* count) {
  const int col = FIELDPOS(c.column);
  return [col, count] {
    console_tick();
    const bool filed = filed_under_category(FIELDBYTES(col));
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
  for (const CategoryFile& c : kCategoryColumns) {
    if (category_in_use(c, rules)) ticks += 2;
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
  for (const WordCategory category : kExportOrder) {
    const CategoryFile& c = category_file(category);
    if (!category_in_use(c, rules)) continue;
    CopyTarget t;
    t.fields = Value::array({Value::string(c.base), Value::string("nr")});
    t.file = Value::string(c.base);
    t.for_cond = category_filter(c, &(sum.*c.distinct));
    targets.push_back(t);
    t.file = Value::string(std::string(c.base) + ".txt");
    t.driver = str("SDF");
    t.for_cond = category_filter(c, nullptr);
    targets.push_back(t);
  }
  __DBCOPYMANY(targets);
  full_reset();
}

}  // namespace zb
