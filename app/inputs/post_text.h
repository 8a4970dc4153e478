// The text of a post as the platforms write it, made plain.
//
// Each append_ function adds the plain form of a text to out:
//  - Twitter: the escapes the API writes (&amp; &lt; &gt;) decoded once,
//    and each short link that one of the entities names as its url
//    replaced by that entity's expanded address (when expand is true);
//  - Bluesky: the bytes of each link facet's range replaced by its uri
//    (ranges outside the text, empty or overlapping an earlier one are
//    passed over); the text as it is otherwise;
//  - Mastodon: HTML with its tags removed (<br>, <p> and </p> give a
//    space), character references decoded (&#...; &#x...; and the named
//    ones Mastodon writes; an unknown one stays as written).
// flatten_breaks() then turns every CR, LF and TAB into a space, so that
// a post is one line.  parse_post_time() reads the times the platforms
// write: "Wed Oct 10 20:19:24 +0000 2018" and ISO 8601 (a date, or a date
// and time with 'T' or a space, seconds optional, a fraction, 'Z' or an
// offset, none meaning UTC); nothing for anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

struct LinkEntity {
  std::string_view url;       // as written in the text (https://t.co/...)
  std::string_view expanded;  // the address it stands for
};

struct LinkFacet {
  int64_t start = 0;  // byte offsets into the text, end not included
  int64_t end = 0;
  std::string_view uri;
};

void append_twitter_text(std::string& out, std::string_view text,
                         const std::vector<LinkEntity>& links, bool expand);
void append_facet_text(std::string& out, std::string_view text, std::vector<LinkFacet>& facets,
                       bool expand);
void append_html_text(std::string& out, std::string_view html);
void flatten_breaks(std::string& s, size_t from = 0);

std::optional<int64_t> parse_post_time(std::string_view s);
// Seconds since 1970 of a UTC calendar time (proleptic Gregorian).
int64_t utc_seconds(int64_t year, int month, int day, int hour, int minute, int second);

}  // namespace zb
