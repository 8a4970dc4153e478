#include "app/cli/summary.h"

#include <cstdio>

namespace zb {

namespace {

// What a full run takes on disk while it works, at most, per input byte.
constexpr uint64_t kTimesInput = 100;

}  // namespace

std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string disk_space_warning(uint64_t input_bytes, uint64_t free_bytes) {
  if (input_bytes == 0 || input_bytes <= free_bytes / kTimesInput) return {};
  return "warning: the run may need up to " + grouped(input_bytes * kTimesInput / 1000000) +
         " MB of disk space while it works; " + grouped(free_bytes / 1000000) + " MB are free\n";
}

// "1 hashtag", "2 hashtags": the number grouped, the noun agreeing.
std::string counted(uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

std::string disk_full_message(uint64_t work_bytes, uint64_t input_bytes) {
  char written[32];
  std::snprintf(written, sizeof written, "%.1f MB", static_cast<double>(work_bytes) / 1e6);
  std::string t = "the disk filled when the run's work files took " + std::string(written) +
                  "; they are removed. ";
  if (input_bytes > 0)
    t += "A full run of this input needs up to " + grouped(input_bytes * kTimesInput / 1000000) +
         " MB free while it works; ";
  else
    t += "A full run needs free space of up to 100 times its input while it works; ";
  return t + "--lean writes no work files and needs room for the results only\n";
}

std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds) {
  std::string t;
  const uint64_t distinct = s.distinct_words + s.distinct_hashtags + s.distinct_atsigns +
                            s.distinct_asands + s.distinct_links + s.distinct_emoji;
  t += counted(s.lines, "line", "lines") + " read, " + counted(s.words, "word", "words") + ", " +
       grouped(distinct) + " distinct:\n";
  t += "  " + counted(s.distinct_words, "word", "words") + ", " +
       counted(s.distinct_hashtags, "hashtag", "hashtags") + ", " +
       counted(s.distinct_atsigns, "@-name", "@-names") + ", " +
       counted(s.distinct_asands, "&-word", "&-words") + ", " +
       counted(s.distinct_links, "link", "links");
  if (s.distinct_emoji > 0) t += ", " + grouped(s.distinct_emoji) + " emoji";
  t += "\n";
  if (s.stopwords_used) {
    t += "stop words removed: " + counted(s.stopword_occurrences, "occurrence", "occurrences") +
         " of " + counted(s.stopwords_removed, "distinct word", "distinct words") + "\n";
  } else {
    t += "no stop-word list\n";
  }
  if (s.invalid_utf8_lines > 0)
    t += counted(s.invalid_utf8_lines, "line held", "lines held") + " bytes that are not UTF-8\n";
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  t += "results in " + output_dir + " (" + time + ")\n";
  return t;
}

}  // namespace zb
