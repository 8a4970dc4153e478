// The rows of the sorted frequency table, handed to the extra outputs.
#include "app/full/result_feed.h"

#include "app/full/full_reset.h"
#include "runtime/callstack.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "table/workarea.h"

namespace zb {

bool feed_result_writers(TweetCounts& tweets, const std::vector<ResultWriter*>& writers,
                         const RunSummary& summary, WordRules rules, std::string* message) {
  ZB_PROC("RESULTFEED");
  ZB_LINE();
  full_reset();
  DBUSEAREA(false, Value::absent(), "lotisk");
  const int f_nr = FIELDPOS("NR");
  const int f_all = FIELDPOS("ALLWORDS");
  const int f_http = FIELDPOS("HTTP");
  const uint32_t rows = LASTREC();
  bool ok = tweets.open_sorted(rows);
  if (ok) {
    ResultRow r;
    for (uint32_t n = 1; n <= rows; ++n) {
      DBGOTO(n);
      const Value nr = FIELDGET(f_nr);
      r.count = nr.is_int ? nr.i : static_cast<int64_t>(nr.d);
      r.word = TRIM_VIEW(FIELDBYTES(f_all));
      r.category = word_category(r.word, rules);
      r.link = r.category == WordCategory::Link ? TRIM_VIEW(FIELDBYTES(f_http))
                                                  : std::string_view();
      r.tweets = tweets.sorted(n - 1);
      for (ResultWriter* w : writers) w->row(r);
    }
  } else if (message) {
    *message = tweets.message();
  }
  full_reset();
  // With the rows all given, every writer is finished, so that each puts
  // its file in place when it can; without them none is, and each removes
  // its temporary file.
  if (!ok) return false;
  for (ResultWriter* w : writers) {
    std::string msg;
    if (!w->finish(summary, &msg) && ok) {
      ok = false;
      if (message) *message = msg;
    }
  }
  return ok;
}

}  // namespace zb
