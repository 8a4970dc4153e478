// Reading an input, and the decompressing thread.
#include "app/inputs/byte_source.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "app/inputs/decompress.h"
#include "runtime/env.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

constexpr size_t kHeadBytes = 64 << 10;
constexpr size_t kRawRead = 256 << 10;
// The decompressed bytes go in buffers of 1 MiB, up to 16 of them ahead
// of the reader: the decompressing thread bounds a gzip'd run, and with
// that much room it seldom waits while the readers are busy a while.
constexpr size_t kDecodedBuffer = 1 << 20;
constexpr size_t kBuffersAhead = 16;

std::string reason(int err) { return std::strerror(err); }

// One read of up to n bytes, again after a signal; *err the errno value.
size_t read_once(int fd, char* dst, size_t n, void (*hook)(), int* err) {
  for (;;) {
    size_t got = 0;
    const int e = os::read_some(fd, dst, n, &got);
    if (e == EINTR) {
      if (hook) hook();
      continue;
    }
    *err = e;
    return e == 0 ? got : 0;
  }
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The decompressing thread's state, shared with the reader; the thread
// holds it too, so that it may outlive the reader.
struct ByteSource::Pump {
  int fd = -1;
  bool own_fd = false;
  bool regular = false;
  Compression compression = Compression::None;
  std::unique_ptr<Decoder> decoder;
  std::string first_raw;  // raw bytes read before the thread started

  std::mutex mu;
  std::condition_variable ready, room;
  std::deque<std::string> full;
  std::vector<std::string> spare;
  bool done = false;
  bool stop = false;
  std::string error;
  std::atomic<uint64_t> raw_read{0};
  std::thread thread;

  // Waits for room in the queue; false when the reader is gone.
  bool hand_over(std::string& buf) {
    std::unique_lock<std::mutex> lock(mu);
    room.wait(lock, [&] { return full.size() < kBuffersAhead || stop; });
    if (stop) return false;
    full.push_back(std::move(buf));
    ready.notify_one();
    buf.clear();
    if (!spare.empty()) {
      buf = std::move(spare.back());
      spare.pop_back();
    }
    return true;
  }

  void end(std::string why) {
    std::lock_guard<std::mutex> lock(mu);
    error = std::move(why);
    done = true;
    ready.notify_all();
  }

  void run() {
    std::string raw = std::move(first_raw);
    size_t raw_pos = 0;
    bool raw_end = false;
    std::string out;
    out.resize(kDecodedBuffer);
    size_t out_len = 0;
    for (;;) {
      if (raw_pos == raw.size() && !raw_end) {
        raw.resize(kRawRead);
        int err = 0;
        const size_t got = read_once(fd, raw.data(), raw.size(), nullptr, &err);
        if (err != 0) return end("Read error (" + reason(err) + ")");
        raw.resize(got);
        raw_pos = 0;
        raw_end = got == 0;
        raw_read += got;
      }
      // With every raw byte taken, a decoder may still hold output it had
      // no room for: it is asked until it gives none or its stream ends.
      const bool drained = raw_pos == raw.size();
      if (drained && decoder->at_stream_end()) break;
      size_t used = 0, made = 0;
      if (!decoder->step(raw.data() + raw_pos, raw.size() - raw_pos, out.data() + out_len,
                         out.size() - out_len, &used, &made))
        return end(decoder->error());
      raw_pos += used;
      out_len += made;
      if (drained && made == 0) break;
      if (used == 0 && made == 0 && raw_pos < raw.size() && out_len < out.size())
        return end("damaged " + std::string(compression_name(compression)) + " data");
      if (out_len == out.size()) {
        out.resize(out_len);
        if (!hand_over(out)) return;
        out.resize(kDecodedBuffer);
        out_len = 0;
      }
    }
    if (out_len > 0) {
      out.resize(out_len);
      if (!hand_over(out)) return;
    }
    if (!decoder->at_stream_end()) return end("the compressed data ends early: the file is cut");
    end("");
  }
};

ByteSource::ByteSource() = default;

ByteSource::~ByteSource() {
  if (pump_) {
    {
      std::lock_guard<std::mutex> lock(pump_->mu);
      pump_->stop = true;
      pump_->room.notify_all();
    }
    // A file's reads end soon; a pipe may keep its reader waiting, and the
    // thread then ends by itself when it wakes.
    if (pump_->regular) pump_->thread.join();
    else pump_->thread.detach();
  } else if (own_fd_ && fd_ >= 0) {
    os::close_file(fd_);
  }
}

bool ByteSource::open(const std::string& path, void (*wait_hook)(), std::string* why) {
  wait_hook_ = wait_hook;
  if (path == "-") {
    fd_ = 0;
  } else {
    int e;
    while ((e = os::open_file(path, &fd_)) == EINTR)
      if (wait_hook_) wait_hook_();
    if (e != 0) {
      *why = reason(e);
      return false;
    }
    own_fd_ = true;
  }
  file_size_ = os::regular_size(fd_);
  // Enough raw bytes for the longest magic.
  std::string raw(kHeadBytes, '\0');
  size_t have = 0;
  while (have < 6) {
    int err = 0;
    const size_t got = read_once(fd_, raw.data() + have, raw.size() - have, wait_hook_, &err);
    if (err != 0) {
      *why = "Read error (" + reason(err) + ")";
      return false;
    }
    if (got == 0) break;
    have += got;
  }
  raw.resize(have);
  plain_read_ = have;
  compression_ = detect_compression(raw);
  if (compression_ == Compression::None) {
    head_ = std::move(raw);
    return true;
  }
  auto pump = std::make_shared<Pump>();
  pump->decoder = make_decoder(compression_);
  if (!pump->decoder) {
    *why = std::string(compression_name(compression_)) + "-compressed, and this build reads no " +
           compression_name(compression_) + " (it was built without " +
           compression_library(compression_) + ")";
    return false;
  }
  pump->fd = fd_;
  pump->own_fd = own_fd_;
  pump->compression = compression_;
  pump->regular = file_size_ > 0;
  pump->first_raw = std::move(raw);
  pump->raw_read = have;
  own_fd_ = false;
  pump_ = pump;
  pump->thread = os::start_thread_without_signals([pump] {
    pump->run();
    if (pump->own_fd) os::close_file(pump->fd);
  });
  return true;
}

uint64_t ByteSource::file_bytes_read() const {
  return pump_ ? pump_->raw_read.load() : plain_read_;
}

size_t ByteSource::read_plain(char* dst, size_t n) {
  if (ended_) return 0;
  int err = 0;
  const size_t got = read_once(fd_, dst, n, wait_hook_, &err);
  if (err != 0) {
    error_ = "Read error (" + reason(err) + ")";
    ended_ = true;
    return 0;
  }
  if (got == 0) ended_ = true;
  plain_read_ += got;
  return got;
}

// Up to n decoded bytes into dst, out of the buffers that are ready, in
// turn; waits while none is.  The bytes are copied with the lock let go,
// so that the decompressing thread never waits on a copy: it only adds
// buffers at the back, which leaves the others where they are.
size_t ByteSource::read_decoded(char* dst, size_t n) {
  Pump& p = *pump_;
  std::unique_lock<std::mutex> lock(p.mu);
  while (p.full.empty()) {
    if (p.done) {
      if (!p.error.empty()) error_ = p.error;
      ended_ = true;
      return 0;
    }
    if (!p.ready.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return !p.full.empty() || p.done; })) {
      if (wait_hook_) {
        lock.unlock();
        wait_hook_();
        lock.lock();
      }
    }
  }
  std::array<const std::string*, kBuffersAhead> ready{};
  const size_t count = std::min(p.full.size(), ready.size());
  for (size_t i = 0; i < count; ++i) ready[i] = &p.full[i];
  lock.unlock();
  size_t given = 0, used_up = 0;
  while (given < n && used_up < count) {
    const std::string& front = *ready[used_up];
    const size_t take = std::min(n - given, front.size() - front_pos_);
    std::memcpy(dst + given, front.data() + front_pos_, take);
    given += take;
    front_pos_ += take;
    if (front_pos_ == front.size()) {
      front_pos_ = 0;
      ++used_up;
    }
  }
  if (used_up > 0) {
    lock.lock();
    for (size_t i = 0; i < used_up; ++i) {
      if (p.spare.size() < kBuffersAhead) p.spare.push_back(std::move(p.full.front()));
      p.full.pop_front();
    }
    p.room.notify_one();
  }
  return given;
}

void ByteSource::fill_head() {
  head_filled_ = true;
  // Read until a byte that is not blank shows, or the head is full.
  auto shown = [&] {
    for (size_t i = bom_length(head_); i < head_.size(); ++i)
      if (!blank(head_[i])) return true;
    return false;
  };
  std::string more(kHeadBytes, '\0');
  while (head_.size() < kHeadBytes && !shown() && !ended_) {
    const size_t got = pump_ ? read_decoded(more.data(), kHeadBytes - head_.size())
                             : read_plain(more.data(), kHeadBytes - head_.size());
    if (got == 0) break;
    head_.append(more.data(), got);
  }
}

std::string_view ByteSource::head() {
  if (!head_filled_) {
    // The raw bytes read for the magic are the head of a plain input;
    // a compressed one starts its head from the decoded bytes.
    if (pump_) head_.clear();
    fill_head();
  }
  return head_;
}

size_t ByteSource::read(char* dst, size_t n) {
  if (n == 0) return 0;
  if (!head_filled_ && pump_) head();
  if (head_given_ < head_.size()) {
    const size_t take = std::min(n, head_.size() - head_given_);
    std::memcpy(dst, head_.data() + head_given_, take);
    head_given_ += take;
    return take;
  }
  return pump_ ? read_decoded(dst, n) : read_plain(dst, n);
}

}  // namespace zb
