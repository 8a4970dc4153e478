/*
 * Builds the messages about a run as plain strings; nothing here prints or decides whether the run
 * goes on. summary_text lays out the closing report in a fixed order: what the readers met, the
 * counts, what was removed or cut, then the place and time. Lines about skipped, cut or left-out
 * input appear only when their counts are above zero. Counts go through counted or grouped, which
 * keeps number format and nouns consistent.
 */
#include "app/cli/summary.h"

#include <cstdio>

namespace zb {

std::string disk_shortage(const DiskNeed& need, bool forced) {
  const std::string figures = "the work tables of the run need " + disk_need_text(need);
  if (forced) return "warning: " + figures + "; going on (--force)";
  return "not started: " + figures +
         "; --lean writes no work tables, --force runs all the same";
}

// "1 hashtag", "2 hashtags": the number grouped, the noun agreeing.
std::string counted(uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed: the UTF-8 byte 0xC3 would then be -61, pass the test for below
    // 0x20 and be escaped. As unsigned it is 195 and goes through unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n') || c == 0x7f) {
      out += "\\x";
      // The high four bits pick the first digit, the low four the second: ESC, 0x1b, gives 1 and
      // 11, so "1b".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string disk_full_message(uint64_t work_bytes, const DiskNeed* need) {
  char written[32];
  // A megabyte is 1,000,000 bytes here: 2,500,000 gives "2.5 MB". The largest uint64_t has 14
  // digits before the point, which still fits.
  std::snprintf(written, sizeof written, "%.1f MB", static_cast<double>(work_bytes) / 1e6);
  std::string t = "the disk filled when the run's work files took " + std::string(written) +
                  "; they are removed. ";
  if (need != nullptr)
    t += "While it works, a full run of this input needs " + disk_need_text(*need) + "; ";
  else
    t += "A full run needs 1371 bytes a line and 611 a word while it works; ";
  return t + "--lean writes no work files and needs room for the results only\n";
}

namespace {

// What the readers met: the inputs, the posts, what was left out.
// The posts cut are told here unless the run tells its cut lines itself.
std::string reader_lines(const ReaderSummary& r, bool with_cut) {
  std::string t = counted(r.inputs.size(), "input", "inputs") + ":";
  constexpr size_t kShown = 10;
  // The first name follows the colon after a space, the others a comma. With 12 inputs ten are
  // named and the next line adds ", and 2 more".
  for (size_t i = 0; i < r.inputs.size() && i < kShown; ++i) t += (i ? ", " : " ") + r.inputs[i];
  if (r.inputs.size() > kShown) t += ", and " + grouped(r.inputs.size() - kShown) + " more";
  t += "\n";
  if (r.posts > 0) t += counted(r.posts, "post", "posts") + " read (JSON and CSV)\n";
  std::string skipped;
  // The index doubles as the SkipKind value, so the array has to keep the order of the enum.
  for (size_t k = 0; k < kSkipKinds; ++k) {
    if (r.skipped[k] == 0) continue;
    skipped += (skipped.empty() ? "" : ", ") + grouped(r.skipped[k]) + " " +
               skip_kind_name(static_cast<SkipKind>(k), r.skipped[k]);
  }
  std::string left;
  // Parts are joined by semicolons because the skipped part has commas of its own. If none is
  // added, the whole line is dropped.
  auto add = [&left](const std::string& part) { left += (left.empty() ? "" : "; ") + part; };
  if (!skipped.empty()) add("skipped " + skipped);
  if (r.duplicates) add(counted(r.duplicates, "duplicate", "duplicates"));
  if (r.retweets_left_out)
    add(counted(r.retweets_left_out, "post", "posts") + " left out by --retweets");
  if (r.invalid) add(counted(r.invalid, "invalid line", "invalid lines"));
  if (r.unknown) add(counted(r.unknown, "value", "values") + " of no known shape");
  if (!left.empty()) t += "not counted: " + left + "\n";
  if (with_cut && r.long_posts)
    t += counted(r.long_posts, "post was", "posts were") + " cut to the line's 1,360 bytes\n";
  return t;
}

}  // namespace

std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds) {
  std::string t;
  // Cut posts are told by the readers' part only when lines_cut is zero; otherwise the line near
  // the end tells of the cutting, so it is not reported twice.
  if (s.read_posts) t += reader_lines(s.reader, s.lines_cut == 0);
  const uint64_t distinct = s.distinct_words + s.distinct_hashtags + s.distinct_atsigns +
                            s.distinct_asands + s.distinct_links + s.distinct_emoji +
                            s.distinct_cashtags;
  t += counted(s.lines, "line", "lines") + " read, " + counted(s.words, "word", "words") + ", " +
       grouped(distinct) + " distinct:\n";
  t += "  " + counted(s.distinct_words, "word", "words") + ", " +
       counted(s.distinct_hashtags, "hashtag", "hashtags") + ", " +
       counted(s.distinct_atsigns, "@-name", "@-names") + ", ";
  // The tweet rules have no &-words.
  if (s.rules != WordRules::Tweet) t += counted(s.distinct_asands, "&-word", "&-words") + ", ";
  t += counted(s.distinct_links, "link", "links");
  if (s.distinct_emoji > 0) t += ", " + grouped(s.distinct_emoji) + " emoji";
  if (s.distinct_cashtags > 0) t += ", " + counted(s.distinct_cashtags, "cashtag", "cashtags");
  t += "\n";
  if (s.stopwords_used || s.numbers_dropped) {
    // At least one flag is set here, so no numbers dropped means stop words alone; otherwise
    // stopwords_used decides between both and numbers.
    const char* what = !s.numbers_dropped ? "stop words"
                       : s.stopwords_used ? "stop words and numbers"
                                          : "numbers";
    t += std::string(what) + " removed: " +
         counted(s.stopword_occurrences, "occurrence", "occurrences") + " of " +
         counted(s.stopwords_removed, "distinct word", "distinct words") + "\n";
  }
  // This can follow the line above: a run that dropped numbers without a list prints both.
  if (!s.stopwords_used) t += "no stop-word list\n";
  if (s.invalid_utf8_lines > 0)
    t += counted(s.invalid_utf8_lines, "line held", "lines held") + " bytes that are not UTF-8\n";
  if (s.lines_cut > 0)
    t += counted(s.lines_cut, "line was", "lines were") +
         " longer than the 1,360 bytes of the line field: the rest was not read\n";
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
