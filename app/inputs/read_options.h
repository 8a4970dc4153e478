// What the readers are asked to do with the inputs, and what they report.
//
// ReadOptions come from the command line; the defaults read every format
// by its content, expand short links, drop duplicate posts, keep
// retweets and skip invalid JSON with a warning.  ReaderSummary is
// filled as posts are read: every value or record the readers met lands
// in exactly one of its counts (a post handed on, a kind skipped, a
// duplicate, a retweet left out, an invalid line, a value of unknown
// shape).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zb {

enum class InputFormat : uint8_t { Auto, Text, Json, Csv };
enum class RetweetFilter : uint8_t { Keep, Drop, Only };

struct ReadOptions {
  InputFormat format = InputFormat::Auto;
  bool short_links = false;      // keep t.co links and Bluesky link texts as written
  bool keep_duplicates = false;  // count a post again when its id was seen before
  RetweetFilter retweets = RetweetFilter::Keep;
  bool strict = false;      // an invalid JSON line or CSV record stops the run
  bool recursive = false;   // a folder's sub-folders too
  std::string text_field;   // "a.b.c": the text of a JSON value of unknown shape
  std::string text_column;  // CSV: the column of the text (default: by name)
  std::string date_column;
  std::string lang_column;
  std::string author_column;
  size_t long_post_bytes = 0;  // a post longer than this is counted as cut (0: none)
  // The time, language and author of each JSON post are read; a run that
  // takes none of them (no analyses) leaves them empty, which saves the
  // reading of every post's time.
  bool post_fields = true;
};

// What a value that is no post was.
enum class SkipKind : uint8_t {
  Delete,    // a deletion notice (Twitter delete, Bluesky delete)
  Like,      // a like or favourite
  Repost,    // a Bluesky repost record (the reposted post is elsewhere)
  Record,    // another Bluesky record (follow, block, profile, ...)
  Identity,  // a Bluesky identity event
  Account,   // a Bluesky account event
  Event,     // another stream notice (limit, withheld, edits, ...)
  Error,     // an error object without data
  User,      // a user or account object, a users list
  Empty,     // a page or list without posts
};
inline constexpr size_t kSkipKinds = 10;
// "delete" / "deletes", "like" / "likes", ...: as the summary shows n of them.
const char* skip_kind_name(SkipKind k, uint64_t n);

struct ReaderSummary {
  uint64_t posts = 0;              // posts handed on to the counting
  uint64_t duplicates = 0;         // posts whose id was seen before
  uint64_t retweets_left_out = 0;  // posts left out by --retweets drop / only
  uint64_t invalid = 0;            // invalid JSON lines, cut CSV records
  uint64_t unknown = 0;            // JSON values of no known shape
  uint64_t long_posts = 0;         // posts longer than long_post_bytes
  std::array<uint64_t, kSkipKinds> skipped{};
  std::vector<std::string> inputs;  // every file read, in order, as named

  uint64_t skipped_total() const {
    uint64_t n = 0;
    for (uint64_t s : skipped) n += s;
    return n;
  }
};

}  // namespace zb
