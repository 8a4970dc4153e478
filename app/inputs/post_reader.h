// Every post of a run's inputs, one after the other, on one thread.
//
// PostReader opens the inputs in turn (record_reader.h), decodes their
// chunks (chunk_decoder.h) and filters them in order (post_filter.h):
// next() gives the posts kept, text lines included, until the last
// input ends.  A failure (an input that cannot be opened or read, a
// damaged archive, an invalid record under --strict) ends the posts:
// failed() is then true and error() is one line that names the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/inputs/chunk_decoder.h"
#include "app/inputs/input_list.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/read_options.h"
#include "app/inputs/record_reader.h"

namespace zb {

class PostReader {
 public:
  PostReader(const std::vector<InputFile>& inputs, const ReadOptions& options,
             PostFilter::Warn warn = {}, void (*wait_hook)() = nullptr);

  // The next post, valid until the next call; null at the end.
  const Post* next();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const ReaderSummary& summary() const { return filter_.summary(); }

 private:
  bool next_chunk();

  std::vector<InputFile> inputs_;
  const ReadOptions options_;
  void (*wait_hook_)();
  size_t next_input_ = 0;
  std::unique_ptr<RecordReader> reader_;
  ChunkDecoder decoder_;
  PostFilter filter_;
  RecordChunk chunk_;
  PostBatch batch_;
  DecodeCounts counts_;
  size_t at_ = 0;
  uint64_t seq_ = 0;
  std::string error_;
  static constexpr size_t kChunk = 1 << 20;
};

}  // namespace zb
