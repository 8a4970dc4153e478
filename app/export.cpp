// Result export phase.
#include "app/export.h"

#include <string>
#include <vector>

#include "app/phases.h"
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
  const char* name;    // file base name and column, lower case
  const char* column;  // the column as stored
};

constexpr Category kCategories[] = {
    {"hashtag", "HASHTAG"}, {"atsign", "ATSIGN"}, {"a_sand", "A_SAND"},
    {"word", "WORD"},       {"http", "HTTP"},
};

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

void export_phase(RunSummary* summary) {
  ZB_PROC("EXPORT");
  ZB_LINE();
  use("lotisk");
  index_falling_count("freq");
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
  uint64_t* const counts[] = {&sum.distinct_hashtags, &sum.distinct_atsigns,
                              &sum.distinct_asands, &sum.distinct_words, &sum.distinct_links};
  std::vector<CopyTarget> targets;
  CopyTarget all;
  all.file = str("lotisk.txt");
  all.driver = str("DELIM");
  targets.push_back(all);
  for (size_t i = 0; i < std::size(kCategories); ++i) {
    const Category& c = kCategories[i];
    CopyTarget t;
    t.fields = Value::array({Value::string(c.name), Value::string("nr")});
    t.file = Value::string(c.name);
    t.for_cond = category_filter(c, counts[i]);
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
