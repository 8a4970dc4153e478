// Spill runs: writing, reading back, merging.
#include "app/lean/spill_runs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/common/worker_threads.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

// A record's head: five numbers of up to 3, 3, 10, 10 and 10 bytes.
constexpr size_t kMostHead = 3 + 3 + 10 + 10 + 10;

// Seven bits go into each byte, so 127 takes one byte, 128 takes two and a full 64-bit value takes
// ten; zero still takes one.
size_t varint_size(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Low bits go first, with the high bit set on every byte but the last: 300 becomes 0xAC 0x02. It
// must write exactly varint_size(v) bytes, as callers size their buffers by that.
char* put_varint(char* d, uint64_t v) {
  while (v >= 0x80) {
    *d++ = static_cast<char>(static_cast<uint8_t>(v) | 0x80);
    v >>= 7;
  }
  *d++ = static_cast<char>(v);
  return d;
}

// Reads a number of the head from p (which holds at least kMostHead bytes
// or the rest of the run); false for one that runs past end or past ten
// bytes.
bool get_varint(const char*& p, const char* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 70 && p < end; shift += 7) {
    const uint8_t b = static_cast<uint8_t>(*p++);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Must agree byte for byte with put_record(), since run offsets and file ranges are reckoned from
// it. A word of 5 bytes without a link, with count 300, tweets 200 and first 0, takes 1+1+2+2+1
// bytes of head and 5 of text, 12 in all.
size_t record_size(const WordTally& t) {
  return varint_size(t.word_len) + varint_size(t.link_len) + varint_size(t.count) +
         varint_size(t.tweets) + varint_size(t.first) + t.word_len + t.link_len;
}

char* put_record(char* d, const WordTally& t) {
  // RunReader::next() takes the five numbers back in this same order.
  for (const uint64_t v : {uint64_t{t.word_len}, uint64_t{t.link_len}, t.count, t.tweets, t.first})
    d = put_varint(d, v);
  std::memcpy(d, t.text, t.word_len + t.link_len);
  return d + t.word_len + t.link_len;
}

}  // namespace

size_t run_record_size(const WordTally& t) { return record_size(t); }

SpillFile::~SpillFile() {
  if (fd_ >= 0) os::close_file(fd_);
}

namespace {

std::string spill_name(const std::string& dir) {
  return (dir.empty() ? std::string(".") : dir) + "/.zembar-spill";
}

}  // namespace

Status SpillFile::open(const std::string& dir) {
  dir_ = dir;
  if (const int e = os::create_scratch(spill_name(dir) + ".", &fd_); e != 0) {
    // A negative descriptor keeps the destructor from closing a file that was not opened.
    fd_ = -1;
    return ErrorBuilder("BASE", fail::kSpillCreate).file(spill_name(dir)).dos_code(os::dos_code(e));
  }
  return Status::OK();
}

// The first failure wins, as later ones often follow from it. An err of 0 is replaced by a real
// code because err_ != 0 is itself the sign of failure.
void SpillFile::note_failure(int err, bool reading) {
  std::lock_guard<std::mutex> lock(mu_);
  if (err_ != 0) return;
  err_ = err ? err : (reading ? EIO : ENOSPC);
  read_failed_ = reading;
}

void SpillFile::note_read_failure(int err) { note_failure(err, true); }

// Loops over short writes and retries interrupted ones; a write that takes nothing without an
// error is noted as a full disk.
bool SpillFile::write_at(uint64_t offset, const char* data, size_t n) {
  while (n > 0) {
    size_t w = 0;
    const int e = os::write_at_file(fd_, data, n, offset, &w);
    if (e == EINTR) continue;
    if (e != 0 || w == 0) {
      note_failure(e != 0 ? e : ENOSPC, false);
      return false;
    }
    data += w;
    offset += w;
    n -= w;
  }
  return true;
}

// Calls at() twice for each index, first to size the run and then to write it, so it must give the
// same tallies both times.
SpillRun SpillFile::write_run(size_t n, const std::function<const WordTally&(size_t)>& at) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < n; ++i) bytes += record_size(at(i));
  return write_run(n, bytes, at);
}

// Needs bytes to be the exact sum of the record sizes, because that range is reserved before
// anything is written.
SpillRun SpillFile::write_run(size_t n, uint64_t bytes,
                              const std::function<const WordTally&(size_t)>& at) {
  uint64_t start;
  {
    // Only the reservation is locked; each caller then writes its own range, so several threads
    // can write runs at the same time.
    std::lock_guard<std::mutex> lock(mu_);
    start = end_;
    end_ += bytes;
  }
  std::string buf;
  buf.reserve(kWriteBuffer);
  uint64_t pos = start;
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    const WordTally& t = at(i);
    const size_t r = record_size(t);
    // A record larger than the whole buffer is let in after the flush, and the resize below widens
    // the string for it.
    if (buf.size() + r > kWriteBuffer) {
      ok = write_at(pos, buf.data(), buf.size());
      pos += buf.size();
      buf.clear();
    }
    const size_t old = buf.size();
    buf.resize(old + r);
    put_record(buf.data() + old, t);
  }
  if (ok) ok = write_at(pos, buf.data(), buf.size());
  std::lock_guard<std::mutex> lock(mu_);
  // The run is listed even after a failed write, so callers must check status() before relying on
  // its contents.
  runs_.push_back({start, bytes});
  ++total_runs_;
  return runs_.back();
}

// Starts a run of unknown length. end_ stays put until end_run(), so no write_run() may come in
// between, or both would take the same range; buf_ also allows just one such run at a time.
void SpillFile::begin_run() {
  std::lock_guard<std::mutex> lock(mu_);
  run_start_ = run_pos_ = end_;
  buf_.clear();
  buf_.reserve(kWriteBuffer);
}

void SpillFile::flush_appended() {
  // The result is dropped here because write_at() has already noted a failure for status().
  write_at(run_pos_, buf_.data(), buf_.size());
  run_pos_ += buf_.size();
  buf_.clear();
}

void SpillFile::add(const WordTally& t) {
  const size_t r = record_size(t);
  if (buf_.size() + r > kWriteBuffer) flush_appended();
  const size_t old = buf_.size();
  buf_.resize(old + r);
  put_record(buf_.data() + old, t);
}

void SpillFile::end_run() {
  flush_appended();
  std::string().swap(buf_);
  std::lock_guard<std::mutex> lock(mu_);
  // Only now does the file's end move past the appended run, making its range taken for later
  // runs.
  end_ = run_pos_;
  runs_.push_back({run_start_, run_pos_ - run_start_});
  ++total_runs_;
}

// Gives back the space of a run that has been read; end_ does not go down, so its offsets are not
// handed out again.
void SpillFile::release(const SpillRun& run) {
  if (run.bytes > 0)
    os::release_file_range(fd_, run.offset, run.bytes);
}

// Empties the list, so the caller gets all runs noted since the last call, whoever wrote them;
// runs_written() keeps its total.
std::vector<SpillRun> SpillFile::take_runs() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<SpillRun> out;
  out.swap(runs_);
  return out;
}

size_t SpillFile::runs_written() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_runs_;
}

// Counts ranges since released too, but not an appended run before its end_run().
uint64_t SpillFile::bytes_written() const {
  std::lock_guard<std::mutex> lock(mu_);
  return end_;
}

bool SpillFile::failed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return err_ != 0;
}

Status SpillFile::status() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (err_ == 0) return Status::OK();
  return ErrorBuilder("BASE", read_failed_ ? fail::kSpillRead : fail::kSpillWrite)
      .file(spill_name(dir_))
      .dos_code(os::dos_code(err_, read_failed_ ? os::Op::Read : os::Op::Write));
}

// ---------------------------------------------------------------------------

RunReader::RunReader(SpillFile& file, SpillRun run, size_t buffer)
    : file_(file), pos_(run.offset), end_(run.offset + run.bytes) {
  buf_.resize(std::max<size_t>(buffer, 4096));
}

// Brings at least need unread bytes together at the front of the buffer, reading as much as there
// is room for. Moving or resizing the buffer invalidates the text of the tally handed out before.
bool RunReader::fill(size_t need) {
  // A record longer than the buffer (a long word and link) widens it.
  if (need > buf_.size()) buf_.resize(need);
  if (beg_ > 0) {
    std::memmove(buf_.data(), buf_.data() + beg_, len_);
    beg_ = 0;
  }
  while (len_ < need) {
    const size_t room = buf_.size() - len_;
    // Bounded by the run's end, so a reader does not run on into the next run's records.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(room, end_ - pos_));
    if (want == 0) {
      // The run ends inside a record.
      if (len_ > 0) file_.note_read_failure(0);
      return false;
    }
    size_t r = 0;
    const int e = os::read_at_file(file_.fd(), buf_.data() + len_, want, pos_, &r);
    if (e == EINTR) continue;
    if (e != 0 || r == 0) {
      // A file that ends early gives e as 0, which is noted as EIO.
      file_.note_read_failure(e);
      return false;
    }
    len_ += r;
    pos_ += r;
  }
  return true;
}

// Decodes one record at beg_. With 10 bytes held and 12 left in the file it asks fill() for 22,
// not the full 36 of the longest head. False means either the end of the run or a failure, which
// only the file's status tells apart.
bool RunReader::next(WordTally& t) {
  // The head whole, or all that is left of the run.
  if (len_ < kMostHead && end_ - pos_ > 0 &&
      !fill(static_cast<size_t>(std::min<uint64_t>(kMostHead, len_ + (end_ - pos_)))))
    return false;
  if (len_ == 0) return false;
  const char* p = buf_.data() + beg_;
  const char* const end = p + len_;
  uint64_t v[5];
  for (uint64_t& x : v) {
    if (!get_varint(p, end, x)) {
      file_.note_read_failure(0);
      return false;
    }
  }
  // The lengths go into 16-bit fields, so a larger value means a damaged record and would be cut
  // short by the casts below.
  if (v[0] > 0xFFFF || v[1] > 0xFFFF) {
    file_.note_read_failure(0);
    return false;
  }
  // Kept as a length rather than a pointer, because fill() below may move the record or reallocate
  // the buffer.
  const size_t head = static_cast<size_t>(p - (buf_.data() + beg_));
  const size_t r = head + v[0] + v[1];
  if (len_ < r) {
    if (!fill(r)) return false;
  }
  t.word_len = static_cast<uint16_t>(v[0]);
  t.link_len = static_cast<uint16_t>(v[1]);
  t.count = v[2];
  t.tweets = v[3];
  t.first = v[4];
  // Points into the reader's buffer, so it holds only until the next call.
  t.text = buf_.data() + beg_ + head;
  beg_ += r;
  len_ -= r;
  return true;
}

RunSources::RunSources(SpillFile& file, const std::vector<SpillRun>& runs, size_t buffer) {
  // sources keeps pointers to the readers, so they must not be moved by a growing array.
  readers.reserve(runs.size());
  for (const SpillRun& r : runs) {
    readers.emplace_back(file, r, buffer);
    sources.push_back(&readers.back());
  }
}

// ---------------------------------------------------------------------------

void merge_tallies(const std::vector<TallySource*>& sources, TallyOrder order, bool combine,
                   bool stable, const std::function<void(const WordTally&)>& out,
                   const std::function<void()>& poll) {
  // One current tally per source; the heap holds source indexes, and a source that runs dry is
  // simply not pushed again.
  std::vector<WordTally> cur(sources.size());
  std::vector<size_t> heap;
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i]->next(cur[i])) heap.push_back(i);
  // A min-heap on the sources' current tallies.
  auto later = [&](size_t a, size_t b) { return order(cur[b], cur[a]); };
  std::make_heap(heap.begin(), heap.end(), later);
  WordTally group;
  std::string own;
  uint32_t ticks = 0;
  auto advance = [&](size_t s) {
    if (sources[s]->next(cur[s])) {
      heap.push_back(s);
      std::push_heap(heap.begin(), heap.end(), later);
    }
  };
  while (!heap.empty()) {
    // Polls once every 65536 turns of the loop, a turn being one tally, or one group when
    // combining.
    if (poll && (++ticks & 0xFFFFu) == 0) poll();
    std::pop_heap(heap.begin(), heap.end(), later);
    const size_t s = heap.back();
    heap.pop_back();
    if (!combine) {
      // Handed out before advance(), which overwrites cur[s] and may reuse the bytes its text
      // points to.
      out(cur[s]);
      advance(s);
      continue;
    }
    // Bytes of a source that moves on are kept in own.
    auto keep = [&] {
      if (stable) return;
      own.assign(group.text, group.word_len + group.link_len);
      group.text = own.data();
    };
    group = cur[s];
    keep();
    advance(s);
    // Only neighbours in the merged order are joined, so combine needs an order that puts equal
    // words next to each other.
    while (!heap.empty() && cur[heap.front()].word() == group.word()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const size_t o = heap.back();
      heap.pop_back();
      if (combine_tally(group, cur[o])) keep();
      advance(o);
    }
    out(group);
  }
}

// Spreads the memory of fan_in buffers over all runs, from 16 KiB up to the given size. With a
// buffer of 256 KiB and fan_in 16, 64 runs get 64 KiB each, 4 runs stay at 256 KiB and 1024 runs
// get the least, 16 KiB.
size_t shared_run_buffer(size_t buffer, size_t fan_in, size_t runs) {
  constexpr size_t kLeast = 16 << 10;
  return std::clamp<size_t>(buffer * std::max<size_t>(fan_in, 1) / std::max<size_t>(runs, 1), kLeast,
                            std::max(buffer, kLeast));
}

std::vector<SpillRun> reduce_runs(SpillFile& file, std::vector<SpillRun> runs, size_t fan_in,
                                  size_t buffer, TallyOrder order, bool combine,
                                  const std::function<void()>& poll) {
  return reduce_runs_into(file, file, std::move(runs), fan_in, buffer, order, combine, poll);
}

// Merges groups of fan_in runs, pass after pass, until at most fan_in are left: 20 runs with
// fan_in 8 become 3 in one pass. Failures are checked between passes and end the loop early, so
// the result counts only if both files' status is good.
std::vector<SpillRun> reduce_runs_into(SpillFile& from, SpillFile& to, std::vector<SpillRun> runs,
                                       size_t fan_in, size_t buffer, TallyOrder order,
                                       bool combine, const std::function<void()>& poll) {
  // Merging one run at a time would never lessen their number.
  fan_in = std::max<size_t>(fan_in, 2);
  SpillFile* in = &from;
  // Runs in another file than `to` are all merged once, a lone one too.
  while ((runs.size() > fan_in || in != &to) && !in->failed() && !to.failed()) {
    std::vector<SpillRun> next;
    for (size_t i = 0; i < runs.size(); i += fan_in) {
      const size_t n = std::min(fan_in, runs.size() - i);
      // A lone last run already in the target file is carried over without a copy.
      if (n == 1 && in == &to) {
        next.push_back(runs[i]);
        continue;
      }
      RunSources group(*in, std::vector<SpillRun>(runs.begin() + i, runs.begin() + i + n),
                       buffer);
      to.begin_run();
      merge_tallies(group.sources, order, combine, false,
                    [&](const WordTally& t) { to.add(t); }, poll);
      to.end_run();
      // The merged copy is written out before its inputs are released, so the file holds both for
      // a while.
      for (size_t k = 0; k < n; ++k) in->release(runs[i + k]);
      // Expects only the run just ended, so no other finished runs may be waiting in this file's
      // list.
      std::vector<SpillRun> made = to.take_runs();
      next.insert(next.end(), made.begin(), made.end());
    }
    runs.swap(next);
    in = &to;
  }
  return runs;
}

namespace {

// Thrown from a worker's poll to leave a merge midway; caught in the same worker, so it does not
// count as a failure.
struct ReduceStopped {};

}  // namespace

// Gives each part with more than fan_in runs a file and a thread of its own to reduce them. Other
// parts keep their runs in from and a null entry in files, which tells the caller where to read
// each part.
Status reduce_parts(SpillFile& from, const std::vector<std::vector<SpillRun>*>& runs,
                    std::vector<std::unique_ptr<SpillFile>>* files, const std::string& dir,
                    size_t fan_in, size_t buffer, TallyOrder order, bool combine,
                    const std::function<void()>& poll) {
  files->clear();
  files->resize(runs.size());
  size_t many = 0;
  for (size_t p = 0; p < runs.size(); ++p) {
    if (runs[p]->size() <= fan_in) continue;
    (*files)[p] = std::make_unique<SpillFile>();
    if (Status s = (*files)[p]->open(dir); !s.ok()) return s;
    ++many;
  }
  if (many == 0) return Status::OK();
  // The buffer size is shared among the parts reduced at once, with at least 4 KiB for each: 1 MiB
  // over 8 parts gives 128 KiB.
  const size_t each = std::max<size_t>(buffer / many, 4 << 10);
  std::atomic<bool> stop{false};
  {
    WorkerThreads reducing([&stop] { stop = true; });
    for (size_t p = 0; p < runs.size(); ++p) {
      if (!(*files)[p]) continue;
      reducing.start([&, p] {
        // Workers poll only the stop flag; the caller's poll goes to join() instead of being
        // called from their merges.
        const std::function<void()> stopped = [&stop] {
          if (stop) throw ReduceStopped{};
        };
        try {
          *runs[p] = reduce_runs_into(from, *(*files)[p], std::move(*runs[p]), fan_in, each, order,
                                      combine, stopped);
        } catch (const ReduceStopped&) {
        }
      });
    }
    if (Status s = reducing.join(poll); !s.ok()) return s;
  }
  // Merges note I/O errors in the files and return normally, so a good join() alone does not prove
  // the runs whole.
  if (Status s = from.status(); !s.ok()) return s;
  for (const auto& f : *files)
    if (f)
      if (Status s = f->status(); !s.ok()) return s;
  return Status::OK();
}

}  // namespace zb
