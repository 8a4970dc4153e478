// The posts of one chunk of records, on whichever thread holds it.
//
// ChunkDecoder turns a RecordChunk into posts in the order of its records:
// JSON texts through JsonPosts, CSV records through csv_post(), text lines
// as they are (the line end and a CR before it removed, CR and TAB as
// spaces).  Blank JSON lines give nothing.  A record that is not valid JSON,
// or a CSV record the input ended inside, gives no post: it is counted
// invalid, and the first few problems are noted with their lines.  One
// ChunkDecoder per thread; it keeps its parser and buffers between chunks.
#pragma once

#include <string>
#include <vector>

#include "app/inputs/json_posts.h"
#include "app/inputs/post_batch.h"
#include "app/inputs/read_options.h"
#include "app/inputs/record_reader.h"

namespace zb {

class ChunkDecoder {
 public:
  explicit ChunkDecoder(const ReadOptions& options) : options_(options), json_(options) {}
  // Replaces the contents of posts and counts; the posts' ids are hashed
  // for the filter (post_filter.h) here, on the decoding thread.
  void decode(const RecordChunk& chunk, PostBatch& posts, DecodeCounts& counts);

 private:
  void decode_records(const RecordChunk& chunk, PostBatch& posts, DecodeCounts& counts);
  void decode_json_line(const char* p, size_t len, uint64_t line, PostBatch& posts,
                        DecodeCounts& counts);

  const ReadOptions options_;
  JsonPosts json_;
  std::vector<std::string> fields_;
};

}  // namespace zb
