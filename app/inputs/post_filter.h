// What becomes of the decoded posts, decided in the order of the input.
//
// PostFilter takes each decoded chunk in turn (by its seq, the first 0,
// then 1, 2, ...; a thread whose chunk is not next waits for the ones
// before it), so that the outcome is that of one reader going through
// the inputs from the first byte to the last, however many threads
// decode.  For each post it clears keep for a duplicate (an id of the
// same platform already kept; unless keep_duplicates) and for a retweet
// that --retweets leaves out (posts of JSON sources only: text and CSV
// carry no such mark), and counts everything into the ReaderSummary.
// The first three problems of each kind are told to the warn callback,
// in order, as "FILE:LINE: what (skipped)"; with strict, the first
// invalid record stops the reading: settle() is false and error() says
// "FILE:LINE: invalid JSON".  abandon() releases every waiting thread
// (their settle() returns false).
//
// The duplicate check keeps a 64-bit hash of each id (16 bytes a post).
// hash_ids() works the hashes out ahead, on the thread that decoded the
// posts, so that settle(), which runs one chunk at a time, only looks
// them up (it hashes what was not hashed yet itself).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/inputs/post_batch.h"
#include "app/inputs/read_options.h"
#include "app/inputs/record_reader.h"

namespace zb {

// A set of 64-bit hashes, open addressing; 0 stands for "empty".
class HashSet {
 public:
  // True when h was not there (and is now).
  bool insert(uint64_t h);
  // Asks for h's first slot to be fetched into the cache: an insert of h
  // soon after then finds it there.
  void prefetch(uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (h & (slots_.size() - 1)));
  }
  size_t size() const { return size_; }

 private:
  void grow();
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
  bool has_zero_ = false;
};

// The id hash of each post of the batch not hashed yet.
void hash_ids(PostBatch& posts);

class PostFilter {
 public:
  using Warn = std::function<void(const std::string& line)>;
  PostFilter(const ReadOptions& options, Warn warn);

  bool settle(uint64_t seq, const InputInfo& input, PostBatch& posts, const DecodeCounts& counts);
  void abandon();
  // A chunk with no records (or none counted) still takes its turn.
  bool pass(uint64_t seq);

  const ReaderSummary& summary() const { return summary_; }
  ReaderSummary& summary() { return summary_; }
  const std::string& error() const { return error_; }

 private:
  bool wait_turn(std::unique_lock<std::mutex>& lock, uint64_t seq);
  void apply(const InputInfo& input, PostBatch& posts, const DecodeCounts& counts);

  const ReadOptions options_;
  Warn warn_;
  std::mutex mu_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  bool abandoned_ = false;
  ReaderSummary summary_;
  HashSet seen_;
  std::string error_;
  size_t warned_[4] = {0, 0, 0, 0};
};

}  // namespace zb
