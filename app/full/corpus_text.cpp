// Writing the corpus as the work text.
#include "app/full/corpus_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "app/inputs/chunk_decoder.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/record_reader.h"
#include "app/rules/converted_input.h"
#include "app/rules/run_files.h"
#include "app/rules/text_convert.h"
#include "app/rules/utf16_text.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"

namespace zb {

namespace {

constexpr size_t kFlushAt = 1 << 20;

bool stop_with(Failure failure, const std::string& file, const std::string& why) {
  raise_error(ErrorBuilder("BASE", failure).file(file).description(why));
  return false;
}

// The work text, written in large pieces.
class WorkText {
 public:
  explicit WorkText(const std::string& name) : name_(name) {
    FERASE(Value::string(name));
    handle_ = Value::integer(FCREATE(Value::string(name)));
  }
  // Writes nothing: on an early return the bytes still in the buffer are dropped, and only close()
  // puts them in the file.
  ~WorkText() { FCLOSE(handle_); }
  bool opened() const { return handle_.i >= 0; }
  std::string& buffer() { return buf_; }
  // Without all, fewer than 1,048,576 bytes stay in the buffer and count as success. The buffer is
  // emptied even when the write falls short, so a false result means lost bytes and the caller has
  // to stop.
  bool flush(bool all) {
    if (buf_.empty() || (!all && buf_.size() < kFlushAt)) return true;
    const int64_t n = static_cast<int64_t>(buf_.size());
    const bool ok = FWRITE(handle_, Value::string(buf_)) == n;
    buf_.clear();
    return ok;
  }
  bool close() {
    const bool ok = flush(true);
    const bool closed = FCLOSE(handle_);
    handle_ = Value::integer(-1);
    return ok && closed;
  }

 private:
  std::string name_;
  Value handle_;
  std::string buf_;
};

// The bytes of a text input; one that starts with a UTF-16 byte-order
// mark decoded to UTF-8, as the command line reads such a file.
class TextBytes {
 public:
  explicit TextBytes(ByteSource& in) : in_(in) {
    const TextEncoding mark = utf16_mark(in_.head());
    if (mark == TextEncoding::Bytes) return;
    decoder_.emplace(mark);
    char skip[2];
    for (size_t got = 0; got < 2;) {
      const size_t n = in_.read(skip + got, 2 - got);
      if (n == 0) break;
      got += n;
    }
  }
  size_t read(char* dst, size_t n) {
    if (!decoder_) return in_.read(dst, n);
    // Gathers n decoded bytes before handing them out, so fewer than n come back only at the end
    // of the input. The cut is by bytes and may split a UTF-8 character between two calls.
    while (decoded_.size() < n && !end_) {
      char raw[8192];
      const size_t got = in_.read(raw, sizeof raw);
      if (got == 0) {
        decoder_->finish(decoded_);
        end_ = true;
      } else {
        decoder_->feed(std::string_view(raw, got), decoded_);
      }
    }
    const size_t take = std::min(n, decoded_.size());
    std::memcpy(dst, decoded_.data(), take);
    decoded_.erase(0, take);
    return take;
  }

 private:
  ByteSource& in_;
  std::optional<Utf16Decoder> decoder_;
  std::string decoded_;
  bool end_ = false;
};

// The lines of the converted text of the text inputs, as they are
// written, for CorpusLines.
class TextLines {
 public:
  explicit TextLines(const CorpusLines& to) : to_(to) {}
  bool wanted() const { return static_cast<bool>(to_); }
  // Bytes of the work text; every line they end goes out.
  void take(std::string_view bytes) {
    if (!to_ || bytes.empty()) return;
    carry_.append(bytes);
    const char* const p = carry_.data();
    const char* cr = find_last_line_end(p, p + carry_.size());
    if (cr == nullptr) {
      // A line without end keeps its start and its last byte (a CR that
      // the next piece may end).
      if (carry_.size() > kKeep + 1) carry_.erase(kKeep, carry_.size() - kKeep - 1);
      return;
    }
    const size_t whole = static_cast<size_t>(cr - p) + 2;
    for_each_import_line(std::string_view(p, whole), [&](std::string_view line) {
      to_(line.substr(0, std::min(line.size(), kKeep)), LineFields{});
    });
    carry_.erase(0, whole);
  }
  // The end of the work text: a last line without CR LF.
  void finish() {
    // The marker is no part of a line: a carry of abc and the marker gives the line abc, and a
    // carry of the marker alone gives none.
    if (!carry_.empty() && carry_.back() == kTextEndMarker) carry_.pop_back();
    if (to_ && !carry_.empty()) to_(std::string_view(carry_).substr(0, kKeep), LineFields{});
    carry_.clear();
  }

 private:
  // One byte more than kLineWidth, so a line that is too long still reaches the receiver longer
  // than kLineWidth and can be told from one that just fits.
  static constexpr size_t kKeep = kLineWidth + 1;
  const CorpusLines& to_;
  std::string carry_;
};

// A text input, block by block as text_convert() converts a file.
bool convert_text(ByteSource& source, bool last, WorkText& out, TextLines& lines) {
  TextBytes in(source);
  std::string& buf = out.buffer();
  const size_t start = buf.size();
  size_t fed = start;  // buf's bytes from here on are not yet in lines
  char block[kConvertBlock];
  for (;;) {
    size_t have = 0;
    // Fills the block whatever sizes the reads come in, so a short block means the end of the
    // input. An input of an exact multiple of the block size ends with an empty block.
    while (have < sizeof block) {
      const size_t got = in.read(block + have, sizeof block - have);
      if (got == 0) break;
      have += got;
    }
    console_tick();
    if (have < sizeof block) {
      // Trailing blanks are cut from the last block alone; before keeps the cut from reaching the
      // text of earlier blocks.
      const size_t before = buf.size();
      convert_block_append(buf, std::string_view(block, have));
      size_t end = buf.size();
      while (end > before && buf[end - 1] == ' ') --end;
      buf.resize(end);
      break;
    }
    convert_block_append(buf, std::string_view(block, have));
    if (buf.size() - start > kFlushAt && buf.size() > 2) {
      // Keep the last two bytes: the end of the input is judged on them.
      const std::string tail = buf.substr(buf.size() - 2);
      buf.resize(buf.size() - 2);
      lines.take(std::string_view(buf).substr(std::min(fed, buf.size())));
      // The two bytes held back have not gone to lines yet, so the next take has to begin at the
      // start of the buffer.
      fed = 0;
      if (!out.flush(true)) return false;
      buf = tail;
    }
  }
  // Keeps the next input from running into this one's last line: abc with an end marker becomes
  // abc CR LF, and a text that ends in CR LF stays as it is. The last input keeps its open end and
  // its marker.
  if (!last && !buf.empty()) {
    if (buf.back() == '\x1A') buf.pop_back();
    if (!buf.empty() && !(buf.size() >= 2 && buf[buf.size() - 2] == '\r' && buf.back() == '\n'))
      buf += "\r\n";
  }
  lines.take(std::string_view(buf).substr(std::min(fed, buf.size())));
  return true;
}

}  // namespace

// Takes the inputs in their order into one work text. A text input is converted block by block;
// any other is decoded into posts, and those the filter keeps become one line each. Lines go out
// while the text is being written, so some may have gone out when the call fails; *summary is set
// only on success.
bool write_corpus_text(const Corpus& corpus, const std::string& out_name, ReaderSummary* summary,
                       const CorpusLines& lines) {
  ZB_PROC("CORPUSTEXT");
  WorkText out(out_name);
  TextLines text_lines(lines);
  if (!out.opened()) return stop_with(fail::kCreate, out_name, "Create error");
  ChunkDecoder decoder(corpus.read);
  PostFilter filter(corpus.read, corpus.warn);
  RecordChunk chunk;
  PostBatch batch;
  DecodeCounts counts;
  // Numbers the chunks through all the inputs, without starting again at each, as one filter
  // settles them all.
  uint64_t seq = 0;
  for (size_t i = 0; i < corpus.inputs.size(); ++i) {
    const InputFile& file = corpus.inputs[i];
    const std::string name = file.standard_input ? "(standard input)"
                             : file.name.empty() ? file.path
                                                 : file.name;
    RecordReader reader;
    std::string why;
    if (!reader.open(file, corpus.read, corpus.wait_hook, &why))
      return stop_with(fail::kInputUnreadable, name, why);
    filter.summary().inputs.push_back(name);
    if (reader.info()->format == ContentFormat::Text) {
      if (!convert_text(reader.source(), i + 1 == corpus.inputs.size(), out, text_lines))
        return stop_with(fail::kWrite, out_name, "Write error");
      // A read of 0 bytes ends the conversion at the end of the input and after a failure alike,
      // so the source has to be asked which it was.
      if (reader.source().failed())
        return stop_with(fail::kInputRead, name, reader.source().error());
      continue;
    }
    while (reader.next(chunk, 1 << 20)) {
      decoder.decode(chunk, batch, counts);
      if (!filter.settle(seq++, *chunk.input, batch, counts))
        return stop_with(fail::kInputRead, "", filter.error());
      std::string& buf = out.buffer();
      for (size_t k = 0; k < batch.size(); ++k) {
        if (!batch[k].keep) continue;
        const Post& p = batch[k].post;
        buf += p.text;
        buf += "\r\n";
        if (lines) lines(p.text, LineFields{p.time, p.lang, p.author});
        console_tick();
      }
      if (!out.flush(false)) return stop_with(fail::kWrite, out_name, "Write error");
    }
    if (reader.failed()) return stop_with(fail::kInputRead, name, reader.error());
  }
  // close() writes what is left in the buffer, so it has to succeed before the last open line goes
  // out and the summary is set.
  if (!out.close()) return stop_with(fail::kWrite, out_name, "Write error");
  text_lines.finish();
  if (summary) *summary = filter.summary();
  return true;
}

}  // namespace zb
