// Result export phase.
#include "app/export.h"

#include <string>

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
void count_categories(RunSummary* s) {
  uint64_t* const counts[] = {&s->distinct_hashtags, &s->distinct_atsigns, &s->distinct_asands,
                              &s->distinct_words, &s->distinct_links};
  int cols[std::size(kCategories)];
  for (size_t i = 0; i < std::size(kCategories); ++i) cols[i] = FIELDPOS(kCategories[i].column);
  DBEVAL([&] {
    for (size_t i = 0; i < std::size(kCategories); ++i) {
      const std::string_view v = FIELDBYTES(cols[i]);
      if (!v.empty() && static_cast<unsigned char>(v[0]) > ' ') ++*counts[i];
    }
    console_tick();
    return Value();
  });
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
  if (summary != nullptr) count_categories(summary);
  DBGOTOP();
  __DBDELIM(true, str("lotisk.txt"));
  for (const Category& c : kCategories) export_category(c);
  DBCLEARFILTER();
  full_reset();
}

}  // namespace zb
