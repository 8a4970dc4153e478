// The readers of posts alone, on one thread: an input cut into chunks of
// records (RecordReader), the chunks decoded into posts (ChunkDecoder) and
// settled in order (PostFilter), each step timed by itself, best of
// REPEATS, in MB of input per second.  The chunks are held in memory
// between the steps, so the input should fit in memory a few times.
//
// Usage: json_decode_bench FILE [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/inputs/chunk_decoder.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/record_reader.h"

namespace {

constexpr size_t kChunk = 1 << 20;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool read_chunks(const char* path, std::vector<zb::RecordChunk>* chunks) {
  zb::RecordReader reader;
  zb::InputFile file;
  file.path = path;
  std::string why;
  if (!reader.open(file, zb::ReadOptions{}, nullptr, &why)) {
    std::fprintf(stderr, "%s: %s\n", path, why.c_str());
    return false;
  }
  chunks->clear();
  for (;;) {
    zb::RecordChunk c;
    if (!reader.next(c, kChunk)) break;
    chunks->push_back(std::move(c));
  }
  if (reader.failed()) std::fprintf(stderr, "%s: %s\n", path, reader.error().c_str());
  return !reader.failed();
}

void report(const char* step, double best, double mb, const std::string& extra = "") {
  std::printf("%-8s %8.3f s  %8.1f MB/s%s\n", step, best, mb / best, extra.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: json_decode_bench FILE [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<zb::RecordChunk> chunks;
  double read_best = 1e9;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!read_chunks(argv[1], &chunks)) return 1;
    read_best = std::min(read_best, seconds_since(t0));
  }
  double bytes = 0;
  for (const zb::RecordChunk& c : chunks) bytes += static_cast<double>(c.size);
  const double mb = bytes / 1e6;
  report("read", read_best, mb, "  " + std::to_string(chunks.size()) + " chunks");

  // As the lean run without the analyses reads them, and with the posts'
  // times, languages and authors.
  zb::ReadOptions options;
  options.post_fields = false;
  zb::ReadOptions with_fields;
  zb::ChunkDecoder decoder(options), fields_decoder(with_fields);
  std::vector<zb::PostBatch> batches(chunks.size());
  std::vector<zb::DecodeCounts> counts(chunks.size());
  double decode_best = 1e9, fields_best = 1e9, settle_best = 1e9;
  uint64_t posts = 0;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < chunks.size(); ++i)
      fields_decoder.decode(chunks[i], batches[i], counts[i]);
    fields_best = std::min(fields_best, seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < chunks.size(); ++i) decoder.decode(chunks[i], batches[i], counts[i]);
    decode_best = std::min(decode_best, seconds_since(t0));
    zb::PostFilter filter(options, {});
    t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < chunks.size(); ++i)
      filter.settle(i, *chunks[i].input, batches[i], counts[i]);
    settle_best = std::min(settle_best, seconds_since(t0));
    posts = filter.summary().posts;
  }
  report("decode", decode_best, mb, "  " + std::to_string(posts) + " posts");
  report("+fields", fields_best, mb, "  time, language and author read too");
  report("settle", settle_best, mb);
  return 0;
}
