// Decoding chunks of records.
#include "app/inputs/chunk_decoder.h"

#include <cstring>

#include "app/inputs/csv_posts.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/post_text.h"

namespace zb {

// Routes a chunk by its format and by whether it carries spans: spans are decoded record by
// record, and other chunks are cut at line feeds here. decode() clears both outputs, has
// decode_records() fill them, then hashes the ids over the finished batch. JSON from spans and
// from lines meets in decode_json_line(), which turns the parser's outcome into counts and notes.
void ChunkDecoder::decode_json_line(const char* p, size_t len, uint64_t line, PostBatch& posts,
                                    DecodeCounts& counts) {
  switch (json_.decode(p, len, line, posts, counts)) {
    case JsonOutcome::Invalid:
      ++counts.invalid;
      counts.note(line, Problem::InvalidJson);
      break;
    // Unlike an invalid text, this outcome is noted without raising the invalid count here.
    case JsonOutcome::Unknown:
      counts.note(line, options_.text_field.empty() ? Problem::UnknownShape : Problem::NoTextField);
      break;
    case JsonOutcome::Posts:
    case JsonOutcome::Blank: break;
  }
}

void ChunkDecoder::decode(const RecordChunk& chunk, PostBatch& posts, DecodeCounts& counts) {
  posts.clear();
  counts.clear();
  decode_records(chunk, posts, counts);
  hash_ids(posts);
}

void ChunkDecoder::decode_records(const RecordChunk& chunk, PostBatch& posts,
                                  DecodeCounts& counts) {
  const InputInfo& info = *chunk.input;
  const char* const base = chunk.bytes.data();
  if (info.format == ContentFormat::Csv || info.format == ContentFormat::Tsv) {
    for (const RecordSpan& r : chunk.spans) {
      if (r.cut) {
        ++counts.invalid;
        counts.note(r.line, Problem::CutCsv);
        continue;
      }
      size_t n = 0;
      // fields_ may be longer than this record has fields, so only its first n entries count.
      split_csv_record(std::string_view(base + r.offset, r.length), info.separator, fields_, &n);
      csv_post(fields_, n, info.columns, posts.add(r.line));
    }
    return;
  }
  if (!chunk.spans.empty()) {  // whole JSON values
    for (const RecordSpan& r : chunk.spans) {
      if (r.junk || r.cut) {
        ++counts.invalid;
        counts.note(r.line, Problem::InvalidJson);
        continue;
      }
      decode_json_line(base + r.offset, r.length, r.line, posts, counts);
    }
    return;
  }
  const bool json = info.format == ContentFormat::Json;
  uint64_t line = chunk.first_line;
  size_t at = 0;
  while (at < chunk.size) {
    const void* hit = std::memchr(base + at, '\n', chunk.size - at);
    // Without a line feed the rest of the chunk is the last line. For a, CR, LF, b the first pass
    // has lf 2 and len cut from 2 to 1, the second lf 4 and len 1; at becomes 5 and the loop ends.
    const size_t lf = hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : chunk.size;
    size_t len = lf - at;
    if (len > 0 && base[at + len - 1] == '\r') --len;
    if (json) {
      decode_json_line(base + at, len, line, posts, counts);
    } else {
      Post& p = posts.add(line);
      p.text.assign(base + at, len);
      flatten_breaks(p.text);
    }
    at = lf + 1;
    ++line;
  }
}

}  // namespace zb
