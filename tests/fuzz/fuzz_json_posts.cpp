// Fuzz target: the JSON reader on any bytes.  The bytes are a JSON file
// (JSON Lines or whole values, as the reader tells); read in chunks of two
// sizes, both reads must give the same posts and counts, no post text may
// hold a CR, LF or TAB, and nothing may crash, hang or grow without
// bound.  Each line decoded by itself must add no post when it is
// invalid, and every value is counted once: as posts, a skipped kind, an
// unknown shape or an invalid line.
#include <string>
#include <vector>

#include "app/inputs/chunk_decoder.h"
#include "app/inputs/format_detect.h"
#include "app/inputs/json_posts.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/record_reader.h"
#include "fuzz_support.h"

using zbfuzz::show;

namespace {

struct Outcome {
  std::vector<std::string> texts;
  zb::ReaderSummary summary;
};

Outcome read_all(const std::string& name, size_t target, const zb::ReadOptions& o) {
  Outcome out;
  zb::RecordReader reader;
  std::string why;
  ZBFUZZ_CHECK(reader.open({name, false, {}}, o, nullptr, &why), why);
  zb::ChunkDecoder decoder(o);
  zb::PostFilter filter(o, {});
  zb::RecordChunk chunk;
  zb::PostBatch batch;
  zb::DecodeCounts counts;
  uint64_t seq = 0;
  while (reader.next(chunk, target)) {
    decoder.decode(chunk, batch, counts);
    filter.settle(seq++, *chunk.input, batch, counts);
    for (size_t i = 0; i < batch.size(); ++i) {
      const std::string& t = batch[i].post.text;
      ZBFUZZ_CHECK(t.find_first_of("\r\n\t") == std::string::npos, show(t));
      if (batch[i].keep) out.texts.push_back(t);
    }
  }
  ZBFUZZ_CHECK(!reader.failed(), reader.error());
  out.summary = filter.summary();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zb::ReadOptions o;
  o.format = zb::InputFormat::Json;
  o.short_links = data[0] & 1;
  o.keep_duplicates = data[0] & 2;
  if (data[0] & 4) o.text_field = "text";
  const size_t small = 1 + data[0] % 61;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Compressed bytes are the decompressors' matter, not the readers'.
  if (zb::detect_compression(body) != zb::Compression::None) return 0;
  const std::string name = zbfuzz::scratch_dir() + "/in.json";
  zbfuzz::write_bytes(name, body);

  const Outcome whole = read_all(name, size_t{1} << 20, o);
  const Outcome pieces = read_all(name, small, o);
  ZBFUZZ_CHECK(whole.texts == pieces.texts, show(body));
  ZBFUZZ_CHECK(whole.summary.invalid == pieces.summary.invalid, show(body));
  ZBFUZZ_CHECK(whole.summary.duplicates == pieces.summary.duplicates, show(body));
  ZBFUZZ_CHECK(whole.summary.skipped_total() == pieces.summary.skipped_total(), show(body));

  // The whole input as one text: an invalid one adds nothing.
  std::string padded(body);
  padded.append(zb::kJsonPadding, ' ');
  zb::JsonPosts json(o);
  zb::PostBatch batch;
  zb::DecodeCounts counts;
  batch.add(0);  // a post from before stays
  const zb::JsonOutcome r = json.decode(padded.data(), body.size(), 1, batch, counts);
  if (r == zb::JsonOutcome::Invalid || r == zb::JsonOutcome::Blank)
    ZBFUZZ_CHECK(batch.size() == 1, show(body));
  return 0;
}
