// The word rules of one line, under each rule set.
#include "app/rules/word_rules.h"

#include "app/rules/tweet_words.h"
#include "app/rules/unicode_words.h"
#include "app/rules/word_extract.h"
#include "runtime/ascii.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "runtime/value.h"

namespace zb {

namespace {

// Turns one line into its link text and stored words under the chosen rule set, and sorts words
// into categories, cleans stop-word fields and tests for numbers under the same rules.
// extract_line() hands tweets to their own extractor; otherwise it cuts the line to the field,
// collects the links, cleans the text and splits it, and add_word() stores each word. Links are
// collected before upper-casing, because collect_links() looks for lower-case http. LineWords
// carries the working buffers along with the results, so the steps pass text to each other through
// it.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

void upper_ascii(std::string& s) {
  ascii::upper_in_place(s);
}

bool is_link_word(std::string_view w) {
  if (w.size() < 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (ascii::to_lower(w[i]) != "http"[i]) return false;
  }
  return true;
}

void add_word(LineWords& out, std::string_view w, bool utf8) {
  const size_t keep = field_cut(w, kWordWidth, utf8);
  // The offset is the end of chars before the append below. has_http() sees the whole word, so an
  // HTTP beyond the cut still sets the flag.
  out.words.push_back({static_cast<uint32_t>(out.chars.size()), static_cast<uint32_t>(keep),
                       has_http(w)});
  out.chars.append(w.substr(0, keep));
}

// upper := text (valid UTF-8, without trailing blanks) in NFC and upper
// case, one blank appended, normalised; filtered := that filtered.
void clean_unicode(std::string_view text, LineWords& out, bool separate_emoji) {
  // ASCII text is already in NFC, so plain upper-casing is enough and the normaliser is skipped.
  if (is_ascii(text)) {
    out.upper.assign(text);
    upper_ascii(out.upper);
  } else {
    nfc_upper(text, out.upper);
  }
  out.upper.push_back(' ');
  // Folding comes before normalise(), so that two full-width signs ＃＃ become ## and then a single
  // #.
  fold_tag_signs(out.upper);
  normalise(out.upper);
  filter_unicode(out.upper, out.filtered, separate_emoji);
}

}  // namespace

void extract_line(std::string_view line, WordRules rules, LineWords& out,
                  const TweetOptions& tweet) {
  if (rules == WordRules::Tweet) {
    extract_tweet(line, tweet, out);
    return;
  }
  out.links.clear();
  out.chars.clear();
  out.words.clear();
  out.invalid_bytes = 0;
  if (rules == WordRules::Ascii) {
    if (line.size() > kLineWidth) line = line.substr(0, kLineWidth);
    out.links = collect_links(trim_blanks(line));
    if (out.links.size() > kWordWidth) out.links.resize(kWordWidth);
    clean_line_into(line, out.upper);
    for_each_word(out.upper, [&](std::string_view w) { add_word(out, w, false); });
    return;
  }
  // The field keeps whole characters only: a character cut by its end is
  // left out (as the line table stores it).
  if (line.size() >= kLineWidth) {
    // A line of exactly the field width is checked too, as it may already have been cut inside a
    // character.
    line = line.substr(0, kLineWidth);
    line = line.substr(0, utf8_complete_length(line));
  }
  out.text.assign(trim_blanks(line));
  out.invalid_bytes = utf8_drop_invalid(out.text);
  // Trimmed again, since dropping invalid bytes can bare a blank at the end. The view points into
  // out.text, which must not change until clean_unicode() has read it.
  const std::string_view valid = trim_blanks(out.text);
  out.links = collect_links(valid);
  out.links.resize(utf8_cut(out.links, kWordWidth));
  // The blanks put around each emoji here are what lets split_unicode() give it out as a word of
  // its own.
  clean_unicode(valid, out, true);
  split_unicode(out.filtered, [&](std::string_view w) { add_word(out, w, true); });
}

namespace {

WordCategory tweet_category(std::string_view w) {
  if (tweet_link_word(w)) return WordCategory::Link;
  if (is_emoji_word(w)) return WordCategory::Emoji;
  switch (w.empty() ? ' ' : w[0]) {
    case '#': return WordCategory::Hashtag;
    case '@': return WordCategory::Atsign;
    case '$': return WordCategory::Cashtag;
    default: return WordCategory::Word;
  }
}

}  // namespace

WordCategory word_category(std::string_view w, WordRules rules) {
  if (rules == WordRules::Tweet) return tweet_category(w);
  if (is_link_word(w)) return WordCategory::Link;
  // Tested before the first character is looked at, or a keycap built on # would count as a
  // hashtag.
  if (rules == WordRules::Unicode && is_emoji_word(w)) return WordCategory::Emoji;
  const char c = w.empty() ? ' ' : w[0];
  if (c == '#') return WordCategory::Hashtag;
  if (c == '@') return WordCategory::Atsign;
  if (c == '&') return WordCategory::Asand;
  return WordCategory::Word;
}

std::string clean_stop_field(std::string_view field, WordRules rules, const TweetOptions& tweet) {
  if (rules == WordRules::Tweet) return tweet_stop_word(field, tweet) + ' ';
  if (rules == WordRules::Ascii) {
    // clean_text() deletes lower-case letters, so under these rules the field has to arrive in
    // capitals.
    std::string v(trim_blanks(field));
    v.push_back(' ');
    clean_text(v);
    return v;
  }
  LineWords work;
  work.text.assign(trim_blanks(field));
  utf8_drop_invalid(work.text);
  // The value is not split, so blanks around emoji would stay in it: a lone emoji would end in two
  // blanks instead of one.
  clean_unicode(trim_blanks(work.text), work, false);
  return work.filtered;
}

bool numeric_word(std::string_view word, WordRules rules) {
  word = trim_blanks(word);
  // A keycap such as 1️⃣ is an emoji, not a number.
  if (rules == WordRules::Tweet) return tweet_number_word(word);
  // Leading zeros are passed over until a digit above zero turns up: 007A is true, 0A is false.
  if (rules == WordRules::Unicode) return !is_emoji_word(word) && unicode_numeric_word(word);
  return value_gt(VAL(word), Value::integer(0));
}

}  // namespace zb
