// One input cut into pieces of whole records, for decoders on any thread.
//
// RecordReader opens an input (input_list.h), tells its compression and
// format (format_detect.h) and hands out RecordChunks of about a target
// size that hold whole records only:
//   - text and JSON Lines: whole lines (a line that ends the input
//     without an LF included);
//   - JSON that is not one value a line (the first value does not end
//     on its first line, or the content starts with '['): whole values,
//     found by JsonFrames, each with its span and first line;
//   - CSV and TSV: whole records after the header, each with its span;
//     the header is read by open(), which picks the columns.
// A record the input ends inside (an unclosed quote, a value cut off)
// comes last with its cut flag.  chunk.bytes holds the records (size
// bytes) followed by kJsonPadding blanks, as the JSON parser needs, and
// may go on past them: a buffer keeps its room from chunk to chunk, and
// the reader takes over the one a chunk brings.  The InputInfo a
// chunk points to lives as long as any chunk that holds it.  Failures (a
// read error, damaged compressed data, a CSV file without a text column)
// end the chunks: failed() and error(), one line without the file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/inputs/byte_source.h"
#include "app/inputs/csv_posts.h"
#include "app/inputs/format_detect.h"
#include "app/inputs/input_list.h"
#include "app/inputs/json_frames.h"
#include "app/inputs/read_options.h"

namespace zb {

struct InputInfo {
  std::string name;  // as the messages show it
  ContentFormat format = ContentFormat::Text;
  Compression compression = Compression::None;
  bool json_lines = true;  // JSON: one value a line; else whole values
  char separator = ',';    // CSV ',' and TSV '\t'
  CsvColumns columns;
};

struct RecordSpan {
  size_t offset = 0, length = 0;
  uint64_t line = 1;
  bool cut = false;   // the input ended inside it
  bool junk = false;  // JSON: no value at all (stray bytes)
};

struct RecordChunk {
  std::shared_ptr<const InputInfo> input;
  uint64_t seq = 0;               // its place among all chunks of the run (set by the caller)
  uint64_t first_line = 1;        // the line its first byte is on
  std::string bytes;              // the records, the padding, maybe room after it
  size_t size = 0;                // bytes of records
  std::vector<RecordSpan> spans;  // whole values and CSV: each record; lines: empty
};

class RecordReader {
 public:
  // wait_hook: see ByteSource.  False, with one line in *why, when the
  // input cannot be opened, its compression or format cannot be read by
  // this build, or it is CSV without the columns asked for.
  bool open(const InputFile& file, const ReadOptions& options, void (*wait_hook)(),
            std::string* why);
  const std::shared_ptr<const InputInfo>& info() const { return info_; }
  // The decompressed bytes, for a caller that reads a text input itself
  // (instead of next()); the bytes looked at by open() come first.
  ByteSource& source() { return source_; }

  // The next chunk, of about target bytes (more when one record is
  // longer); false at the end of the input or after a failure.
  bool next(RecordChunk& chunk, size_t target);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t file_bytes_read() const { return source_.file_bytes_read(); }
  uint64_t file_size() const { return source_.file_size(); }

 private:
  bool fill(size_t want);
  bool next_lines(RecordChunk& chunk, size_t target);
  bool next_frames(RecordChunk& chunk, size_t target);
  bool next_csv(RecordChunk& chunk, size_t target);
  bool read_csv_header(const ReadOptions& options, std::string* why);
  void hand_out(RecordChunk& chunk, size_t cut);
  void count_lines(size_t to);
  void make_room(size_t n);
  void drop_front(size_t n);
  std::string_view held() const { return {buf_.data(), len_}; }

  ByteSource source_;
  std::shared_ptr<InputInfo> info_holder_;
  std::shared_ptr<const InputInfo> info_;
  std::string buf_;  // its size is room: the bytes held are the first len_
  size_t len_ = 0;
  bool at_end_ = false;  // the source has no more bytes
  bool done_ = false;    // every chunk handed out
  std::string error_;
  uint64_t line_ = 1;  // the line at counted_ of buf_
  size_t counted_ = 0;
  JsonFrames frames_;
  CsvScanner csv_{','};
  size_t csv_pos_ = 0;    // CSV: where the scan goes on
  size_t csv_start_ = 0;  // CSV: the record in progress
  uint64_t csv_line_ = 1;
};

}  // namespace zb
