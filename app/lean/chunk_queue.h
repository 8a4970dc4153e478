// The hand-over of input chunks from the reader to the counting threads.
//
// A ChunkQueue holds at most depth chunks: push() waits while it is full,
// pop() while it is empty and not closed, so the reader runs at most that
// far ahead and the chunks in memory stay bounded.  The reader's wait
// looks up now and then (poll: the cancel check) and ends when the queue
// is abandoned, so that a counter that failed cannot leave it waiting.
// Buffers the counters are done with come back through give_back() for
// the reader to fill again (spare()), so a run allocates its chunk
// buffers once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/inputs/record_reader.h"

namespace zb {

// One chunk of whole lines; seq is its place in the input.
// A chunk of records (JSON, CSV) holds them undecoded instead, with its
// place among the record chunks for the readers' filter.
struct Chunk {
  uint64_t seq = 0;
  std::string bytes;
  bool has_records = false;
  uint64_t filter_seq = 0;
  RecordChunk records;
};

class ChunkQueue {
 public:
  explicit ChunkQueue(size_t depth) : depth_(depth) {}
  // Queues c once there is room; poll (when given) is called every 50 ms
  // or so while it waits.  False when the queue was closed or abandoned:
  // nobody takes chunks any more.
  bool push(Chunk c, const std::function<void()>& poll = {}) {
    std::unique_lock<std::mutex> lock(mu_);
    while (!closed_ && q_.size() >= depth_) {
      room_.wait_for(lock, std::chrono::milliseconds(50));
      if (poll) {
        lock.unlock();
        poll();
        lock.lock();
      }
    }
    if (closed_) return false;
    q_.push_back(std::move(c));
    ready_.notify_one();
    return true;
  }
  bool pop(Chunk& c) {
    std::unique_lock<std::mutex> lock(mu_);
    ready_.wait(lock, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return false;
    c = std::move(q_.front());
    q_.pop_front();
    room_.notify_one();
    return true;
  }
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    ready_.notify_all();
  }
  // Closes the queue and drops the chunks not yet taken: the run stops
  // early, and the counters return after the chunk they are counting.
  void abandon() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    q_.clear();
    ready_.notify_all();
    room_.notify_all();
  }
  // Buffers handed back by the counters, for the reader to fill again.
  void give_back(std::string s) {
    std::lock_guard<std::mutex> lock(mu_);
    if (spare_.size() < depth_ + 1) spare_.push_back(std::move(s));
  }
  std::string spare() {
    std::lock_guard<std::mutex> lock(mu_);
    if (spare_.empty()) return {};
    std::string s = std::move(spare_.back());
    spare_.pop_back();
    return s;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<Chunk> q_;
  std::vector<std::string> spare_;
  size_t depth_;
  bool closed_ = false;
};

}  // namespace zb
