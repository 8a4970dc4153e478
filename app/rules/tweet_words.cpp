// The tweet rules: entities first, then the word-break rules over the
// text between them.
#include "app/rules/tweet_words.h"

#include "app/rules/char_refs.h"
#include "app/rules/run_files.h"
#include "runtime/ascii.h"
#include "runtime/utf8.h"

namespace zb {

namespace {

bool starts_lower(std::string_view s, size_t at, std::string_view lower) {
  if (s.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (ascii::to_lower(s[at + i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool tweet_link_word(std::string_view w) {
  return starts_lower(w, 0, "http://") || starts_lower(w, 0, "https://") ||
         starts_lower(w, 0, "www.");
}

}  // namespace zb

#ifdef ZB_HAVE_ICU

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <array>

#include "app/rules/icu_text.h"
#include "app/rules/unicode_words.h"

namespace zb {

using namespace icutext;

namespace {

constexpr UChar32 kWideHash = 0xFF03, kWideAt = 0xFF20;

inline bool ascii_alnum(char c) { return ascii::is_letter(c) || ascii::is_digit(c); }

inline bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The byte length of a tag sign at s[i]: 1 for sign, 3 for its full-width
// form, 0 for anything else.
size_t sign_length(std::string_view s, size_t i, char sign, UChar32 wide) {
  if (i >= s.size()) return 0;
  if (s[i] == sign) return 1;
  return byte_at(s, i) == 0xEF && cp_at(s, i) == wide ? 3 : 0;
}

// ---------------------------------------------------------------- entities

inline bool hashtag_char(UChar32 c) {
  return c == '_' || has(c, kWordChar | kMark | kTagSpecial);
}

// The end of the hashtag whose sign (sign bytes long) is at t[p], or 0.
size_t hashtag_end(std::string_view t, size_t p, size_t sign) {
  if (p > 0) {
    const UChar32 b = cp_before(t, p);
    if (b != 0xFE0E && b != kVs16 && (b == '&' || hashtag_char(b))) return 0;
  }
  const size_t n = t.size();
  size_t end = p + sign;
  if (end < n && (cp_at(t, end) == kVs16 || cp_at(t, end) == kKeycap)) return 0;
  bool letter = false;
  while (end < n) {
    size_t k = end;
    const UChar32 c = next_cp(t, k);
    if (!hashtag_char(c)) break;
    if (has(c, kLetter | kMark)) letter = true;
    end = k;
  }
  if (!letter) return 0;
  if (sign_length(t, end, '#', kWideHash) > 0 || t.substr(end, 3) == "://") return 0;
  return end;
}

// The Latin letters with accents (and the combining accents) that end no
// mention: a name that runs into one is part of a longer word.
bool latin_accent(UChar32 c) {
  if ((c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x300 && c <= 0x36F) ||
      (c >= 0x1E00 && c <= 0x1EFF)) {
    return true;
  }
  switch (c) {
    case 0x253: case 0x254: case 0x256: case 0x257: case 0x259: case 0x25B: case 0x263:
    case 0x268: case 0x26F: case 0x272: case 0x289: case 0x28B: case 0x2BB:
      return true;
    default:
      return false;
  }
}

inline bool name_char(char c) { return ascii_alnum(c) || c == '_'; }

// True when the character before the at sign at t[p] lets a mention start.
bool mention_may_start(std::string_view t, size_t p) {
  if (p == 0) return true;
  const UChar32 b = cp_before(t, p);
  if (b == kWideAt) return false;
  if (b >= 0x80) return true;
  const char c = static_cast<char>(b);
  if (!name_char(c) && std::string_view("!#$%&*@").find(c) == std::string_view::npos) return true;
  // RT@name: the RT of a retweet, standing alone.
  if (p < 2 || ascii::to_lower(t[p - 1]) != 't' || ascii::to_lower(t[p - 2]) != 'r') return false;
  return p == 2 || (!name_char(t[p - 3]) && std::string_view("+~.-").find(t[p - 3]) == std::string_view::npos);
}

// From t[end], the labels of a domain name that follow a first one: each
// a dot, then letters, digits and hyphens; the end of the last.
size_t domain_labels_end(std::string_view t, size_t end) {
  while (end + 1 < t.size() && t[end] == '.' && ascii_alnum(t[end + 1])) {
    ++end;
    while (end < t.size() && (ascii_alnum(t[end]) || t[end] == '-')) ++end;
  }
  return end;
}

// The end of a Bluesky handle (a first label and at least one more) or a
// Mastodon user@domain whose name ends at t[end]; 0 when none goes on
// there.
size_t handle_end(std::string_view t, size_t name_start, size_t end, HandleForm form) {
  if (form == HandleForm::Bluesky) {
    while (end < t.size() && (ascii_alnum(t[end]) || t[end] == '-')) ++end;
    const size_t last = domain_labels_end(t, end);
    return last > end && last - name_start <= 253 ? last : 0;
  }
  if (end + 1 >= t.size() || t[end] != '@' || !ascii_alnum(t[end + 1])) return 0;
  size_t host = end + 1;
  while (host < t.size() && (ascii_alnum(t[host]) || t[host] == '-')) ++host;
  const size_t last = domain_labels_end(t, host);
  return last > host ? last : 0;
}

// The end of the mention whose sign (sign bytes long) is at t[p], or 0.
// form: the @-names of the post's platform.
size_t mention_end(std::string_view t, size_t p, size_t sign,
                   HandleForm form = HandleForm::Twitter) {
  if (!mention_may_start(t, p)) return 0;
  const size_t n = t.size();
  size_t end = p + sign;
  while (end < n && name_char(t[end])) ++end;
  const size_t length = end - p - sign;
  if (length > 0 && form != HandleForm::Twitter) {
    if (const size_t h = handle_end(t, p + sign, end, form); h > 0) return h;
  }
  const size_t longest = form == HandleForm::Mastodon ? 30 : 20;
  if (length == 0 || length > longest) return 0;
  if (end >= n) return end;
  if (sign_length(t, end, '@', kWideAt) > 0 || t.substr(end, 3) == "://") return 0;
  return latin_accent(cp_at(t, end)) ? 0 : end;
}

// True when a cashtag may end before t[i]: the end, a blank or punctuation.
bool cashtag_may_end(std::string_view t, size_t i) {
  if (i >= t.size()) return true;
  const unsigned char b = byte_at(t, i);
  if (b < 0x80 && b > ' ' && b < 0x7F && !ascii_alnum(static_cast<char>(b))) return true;
  return has(cp_at(t, i), kWhite | kPunct);
}

// The end of the cashtag whose $ is at t[p], or 0.
size_t cashtag_end(std::string_view t, size_t p) {
  if (p > 0 && !has(cp_before(t, p), kWhite)) return 0;
  const size_t n = t.size();
  size_t end = p + 1;
  while (end < n && ascii::is_letter(t[end])) ++end;
  if (end == p + 1 || end - p - 1 > 6) return 0;
  if (end + 1 < n && (t[end] == '.' || t[end] == '_')) {
    size_t k = end + 1;
    while (k < n && k - end <= 3 && ascii::is_letter(t[k])) ++k;
    if (k - end - 1 >= 1 && k - end - 1 <= 2 && cashtag_may_end(t, k)) return k;
  }
  return cashtag_may_end(t, end) ? end : 0;
}

// The end of the host name that starts at t[from]: ASCII letters, digits,
// - _ and dots, letters, marks and digits of other scripts; a last label
// that turns from ASCII to other letters ends at the turn.
size_t host_end(std::string_view t, size_t from) {
  const size_t n = t.size();
  size_t i = from, label = from;
  while (i < n) {
    const unsigned char b = byte_at(t, i);
    if (b < 0x80) {
      if (b == '.') label = i + 1;
      if (!name_char(static_cast<char>(b)) && b != '-' && b != '.') break;
      ++i;
      continue;
    }
    size_t j = i;
    if (!has(next_cp(t, j), kWordChar | kMark)) break;
    i = j;
  }
  if (label < i && byte_at(t, label) < 0x80) {
    for (size_t k = label; k < i; ++k) {
      if (byte_at(t, k) >= 0x80) return k;
    }
  }
  return i;
}

// end without the trailing punctuation of a link that starts at t[p]; at
// least the character at keep stays.
size_t trim_link(std::string_view t, size_t p, size_t keep, size_t end) {
  static constexpr std::string_view kTrailing = ".,;:!?]}'\"";
  static constexpr std::string_view kWideTrailing[] = {"\xC2\xBB", "\xE2\x80\xA6", "\xE2\x80\x99",
                                                       "\xE2\x80\x9D"};  // » … ’ ”
  while (end > keep + 1) {
    size_t k = end - 1;
    while (k > p && (byte_at(t, k) & 0xC0) == 0x80) --k;
    const std::string_view last = t.substr(k, end - k);
    bool cut = last.size() == 1 && kTrailing.find(last[0]) != std::string_view::npos;
    for (std::string_view w : kWideTrailing) cut = cut || last == w;
    if (last == ")") {
      const std::string_view link = t.substr(p, end - p);
      size_t open = 0, close = 0;
      for (char c : link) {
        open += c == '(';
        close += c == ')';
      }
      cut = close > open;
    }
    if (!cut) break;
    end = k;
  }
  return end;
}

inline bool ends_link(std::string_view t, size_t i) {
  const unsigned char b = byte_at(t, i);
  if (b < 0x80) return b <= ' ' || b == 0x7F;
  return has(cp_at(t, i), kWhite);
}

// The end of the link that starts at t[p], or 0.
size_t link_end(std::string_view t, size_t p) {
  if (p > 0 && ascii_alnum(t[p - 1])) return 0;
  size_t host = 0;
  if (starts_lower(t, p, "https://")) {
    host = p + 8;
  } else if (starts_lower(t, p, "http://")) {
    host = p + 7;
  } else if (starts_lower(t, p, "www.")) {
    host = p;
  } else {
    return 0;
  }
  const size_t named = host == p ? p + 4 : host;  // the first character that names the host
  const size_t n = t.size();
  size_t end = host_end(t, host);
  if (end <= named || t[named] == '.' || t[named] == '-' || t[named] == '_') return 0;
  const bool tco = end - host == 4 && starts_lower(t, host, "t.co");
  if (end + 1 < n && t[end] == ':' && ascii::is_digit(t[end + 1])) {
    ++end;
    while (end < n && ascii::is_digit(t[end])) ++end;
  }
  if (end < n && tco && t[end] == '/') {
    ++end;
    while (end < n && ascii_alnum(t[end])) ++end;
    return end;
  }
  if (end < n && (t[end] == '/' || t[end] == '?' || t[end] == '#')) {
    while (end < n && !ends_link(t, end)) {
      ++end;
      while (end < n && (byte_at(t, end) & 0xC0) == 0x80) ++end;
    }
  }
  return trim_link(t, p, named, end);
}

// Where the scan of a post starts: after the RT of "RT @name:" at its
// start, otherwise at 0.
size_t after_rt_word(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (!starts_lower(t, i, "rt")) return 0;
  size_t j = i + 2;
  if (j >= t.size() || (t[j] != ' ' && t[j] != '\t')) return 0;
  while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
  const size_t sign = sign_length(t, j, '@', kWideAt);
  if (sign == 0) return 0;
  const size_t end = mention_end(t, j, sign);
  return end > 0 && end < t.size() && t[end] == ':' ? i + 2 : 0;
}

// ------------------------------------------------------------------ words

// The word-break classes of ASCII, as the rules use them.
enum AsciiBreak : unsigned char { kOther, kAlpha, kNumeric, kUnderscore, kMidBoth, kMidNum };

constexpr std::array<unsigned char, 128> make_ascii_breaks() {
  std::array<unsigned char, 128> a{};
  for (int c = 'A'; c <= 'Z'; ++c) a[c] = a[c + 32] = kAlpha;
  for (int c = '0'; c <= '9'; ++c) a[c] = kNumeric;
  a['_'] = kUnderscore;
  a['.'] = a['\''] = kMidBoth;  // between letters and between digits
  a[','] = a[';'] = kMidNum;    // between digits only
  return a;
}
constexpr std::array<unsigned char, 128> kAsciiBreaks = make_ascii_breaks();

// The word-break rules on ASCII text: letters, digits and _ hold
// together, . and ' join letters to letters and digits to digits, , and ;
// digits to digits; a lone _ is no word.
template <class OnSpan>
void ascii_words(std::string_view s, size_t base, OnSpan&& on_span) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char first = kAsciiBreaks[byte_at(s, i)];
    if (first == kOther || first >= kMidBoth) {
      ++i;
      continue;
    }
    const size_t start = i++;
    unsigned char last = first;
    while (i < n) {
      const unsigned char c = kAsciiBreaks[byte_at(s, i)];
      if (c >= kAlpha && c <= kUnderscore) {
        last = c;
        ++i;
        continue;
      }
      if (c < kMidBoth || i + 1 >= n) break;
      const unsigned char next = kAsciiBreaks[byte_at(s, i + 1)];
      const bool joins = (last == kAlpha && c == kMidBoth && next == kAlpha) ||
                         (last == kNumeric && next == kNumeric);
      if (!joins) break;
      i += 2;
    }
    if (i - start > 1 || s[start] != '_') on_span(base + start, i - start);
  }
}

// The bytes of a span before its first letter, digit, mark or connector:
// a joiner before a pictograph that the word-break rules hold to a letter
// (U+200D and U+1F171 before a D) takes the character before the joiner
// into the span, a blank, a control or a sign among them.
size_t lead_length(std::string_view w) {
  size_t skip = 0;
  while (skip < w.size()) {
    const unsigned char b = byte_at(w, skip);
    if (b < 0x80) {
      if (ascii_alnum(static_cast<char>(b)) || b == '_') break;
      ++skip;
      continue;
    }
    size_t k = skip;
    const UChar32 c = next_cp(w, k);
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK | U_GC_PC_MASK)) != 0) break;
    skip = k;
  }
  return skip;
}

// The spans that ICU's iterator marks as words, numbers, letters, kana or
// ideographs, each from its first letter, digit, mark or connector.  ICU's root rules glue @ to letters (for e-mail
// addresses); here it separates, as the other symbols do, so it is read
// as # is.
template <class OnSpan>
void icu_words(std::string_view s, size_t base, std::string& scratch, OnSpan&& on_span) {
  std::string_view text = s;
  if (s.find('@') != std::string_view::npos) {
    scratch.assign(s);
    for (char& c : scratch) {
      if (c == '@') c = '#';
    }
    text = scratch;
  }
  for_each_break(text, [&](size_t from, size_t to, int32_t status) {
    if (status < UBRK_WORD_NUMBER || status >= UBRK_WORD_IDEO_LIMIT) return;
    from += lead_length(text.substr(from, to - from));
    if (from < to) on_span(base + from, to - from);
  });
}

// The word-break rules over text: split at ASCII blanks, runs of
// ASCII-only pieces by the ASCII rules, runs of the others by ICU.  A
// blank ends a word on both sides; only a joiner right after it, which the
// rules hold to a following pictograph, takes the blank into a span, and
// the span's lead (lead_length) goes again.
template <class OnSpan>
void plain_words(std::string_view text, bool icu_only, std::string& scratch, OnSpan&& on_span) {
  if (icu_only || text.empty()) {
    if (!text.empty()) icu_words(text, 0, scratch, on_span);
    return;
  }
  const size_t n = text.size();
  size_t group = 0;  // start of the run of pieces of one kind
  bool group_ascii = true;
  size_t p = 0;
  while (p < n) {
    size_t q = p;
    bool ascii = true;
    while (q < n && text[q] != ' ') {
      if (byte_at(text, q) >= 0x80) ascii = false;
      ++q;
    }
    if (ascii != group_ascii && p > group) {
      const std::string_view run = text.substr(group, p - group);
      group_ascii ? ascii_words(run, group, on_span) : icu_words(run, group, scratch, on_span);
      group = p;
    }
    group_ascii = ascii;
    while (q < n && text[q] == ' ') ++q;
    p = q;
  }
  const std::string_view run = text.substr(group);
  group_ascii ? ascii_words(run, group, on_span) : icu_words(run, group, scratch, on_span);
}

// ------------------------------------------------------------------- post


void append_cased(std::string_view s, LetterCase letter_case, std::string& out) {
  if (letter_case == LetterCase::Keep) {
    out.append(s);
    return;
  }
  if (!is_ascii(s)) {
    letter_case == LetterCase::Upper ? append_upper(s, out) : append_lower(s, out);
    return;
  }
  const size_t at = out.size();
  out.append(s);
  char* d = out.data();
  for (size_t i = at; i < out.size(); ++i) {
    d[i] = letter_case == LetterCase::Upper ? ascii::to_upper(d[i]) : ascii::to_lower(d[i]);
  }
}

enum class Entity { None, Emoji, Hashtag, Mention, Cashtag, Link };

// What an ASCII byte may start.
enum AsciiStart : unsigned char { kNothing, kKeycapStart, kHashStart, kAtStart, kDollarStart, kLinkStart };

constexpr std::array<unsigned char, 128> make_ascii_starts() {
  std::array<unsigned char, 128> a{};
  for (int c = '0'; c <= '9'; ++c) a[c] = kKeycapStart;
  a['*'] = kKeycapStart;
  a['#'] = kHashStart;
  a['@'] = kAtStart;
  a['$'] = kDollarStart;
  a['h'] = a['H'] = a['w'] = a['W'] = kLinkStart;
  return a;
}
constexpr std::array<unsigned char, 128> kAsciiStarts = make_ascii_starts();

// One post's scan: the entities from left to right, the words between.
class PostScan {
 public:
  PostScan(std::string_view text, const TweetOptions& options, LineWords& out)
      : t_(text), options_(options), out_(out) {}

  void run() {
    const size_t n = t_.size();
    size_t i = options_.keep_rt_word ? 0 : after_rt_word(t_);
    size_t rest = i;  // start of the text not yet split into words
    while (i < n) {
      Entity kind = Entity::None;
      size_t sign = 0;
      const size_t end = entity_at(i, kind, sign);
      if (end == 0) {
        ++i;
        while (i < n && (byte_at(t_, i) & 0xC0) == 0x80) ++i;
        continue;
      }
      words(rest, i);
      add_entity(kind, i, sign, end);
      i = rest = end;
    }
    words(rest, n);
    out_.links.resize(utf8_cut(out_.links, kWordWidth));
  }

 private:
  // The end of the entity at t_[i] (its kind, and the length of its
  // sign), or 0.
  size_t entity_at(size_t i, Entity& kind, size_t& sign) {
    const unsigned char b = byte_at(t_, i);
    size_t end = 0;
    if (b < 0x80) {
      const unsigned char start = kAsciiStarts[b];
      if (start == kNothing) return 0;
      if (start == kKeycapStart || start == kHashStart) {
        kind = Entity::Emoji;
        end = emoji_length(t_, i);
        if (end > 0) return i + end;
      }
      sign = 1;
      switch (start) {
        case kHashStart: kind = Entity::Hashtag; return hashtag_end(t_, i, 1);
        case kAtStart: kind = Entity::Mention; return mention_end(t_, i, 1, options_.handles);
        case kDollarStart: kind = Entity::Cashtag; return cashtag_end(t_, i);
        case kLinkStart: kind = Entity::Link; return link_end(t_, i);
        default: return 0;
      }
    }
    const UChar32 c = cp_at(t_, i);
    sign = 3;
    if (c == kWideHash) {
      kind = Entity::Hashtag;
      return hashtag_end(t_, i, 3);
    }
    if (c == kWideAt) {
      kind = Entity::Mention;
      return mention_end(t_, i, 3, options_.handles);
    }
    if (!has(c, kEmoji | kRegional)) return 0;
    kind = Entity::Emoji;
    end = emoji_length(t_, i);
    return end > 0 ? i + end : 0;
  }

  void add_entity(Entity kind, size_t i, size_t sign, size_t end) {
    const std::string_view all = t_.substr(i, end - i);
    const std::string_view body = all.substr(sign);
    switch (kind) {
      case Entity::Hashtag: add("#", body, false); break;
      case Entity::Mention: add("@", body, false); break;
      case Entity::Cashtag: add("$", body, false); break;
      case Entity::Link:
        if (!out_.links.empty()) out_.links += " + ";
        out_.links.append(all);
        add_as_is(all, true);
        break;
      default: add_as_is(all, false); break;
    }
  }

  void words(size_t from, size_t to) {
    if (from >= to) return;
    plain_words(t_.substr(from, to - from), false, out_.filtered, [&](size_t at, size_t length) {
      std::string_view w = t_.substr(from + at, length);
      // Only a link starts with www.: a word that does (what follows the
      // dot names no host, a joiner say) is split after the www.
      while (starts_lower(w, 0, "www.")) {
        add("", w.substr(0, 3), false);
        w.remove_prefix(4);
      }
      if (!w.empty()) add("", w, false);
    });
  }

  void add(std::string_view sign, std::string_view body, bool link) {
    const size_t from = out_.chars.size();
    out_.chars.append(sign);
    append_cased(body, options_.letter_case, out_.chars);
    keep(from, link);
  }

  void add_as_is(std::string_view w, bool link) {
    const size_t from = out_.chars.size();
    out_.chars.append(w);
    keep(from, link);
  }

  // The word appended to chars at from, cut to the word width.
  void keep(size_t from, bool link) {
    const size_t length = field_cut(std::string_view(out_.chars).substr(from), kWordWidth, true);
    out_.chars.resize(from + length);
    if (length == 0) return;
    out_.words.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(length), link});
  }

  std::string_view t_;
  const TweetOptions& options_;
  LineWords& out_;
};

}  // namespace

bool tweet_rules_available() { return true; }

void extract_tweet(std::string_view line, const TweetOptions& options, LineWords& out) {
  out.links.clear();
  out.chars.clear();
  out.words.clear();
  out.invalid_bytes = 0;
  std::string_view text = line;
  if (!is_ascii(text) && !utf8_valid(text)) {
    out.text.assign(text);
    out.invalid_bytes = utf8_drop_invalid(out.text);
    text = out.text;
  }
  if (may_hold_char_refs(text)) {
    decode_char_refs(text, out.filtered);
    out.text.swap(out.filtered);
    text = out.text;
  }
  if (!is_ascii(text)) text = nfc_of(text, out.upper);
  PostScan(text, options, out).run();
}

bool tweet_number_word(std::string_view w) {
  if (w.empty() || is_emoji_word(w)) return false;
  size_t i = 0;
  if (u_getIntPropertyValue(next_cp(w, i), UCHAR_WORD_BREAK) != U_WB_NUMERIC) return false;
  while (i < w.size()) {
    switch (u_getIntPropertyValue(next_cp(w, i), UCHAR_WORD_BREAK)) {
      case U_WB_NUMERIC: case U_WB_MIDNUM: case U_WB_MIDNUMLET: case U_WB_SINGLE_QUOTE:
      case U_WB_EXTENDNUMLET: case U_WB_EXTEND: case U_WB_FORMAT: case U_WB_ZWJ:
        continue;
      default:
        return false;
    }
  }
  return true;
}

std::string tweet_stop_word(std::string_view line, const TweetOptions& options) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  std::string valid(line), normal, out;
  utf8_drop_invalid(valid);
  append_cased(nfc_of(valid, normal), options.letter_case, out);
  return out;
}

void for_each_plain_word(std::string_view text, bool icu_only,
                         const std::function<void(size_t, size_t)>& on_span) {
  std::string scratch;
  plain_words(text, icu_only, scratch, on_span);
}

}  // namespace zb

#else  // a build without ICU

#include <stdexcept>

namespace zb {

namespace {
[[noreturn]] void missing() { throw std::logic_error("the tweet rules need a build with ICU"); }
}  // namespace

bool tweet_rules_available() { return false; }
void extract_tweet(std::string_view, const TweetOptions&, LineWords&) { missing(); }
bool tweet_number_word(std::string_view) { missing(); }
std::string tweet_stop_word(std::string_view, const TweetOptions&) { missing(); }
void for_each_plain_word(std::string_view, bool, const std::function<void(size_t, size_t)>&) {
  missing();
}

}  // namespace zb

#endif
