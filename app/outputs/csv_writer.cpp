// The results as RFC 4180 comma-separated values.
#include "app/outputs/csv_writer.h"

#include <charconv>

#include "app/rules/run_files.h"
#include "runtime/utf8.h"

namespace zb {

namespace {

// The 20 digits of the largest uint64_t fit in the 24 bytes, so to_chars cannot run out of room
// and its error code needs no check. r.ptr marks the end of the digits; no terminator is written.
void append_number(std::string& s, uint64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  s.append(buf, r.ptr);
}

bool needs_quotes(std::string_view s) {
  for (const char c : s) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

CsvWriter::CsvWriter(std::string path, uint64_t total_words)
    : out_(std::move(path)), total_(total_words) {
  out_.write("\xEF\xBB\xBF" "rank,word,category,count,percent,tweets,link\r\n");
}

// Only a value that is not valid UTF-8 is copied, into valid_; s then views that buffer, which the
// next such call overwrites.
void CsvWriter::field(std::string_view value) {
  // A cut character and other bytes that are not UTF-8 go.
  std::string_view s = value;
  if (!utf8_valid(value)) {
    valid_.assign(value);
    utf8_drop_invalid(valid_);
    s = valid_;
  }
  if (!needs_quotes(s)) {
    line_.append(s);
    return;
  }
  line_.push_back('"');
  size_t from = 0;
  // Each pass copies up to and including a quote, then adds a second one: a"b comes out as "a""b".
  for (size_t q; (q = s.find('"', from)) != std::string_view::npos; from = q + 1) {
    line_.append(s.substr(from, q + 1 - from));
    line_.push_back('"');
  }
  line_.append(s.substr(from));
  line_.push_back('"');
}

void CsvWriter::row(const ResultRow& r) {
  line_.clear();
  // The rank counter depends on the calls before it, so next() must run once per row, in row
  // order.
  append_number(line_, ranks_.next(r.count));
  line_.push_back(',');
  field(r.word);
  line_.push_back(',');
  line_.append(category_name(r.category));
  line_.push_back(',');
  // A negative count is written as 0, since the cast alone would wrap it to a huge number.
  append_number(line_, static_cast<uint64_t>(r.count < 0 ? 0 : r.count));
  line_.push_back(',');
  append_percent(line_, r.count, total_);
  line_.push_back(',');
  append_number(line_, r.tweets);
  line_.push_back(',');
  field(r.link);
  line_.append("\r\n");
  out_.write(line_);
}

bool CsvWriter::finish(const RunSummary&, std::string* message) { return out_.commit(message); }

}  // namespace zb
