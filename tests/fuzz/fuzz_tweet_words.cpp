// Fuzz target: the tweet rules of one post, on any bytes.  Every word is
// well-formed UTF-8 of 1 to 100 bytes without blanks or control
// characters; a word is a link exactly when it carries the link text, and
// the link text is the links joined by " + "; hashtags, mentions and
// cashtags have their shapes; the other words hold no #, @ or $ and none
// of them looks like a link; the dropped bytes are those that are not
// UTF-8; the ASCII word split gives ICU's spans; a second run over the
// same buffers gives the same words.
#include <string>
#include <vector>

#include "app/rules/tweet_words.h"
#include "app/rules/unicode_words.h"
#include "fuzz_support.h"
#include "runtime/utf8.h"

using zbfuzz::show;

namespace {

// Maps bytes onto pieces that the rules treat specially, so that signs,
// links, references, emoji sequences, dictionary text and bad bytes meet
// often.
std::string widen(std::string_view s) {
  static const char* const kPieces[] = {
      " ", "a", "Z", "1", "_", "'", ".", ",", ":", "(", ")", "/", "#", "\xEF\xBC\x83", "@",
      "\xEF\xBC\xA0", "$", "http://", "https://", "www.", "t.co/", "&amp;", "&#", ";", "RT ", "\t",
      "\xC3\xA9", "\xC3\x9F", "\xC4\xB0", "\xD8\xA7", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xEF\xB8\x8F",
      "\xE2\x83\xA3", "\xF0\x9F\x98\x82", "\xF0\x9F\x8F\xBD", "\xE2\x9C\x8C", "\xF0\x9F\x87\xAB",
      "\xE6\x9D\xB1", "\xE3\x81\x8C", "\xE0\xB8\xA0", "\xE0\xB8\xB2", "\xC2\xB7", "\xE3\x80\x9C",
      "\xCC\x81", "\xE3\x80\x80", "\xFF", "\xC3", "\xC2\xBB", "\xE2\x80\xA6", "\xD9\xA1", "x.com",
  };
  constexpr size_t kCount = sizeof kPieces / sizeof kPieces[0];
  std::string out;
  for (unsigned char c : s) out += kPieces[c % kCount];
  return out;
}

bool name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void check_word(std::string_view w, bool link) {
  ZBFUZZ_CHECK(!w.empty() && w.size() <= 100, show(w));
  ZBFUZZ_CHECK(zb::utf8_valid(w), show(w));
  for (unsigned char c : w) ZBFUZZ_CHECK(c > ' ' && c != 0x7F, show(w));
  ZBFUZZ_CHECK(link == zb::tweet_link_word(w), show(w));
  if (link || zb::is_emoji_word(w)) return;
  const std::string_view body = w.substr(1);
  switch (w[0]) {
    case '#':
      ZBFUZZ_CHECK(body.find_first_of("#@$") == std::string_view::npos, show(w));
      break;
    case '@':
      ZBFUZZ_CHECK(body.size() >= 1 && body.size() <= 20, show(w));
      for (unsigned char c : body) ZBFUZZ_CHECK(name_char(c), show(w));
      break;
    case '$':
      ZBFUZZ_CHECK(body.size() >= 1 && body.size() <= 9, show(w));
      for (unsigned char c : body) ZBFUZZ_CHECK((c >= 'A' && c <= 'Z') || c == '.' || c == '_', show(w));
      break;
    default:
      ZBFUZZ_CHECK(w.find_first_of("#@$") == std::string_view::npos, show(w));
  }
}

std::vector<std::string> words(const zb::LineWords& lw) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lw.size(); ++i) out.emplace_back(lw.word(i));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !zb::tweet_rules_available()) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const bool wide = static_cast<uint8_t>(all[0]) & 1;
  std::string_view body = all.substr(1);
  if (body.size() > 1600) body = body.substr(0, 1600);
  const std::string post = wide ? widen(body.substr(0, 400)) : std::string(body);

  zb::LineWords lw;
  zb::extract_tweet(post, {}, lw);
  std::string links;
  for (size_t i = 0; i < lw.size(); ++i) {
    check_word(lw.word(i), lw.words[i].carries_link);
    if (!lw.words[i].carries_link) continue;
    if (!links.empty()) links += " + ";
    links.append(lw.word(i));
  }
  ZBFUZZ_CHECK(lw.links.size() <= 100 && zb::utf8_valid(lw.links), show(lw.links));
  // The link words give the link text, which is cut on a character
  // boundary at 100 bytes.
  const bool whole = links.size() <= 100 ? links == lw.links : lw.links.size() > 96;
  ZBFUZZ_CHECK(whole && links.compare(0, lw.links.size(), lw.links) == 0,
               show(lw.links) + " " + show(links));

  std::string valid = post;
  ZBFUZZ_CHECK(zb::utf8_drop_invalid(valid) == lw.invalid_bytes, show(post));

  std::vector<std::pair<size_t, size_t>> fast, icu;
  zb::for_each_plain_word(valid, false, [&](size_t a, size_t n) { fast.emplace_back(a, n); });
  zb::for_each_plain_word(valid, true, [&](size_t a, size_t n) { icu.emplace_back(a, n); });
  ZBFUZZ_CHECK(fast == icu, show(valid));

  const std::vector<std::string> first = words(lw);
  zb::extract_tweet(post, {}, lw);
  ZBFUZZ_CHECK(words(lw) == first, show(post));

  const std::string stop = zb::tweet_stop_word(post.substr(0, 40), {});
  ZBFUZZ_CHECK(zb::utf8_valid(stop), show(stop));
  return 0;
}
