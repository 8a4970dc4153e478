#include "app/cli/summary.h"

#include <cstdio>

namespace zb {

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
  constexpr uint64_t kTimesInput = 100;
  if (input_bytes == 0 || input_bytes <= free_bytes / kTimesInput) return {};
  return "warning: the run may need up to " + grouped(input_bytes * kTimesInput / 1000000) +
         " MB of disk space while it works; " + grouped(free_bytes / 1000000) + " MB are free\n";
}

namespace {

std::string counted(uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

// What the readers met: the inputs, the posts, what was left out.
std::string reader_lines(const ReaderSummary& r) {
  std::string t = counted(r.inputs.size(), "input", "inputs") + ":";
  constexpr size_t kShown = 10;
  for (size_t i = 0; i < r.inputs.size() && i < kShown; ++i)
    t += (i ? ", " : " ") + r.inputs[i];
  if (r.inputs.size() > kShown) t += ", and " + grouped(r.inputs.size() - kShown) + " more";
  t += "\n";
  if (r.posts > 0) t += counted(r.posts, "post", "posts") + " read (JSON and CSV)\n";
  std::string skipped;
  for (size_t k = 0; k < kSkipKinds; ++k) {
    if (r.skipped[k] == 0) continue;
    skipped += (skipped.empty() ? "" : ", ") + grouped(r.skipped[k]) + " " +
               skip_kind_name(static_cast<SkipKind>(k), r.skipped[k]);
  }
  std::string left;
  auto add = [&left](const std::string& part) { left += (left.empty() ? "" : "; ") + part; };
  if (!skipped.empty()) add("skipped " + skipped);
  if (r.duplicates) add(counted(r.duplicates, "duplicate", "duplicates"));
  if (r.retweets_left_out) add(counted(r.retweets_left_out, "post", "posts") + " left out by --retweets");
  if (r.invalid) add(counted(r.invalid, "invalid line", "invalid lines"));
  if (r.unknown) add(counted(r.unknown, "value", "values") + " of no known shape");
  if (!left.empty()) t += "not counted: " + left + "\n";
  if (r.long_posts)
    t += counted(r.long_posts, "post was", "posts were") + " cut to the line's 1,360 bytes\n";
  return t;
}

}  // namespace

std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds) {
  std::string t;
  if (s.read_posts) t += reader_lines(s.reader);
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
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  t += "results in " + output_dir + " (" + time + ")\n";
  return t;
}

}  // namespace zb
