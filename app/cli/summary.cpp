#include "app/cli/summary.h"

#include <cstdio>

namespace zb {

std::string disk_shortage(const DiskNeed& need, bool forced) {
  const std::string figures = "the work tables of the run need " + disk_need_text(need);
  if (forced) return "warning: " + figures + "; going on (--force)";
  return "not started: " + figures +
         "; --lean writes no work tables, --force runs all the same";
}

std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds) {
  std::string t;
  const uint64_t distinct = s.distinct_words + s.distinct_hashtags + s.distinct_atsigns +
                            s.distinct_asands + s.distinct_links + s.distinct_emoji;
  t += grouped(s.lines) + (s.lines == 1 ? " line" : " lines") + " read, " + grouped(s.words) +
       (s.words == 1 ? " word, " : " words, ") + grouped(distinct) + " distinct:\n";
  t += "  " + grouped(s.distinct_words) + " words, " + grouped(s.distinct_hashtags) +
       " hashtags, " + grouped(s.distinct_atsigns) + " @-names, " + grouped(s.distinct_asands) +
       " &-words, " + grouped(s.distinct_links) + " links";
  if (s.distinct_emoji > 0) t += ", " + grouped(s.distinct_emoji) + " emoji";
  t += "\n";
  if (s.stopwords_used) {
    t += "stop words removed: " + grouped(s.stopwords_removed) + "\n";
  } else {
    t += "no stop-word list\n";
  }
  if (s.invalid_utf8_lines > 0)
    t += grouped(s.invalid_utf8_lines) + " lines held bytes that are not UTF-8\n";
  if (!s.leftovers_removed.empty()) {
    const size_t n = s.leftovers_removed.size();
    t += "removed " + grouped(n) + (n == 1 ? " file" : " files") + " an earlier run left:";
    for (const std::string& f : s.leftovers_removed) t += " " + f;
    t += "\n";
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  t += "results in " + output_dir + " (" + time + ")\n";
  return t;
}

}  // namespace zb
