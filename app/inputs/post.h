// One post as the readers hand it on: its text and what is known of it.
//
// A Post is one record of the corpus: its text is what the counting
// reads as one line (no CR, LF or TAB left in it: each became a space),
// with the platform's escapes decoded and, unless asked otherwise, its
// short links replaced by the addresses they stand for.  The metadata is
// what the source gave, or empty: text input has none, and a field that
// was missing or could not be read stays empty (time absent).  A Post
// owns its strings; a reader reuses one Post's buffers from post to post.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zb {

// Where a post came from (the shape it was recognised by).
enum class PostSource : uint8_t {
  Text,       // a line of a text file
  Csv,        // a row of a CSV or TSV file
  TwitterV1,  // a Twitter API v1.1 tweet
  TwitterV2,  // a Twitter API v2 tweet (a page's data, or flattened)
  Bluesky,    // a Bluesky post (Jetstream event or API post view)
  Mastodon,   // a Mastodon status
  Field,      // a value of another shape, read through --text-field
};

struct Post {
  std::string text;
  std::optional<int64_t> time;  // seconds since 1970-01-01 00:00 UTC
  std::string lang;             // the language code as given ("en", "pt-BR")
  std::string author;           // screen name, username, handle, acct or DID
  std::string id;               // the platform's id of the post
  bool is_retweet = false;      // a retweet, repost or reblog of another post
  PostSource source = PostSource::Text;

  void clear() {
    text.clear();
    time.reset();
    lang.clear();
    author.clear();
    id.clear();
    is_retweet = false;
    source = PostSource::Text;
  }
};

}  // namespace zb
