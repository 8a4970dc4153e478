// Posts out of JSON values: each value recognised by its shape.
//
// JsonPosts decodes one JSON text at a time (a line of JSON Lines, or one
// value of a file that holds whole values) with simdjson's On Demand
// parser, and adds the posts it holds to a batch.  The shapes it knows
// (an array of them, or any mix line by line, is read element by element):
//   - a Twitter API v1.1 tweet (id_str and user), or a search response
//     {"statuses": [...]};
//   - a Twitter API v2 page {"data": [...] or {...}, "includes": {...}},
//     the users and tweets of its includes giving authors and retweets;
//   - a v2 tweet of its own (author_id or referenced_tweets, no data),
//     as flattened files hold them, referenced tweets inline;
//   - a Bluesky Jetstream event (kind, did, commit) and Bluesky post
//     views (record and author or uri), alone, in {"posts": [...]} or in
//     {"feed": [{"post": ...}]};
//   - a Mastodon status (content and account), reblogs included.
// Deletes, likes, other records and events, error objects, user objects
// and empty pages give no post and are counted by kind.  A value of no
// known shape gives the string at the options' text_field path when one
// is named, else it is counted as unknown.  What each post's text is
// made of is written beside each shape in json_posts.cpp.
//
// The text handed in must be followed by at least kJsonPadding readable
// bytes (their content does not matter).  One JsonPosts per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/inputs/post_batch.h"
#include "app/inputs/read_options.h"

namespace zb {

inline constexpr size_t kJsonPadding = 64;

enum class JsonOutcome : uint8_t {
  Posts,    // valid; its posts (maybe none: a skipped kind) were added
  Blank,    // nothing but white space
  Invalid,  // not valid JSON: nothing was added
  Unknown,  // valid, but of no known shape (and no text_field found)
};

class JsonPosts {
 public:
  explicit JsonPosts(const ReadOptions& options);
  ~JsonPosts();
  JsonPosts(const JsonPosts&) = delete;
  JsonPosts& operator=(const JsonPosts&) = delete;

  // Decodes data[0, len); line is the number its posts carry.  Counts
  // the skipped kinds and unknown values into counts (an invalid text is
  // counted by the caller, who knows where it was).
  JsonOutcome decode(const char* data, size_t len, uint64_t line, PostBatch& out,
                     DecodeCounts& counts);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zb
