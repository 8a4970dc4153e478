// Plain post texts and times.
#include "app/inputs/post_text.h"

#include <algorithm>
#include <cstring>

#include "runtime/ascii.h"
#include "runtime/utf8.h"

namespace zb {

namespace {

// The named references Mastodon's HTML holds, and a few common others.
struct NamedRef {
  // The name between '&' and ';', compared case for case.
  std::string_view name;
  uint32_t cp;
};
constexpr NamedRef kNamed[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},     {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB},
    {"raquo", 0xBB},   {"copy", 0xA9},     {"reg", 0xAE},     {"shy", 0xAD},     {"zwj", 0x200D},
    {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D}};

// The reference at s (which starts with '&'): its length and code point,
// or 0 when it is none.
size_t html_reference(std::string_view s, uint32_t* cp) {
  const size_t semi = s.find(';', 1);
  // At most 11 characters may stand between '&' and ';', so a stray '&' is not paired with a
  // distant ';'. In "&#x1F600;" the ';' is at 8, which fits.
  if (semi == std::string_view::npos || semi > 12) return 0;
  const std::string_view body = s.substr(1, semi - 1);
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    uint32_t v = 0;
    size_t i = hex ? 2 : 1;
    // "&#x;" has no digits and is no reference.
    if (i >= body.size()) return 0;
    for (; i < body.size(); ++i) {
      const char c = body[i];
      int d;
      if (ascii::is_digit(c)) d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return 0;
      v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      // Tested after each digit, so v cannot overflow 32 bits however many digits follow.
      if (v > 0x10FFFF) return 0;
    }
    // Zero and the surrogates are not characters that text can hold; U+FFFD takes their place.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
    *cp = v;
    return semi + 1;
  }
  for (const NamedRef& r : kNamed) {
    if (r.name == body) {
      *cp = r.cp;
      return semi + 1;
    }
  }
  return 0;
}

// The name of the tag that starts at s[0] == '<', lower-cased, with a
// leading '/' kept; *len the length of the whole tag up to its '>', 0
// when it never closes.
std::string tag_name(std::string_view s, size_t* len) {
  *len = 0;
  // The name ends at the first character that is no letter, so "</P>" gives "/p" and "<p class=x>"
  // gives "p".
  std::string name;
  size_t i = 1;
  if (i < s.size() && s[i] == '/') name.push_back(s[i++]);
  while (i < s.size() && ascii::is_letter(s[i]) && name.size() < 16)
    name.push_back(ascii::to_lower(s[i++]));
  // Holds the open quote character, so that a '>' inside a quoted attribute value does not end the
  // tag.
  char quote = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      *len = i + 1;
      return name;
    }
  }
  return name;
}

}  // namespace

// Makes one pass over the source and does not look at its own output again: "&amp;lt;" becomes
// "&lt;", not "<", and an expanded address is copied without decoding.
void append_twitter_text(std::string& out, std::string_view text,
                         const std::vector<LinkEntity>& links, bool expand) {
  out.reserve(out.size() + text.size());
  // The next '&' and the next link, each found by a search of its own;
  // the bytes between are copied whole.
  const size_t npos = std::string_view::npos;
  size_t amp = text.find('&');
  size_t link_at = npos;
  const LinkEntity* link = nullptr;
  // Finds the first link at or after from. npos is the largest size_t, so "none" compares as later
  // than any real place, here and in the loop below.
  auto next_link = [&](size_t from) {
    link_at = npos;
    link = nullptr;
    if (!expand) return;
    for (const LinkEntity& l : links) {
      // An empty url would match everywhere and replace nothing, and the loop would stand still.
      if (l.url.empty()) continue;
      const size_t at = text.find(l.url, from);
      // The earliest; at one place the longest url.
      if (at < link_at || (at == link_at && at != npos && l.url.size() > link->url.size())) {
        link_at = at;
        link = &l;
      }
    }
  };
  next_link(0);
  size_t i = 0;
  while (amp != npos || link_at != npos) {
    if (amp < link_at) {
      out.append(text.data() + i, amp - i);
      const std::string_view rest = text.substr(amp);
      char plain = 0;
      size_t n = 0;
      // For "a &lt; b" amp is 2: "a " has been copied, '<' is added and i moves to 6.
      if (rest.substr(0, 5) == "&amp;") plain = '&', n = 5;
      else if (rest.substr(0, 4) == "&lt;") plain = '<', n = 4;
      else if (rest.substr(0, 4) == "&gt;") plain = '>', n = 4;
      if (n > 0) {
        out.push_back(plain);
        i = amp + n;
      } else {
        out.push_back('&');
        i = amp + 1;
      }
      amp = text.find('&', i);
      // A link that began inside the bytes just consumed is out of date, so the search starts
      // again from i.
      if (link_at < i) next_link(i);
    } else {
      out.append(text.data() + i, link_at - i);
      out.append(link->expanded);
      i = link_at + link->url.size();
      // An '&' inside the replaced url went with it, so the next one is looked for behind the
      // link.
      if (amp < i) amp = text.find('&', i);
      next_link(i);
    }
  }
  out.append(text.data() + i, text.size() - i);
}

void append_facet_text(std::string& out, std::string_view text, std::vector<LinkFacet>& facets,
                       bool expand) {
  if (!expand || facets.empty()) {
    out.append(text);
    return;
  }
  // Sorts the caller's vector in place; the single pass below needs the facets by rising start.
  std::sort(facets.begin(), facets.end(),
            [](const LinkFacet& a, const LinkFacet& b) { return a.start < b.start; });
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t at = 0;
  for (const LinkFacet& f : facets) {
    // at is the end of the last range replaced and at least 0, so the first test refuses negative
    // starts as well as overlaps. After [4, 9), a facet [7, 12) is skipped because 7 < 9.
    if (f.start < at || f.end <= f.start || f.end > size || f.uri.empty()) continue;
    out.append(text.data() + at, static_cast<size_t>(f.start - at));
    out.append(f.uri);
    at = f.end;
  }
  out.append(text.data() + at, static_cast<size_t>(size - at));
}

void append_html_text(std::string& out, std::string_view html) {
  out.reserve(out.size() + html.size());
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      size_t len = 0;
      const std::string name = tag_name(html.substr(i), &len);
      if (len == 0) {  // no end: the rest is text
        out.append(html.substr(i));
        return;
      }
      // Other tags vanish without a space, so a word with a tag inside it stays whole;
      // "<p>a</p><p>b</p>" gives " a  b ".
      if (name == "br" || name == "p" || name == "/p") out.push_back(' ');
      i += len;
      continue;
    }
    if (c == '&') {
      uint32_t cp = 0;
      if (const size_t n = html_reference(html.substr(i), &cp); n > 0) {
        utf8_append(out, static_cast<char32_t>(cp));
        i += n;
        continue;
      }
    }
    // Searching from i + 1 copies at least one byte, so an '&' that is no reference comes out as
    // written and the loop moves on.
    const size_t next = html.find_first_of("<&", i + 1);
    const size_t end = next == std::string_view::npos ? html.size() : next;
    out.append(html.data() + i, end - i);
    i = end;
  }
}

void flatten_breaks(std::string& s, size_t from) {
  // Eight bytes at a time: only a word holding a byte below 0x0E is
  // looked at byte by byte.
  char* p = s.data();
  size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Subtracting 0x0E sets the top bit of a smaller byte: LF gives 0x0A - 0x0E = 0xFC, a space
    // 0x12. ~w leaves out bytes from 0x80 up, as in UTF-8 sequences. A borrow may flag a word
    // needlessly, but the exact test below decides.
    if (((w - 0x0E0E0E0E0E0E0E0Eull) & ~w & 0x8080808080808080ull) == 0) continue;
    for (size_t k = i; k < i + 8; ++k)
      if (p[k] == '\r' || p[k] == '\n' || p[k] == '\t') p[k] = ' ';
  }
  // The last bytes, fewer than eight.
  for (; i < s.size(); ++i)
    if (p[i] == '\r' || p[i] == '\n' || p[i] == '\t') p[i] = ' ';
}

int64_t utc_seconds(int64_t year, int month, int day, int hour, int minute, int second) {
  // Days from the civil date (the era-based algorithm, March-based years).
  year -= month <= 2;
  // Rounds down for negative years too, so that yoe lies in 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // March is 0 and February 11, which puts the leap day at the end of the year.
  const int64_t mp = (month + 9) % 12;
  // Days since 1 March: for 10 October mp is 7, (153 * 7 + 2) / 5 = 214, and 214 + 10 - 1 = 223.
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 lie between 1 March of year 0 and 1970-01-01.
  // For 2018-10-10: 5 * 146097 + 6797 - 719468 = 17814.
  const int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {

// n digits at s[at]; false when they are not all digits.
bool digits(std::string_view s, size_t at, size_t n, int* out) {
  // The bounds test comes first, so callers may ask for digits past the end; out is written only
  // on success.
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!ascii::is_digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Second 60 is let through for leap seconds; utc_seconds() counts it as the first second of the
// next minute. Negative values need no test, since digits() gives none.
bool valid_clock(int month, int day, int hour, int minute, int second) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 60;
}

// "+HHMM", "+HH:MM", "+HH", "Z" or nothing at s[at]: the offset in seconds.
bool zone_offset(std::string_view s, size_t at, int64_t* offset) {
  *offset = 0;
  if (at == s.size()) return true;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  if (s[at] != '+' && s[at] != '-') return false;
  int hh = 0, mm = 0;
  if (!digits(s, at + 1, 2, &hh)) return false;
  size_t i = at + 3;
  // The colon and the minutes are optional: "+05", "+0530" and "+05:30" are all read.
  if (i < s.size() && s[i] == ':') ++i;
  if (i < s.size()) {
    if (!digits(s, i, 2, &mm)) return false;
    i += 2;
  }
  // Nothing may follow the offset. "-0330" then gives -(3 * 3600 + 30 * 60) = -12600.
  if (i != s.size() || hh > 23 || mm > 59) return false;
  *offset = (s[at] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
  return true;
}

std::optional<int64_t> iso_time(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // The length is tested before s[4] and s[7] are read.
  if (!digits(s, 0, 4, &y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, &mo) ||
      s[7] != '-' || !digits(s, 8, 2, &d))
    return std::nullopt;
  size_t i = 10;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    if (!digits(s, i + 1, 2, &h) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, &mi))
      return std::nullopt;
    i += 6;
    if (i < s.size() && s[i] == ':') {
      if (!digits(s, i + 1, 2, &se)) return std::nullopt;
      i += 3;
      // The fraction is passed over, not rounded.
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        while (i < s.size() && ascii::is_digit(s[i])) ++i;
      }
    }
  }
  int64_t offset = 0;
  if (!valid_clock(mo, d, h, mi, se) || !zone_offset(s, i, &offset)) return std::nullopt;
  // The offset is how far local time is ahead of UTC, so it is taken away: 20:19:24+02:00 is
  // 18:19:24 UTC.
  return utc_seconds(y, mo, d, h, mi, se) - offset;
}

// "Wed Oct 10 20:19:24 +0000 2018".
std::optional<int64_t> twitter_time(std::string_view s) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // With the length fixed at 30, the fixed positions read below are all inside the string.
  if (s.size() != 30 || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[19] != ' ' || s[25] != ' ')
    return std::nullopt;
  const size_t m = kMonths.find(s.substr(4, 3));
  // A match must start on a month: "anF" is found at 1 and refused, "Oct" at 27 gives month 10.
  if (m == std::string_view::npos || m % 3 != 0) return std::nullopt;
  int d = 0, h = 0, mi = 0, se = 0, y = 0;
  if (!digits(s, 8, 2, &d) || !digits(s, 11, 2, &h) || s[13] != ':' || !digits(s, 14, 2, &mi) ||
      s[16] != ':' || !digits(s, 17, 2, &se) || !digits(s, 26, 4, &y))
    return std::nullopt;
  const int mo = static_cast<int>(m / 3) + 1;
  int64_t offset = 0;
  // The string is cut at 25 because zone_offset() wants the zone to end it, and here the year
  // follows.
  if (!valid_clock(mo, d, h, mi, se) || !zone_offset(s.substr(0, 25), 20, &offset))
    return std::nullopt;
  return utc_seconds(y, mo, d, h, mi, se) - offset;
}

}  // namespace

std::optional<int64_t> parse_post_time(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // An ISO time starts with the year, the Twitter form with the name of a weekday, so the first
  // character decides.
  if (ascii::is_digit(s[0])) return iso_time(s);
  return twitter_time(s);
}

}  // namespace zb
