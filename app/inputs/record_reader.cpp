// Cutting an input into chunks of whole records.
#include "app/inputs/record_reader.h"

#include <algorithm>
#include <cstring>

#include "app/inputs/json_posts.h"

namespace zb {

namespace {

constexpr size_t kReadPiece = 1 << 20;
constexpr size_t kRoomStep = 64 << 10;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The LFs of p[0, n): one search of the C library a line, which is
// quicker than a byte-wise count for lines of more than a few bytes.
uint64_t count_line_ends(const char* p, size_t n) {
  uint64_t lines = 0;
  const char* const end = p + n;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    ++lines;
    p = static_cast<const char*>(hit) + 1;
  }
  return lines;
}

}  // namespace

// buf_ is never shrunk: its size is the room it has, len_ the bytes it
// holds, so that a read never writes zeros over the room first.
bool RecordReader::fill(size_t want) {
  while (len_ < want && !at_end_) {
    const size_t piece = std::max(kReadPiece, want - len_);
    make_room(len_ + piece);
    const size_t got = source_.read(buf_.data() + len_, piece);
    len_ += got;
    if (got == 0) {
      at_end_ = true;
      if (source_.failed()) error_ = source_.error();
    }
  }
  return error_.empty();
}

// Room for n bytes and the padding after them; grown in steps, so that
// buffers of slightly different lengths do not each grow again.
void RecordReader::make_room(size_t n) {
  if (buf_.size() >= n + kJsonPadding) return;
  buf_.resize(n + kJsonPadding + kRoomStep);
}

void RecordReader::drop_front(size_t n) {
  std::memmove(buf_.data(), buf_.data() + n, len_ - n);
  len_ -= n;
}

void RecordReader::count_lines(size_t to) {
  if (to <= counted_) return;
  line_ += count_line_ends(buf_.data() + counted_, to - counted_);
  counted_ = to;
}

// Gives the chunk the first cut bytes of the buffer; the rest stays.
// The chunk takes the buffer itself, and the rest moves into the
// chunk's old one.
void RecordReader::hand_out(RecordChunk& chunk, size_t cut) {
  chunk.input = info_;
  chunk.size = cut;
  std::swap(chunk.bytes, buf_);
  const size_t rest = len_ - cut;
  make_room(rest);
  std::memcpy(buf_.data(), chunk.bytes.data() + cut, rest);
  len_ = rest;
  if (chunk.bytes.size() < cut + kJsonPadding) chunk.bytes.resize(cut + kJsonPadding);
  std::memset(chunk.bytes.data() + cut, ' ', kJsonPadding);
  counted_ = counted_ >= cut ? counted_ - cut : 0;
}

bool RecordReader::open(const InputFile& file, const ReadOptions& options, void (*wait_hook)(),
                        std::string* why) {
  info_holder_ = std::make_shared<InputInfo>();
  InputInfo& info = *info_holder_;
  info_ = info_holder_;
  info.name = file.standard_input ? "(standard input)" : file.name.empty() ? file.path : file.name;
  if (!source_.open(file.standard_input ? "-" : file.path, wait_hook, why)) return false;
  info.compression = source_.compression();
  const std::string_view head = source_.head();
  if (source_.failed()) {
    *why = source_.error();
    return false;
  }
  info.format = detect_format(head, file.path, options.format);
  if (info.format == ContentFormat::Json && !json_available()) {
    *why = "JSON, and this build reads no JSON (it was built without simdjson)";
    return false;
  }
  if (info.format == ContentFormat::Text) return true;
  // JSON and CSV: a byte-order mark is no data.
  if (!fill(4)) {
    *why = error_;
    return false;
  }
  if (const size_t bom = bom_length(held()); bom > 0) {
    drop_front(bom);
  }
  if (info.format == ContentFormat::Csv || info.format == ContentFormat::Tsv) {
    info.separator = info.format == ContentFormat::Tsv ? '\t' : ',';
    csv_ = CsvScanner(info.separator);
    return read_csv_header(options, why);
  }
  // One value a line, unless the content is an array or its first value
  // goes on past its first line.
  size_t first = 0;
  for (;;) {
    while (first < len_ && blank(buf_[first])) ++first;
    if (first < len_ || at_end_) break;
    if (!fill(len_ + kReadPiece)) break;
  }
  if (first < len_ && buf_[first] == '[') {
    info.json_lines = false;
    return true;
  }
  // A first line that is cut short leaves JSON Lines told by the next one.
  info.json_lines = true;
  for (int probe_line = 0; probe_line < 2; ++probe_line) {
    size_t lf = std::string::npos;
    while ((lf = held().find('\n', first)) == std::string::npos && !at_end_)
      if (!fill(len_ + kReadPiece)) break;
    if (!error_.empty()) {
      *why = error_;
      return false;
    }
    if (lf == std::string::npos) break;  // the last line: it shows nothing more
    JsonFrames probe;
    JsonFrames::Frame f;
    if (probe.next(held().substr(first, lf + 1 - first), &f)) break;
    first = lf + 1;
    while (first < len_ && blank(buf_[first])) ++first;
    if (probe_line == 1 || first >= len_ || buf_[first] != '{') {
      info.json_lines = false;
      break;
    }
  }
  return true;
}

bool RecordReader::read_csv_header(const ReadOptions& options, std::string* why) {
  size_t end = std::string::npos;
  while ((end = csv_.find_end(held(), csv_pos_)) == std::string::npos && !at_end_) {
    csv_pos_ = len_;
    if (!fill(len_ + kReadPiece)) {
      *why = error_;
      return false;
    }
  }
  if (end == std::string::npos) end = len_;
  std::vector<std::string> header;
  size_t count = 0;
  split_csv_record(held().substr(0, end), info_holder_->separator, header, &count);
  if (!choose_columns(header, count, options, &info_holder_->columns, why)) return false;
  count_lines(end);
  drop_front(end);
  counted_ = 0;
  csv_.reset();
  csv_pos_ = csv_start_ = 0;
  return true;
}

bool RecordReader::next(RecordChunk& chunk, size_t target) {
  chunk.spans.clear();
  if (done_ || !error_.empty()) return false;
  const InputInfo& info = *info_;
  bool got;
  if (info.format == ContentFormat::Csv || info.format == ContentFormat::Tsv)
    got = next_csv(chunk, target);
  else if (info.format == ContentFormat::Json && !info.json_lines) got = next_frames(chunk, target);
  else got = next_lines(chunk, target);
  if (!error_.empty()) return false;
  return got;
}

bool RecordReader::next_lines(RecordChunk& chunk, size_t target) {
  size_t searched = 0;
  for (;;) {
    if (!fill(target)) return false;
    const size_t lf = len_ > searched ? held().rfind('\n') : std::string::npos;
    if (lf != std::string::npos && lf + 1 > searched) {
      chunk.first_line = line_;
      count_lines(lf + 1);
      hand_out(chunk, lf + 1);
      return true;
    }
    if (at_end_) {
      done_ = true;
      if (len_ == 0) return false;
      chunk.first_line = line_;
      count_lines(len_);
      hand_out(chunk, len_);
      return true;
    }
    // One line longer than the chunk: read on until it ends.
    searched = len_;
    target = len_ + kReadPiece;
  }
}

bool RecordReader::next_frames(RecordChunk& chunk, size_t target) {
  size_t last_end = 0;
  for (;;) {
    JsonFrames::Frame f;
    while (frames_.next(held(), &f)) {
      chunk.spans.push_back({f.start, f.end - f.start, f.line, f.cut, f.junk});
      last_end = f.end;
      if (last_end >= target) break;
    }
    const bool enough = !chunk.spans.empty() && last_end >= target;
    if (!enough && !at_end_) {
      if (!fill(len_ + kReadPiece)) return false;
      continue;
    }
    if (!enough && at_end_ && frames_.finish(held(), &f)) {
      chunk.spans.push_back({f.start, f.end - f.start, f.line, f.cut, f.junk});
      last_end = f.end;
    }
    if (chunk.spans.empty()) {
      done_ = true;
      return false;
    }
    const size_t cut = at_end_ && !enough ? len_ : frames_.keep_from();
    if (at_end_ && !enough) done_ = true;
    frames_.drop(held(), cut);
    hand_out(chunk, cut);
    return true;
  }
}

bool RecordReader::next_csv(RecordChunk& chunk, size_t target) {
  auto add = [&](size_t end, bool cut) {
    count_lines(csv_start_);
    const std::string_view rec = held().substr(csv_start_, end - csv_start_);
    // A record of nothing but line ends is a blank line: no record.
    if (rec.find_first_not_of("\r\n") != std::string_view::npos)
      chunk.spans.push_back({csv_start_, end - csv_start_, line_, cut, false});
    csv_start_ = csv_pos_ = end;
  };
  for (;;) {
    bool scanned_all = false;
    for (;;) {
      const size_t end = csv_.find_end(held(), csv_pos_);
      if (end == std::string::npos) {
        csv_pos_ = len_;
        scanned_all = true;
        break;
      }
      add(end, false);
      if (end >= target && !chunk.spans.empty()) break;
    }
    if (scanned_all && !at_end_ && (chunk.spans.empty() || csv_start_ < target)) {
      if (!fill(len_ + kReadPiece)) return false;
      continue;
    }
    if (scanned_all && at_end_) {
      done_ = true;
      if (csv_start_ < len_) add(len_, csv_.in_quotes());
      if (chunk.spans.empty()) return false;
    }
    const size_t cut = csv_start_;
    count_lines(cut);
    chunk.first_line = chunk.spans.front().line;
    hand_out(chunk, cut);
    csv_pos_ -= cut;
    csv_start_ = 0;
    return true;
  }
}

}  // namespace zb
