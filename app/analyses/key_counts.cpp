// Key counts: parts, batches, runs, the merge and the ranking.
#include "app/analyses/key_counts.h"

#include <algorithm>
#include <memory>

#include "app/analyses/key_hash.h"
#include "app/common/worker_threads.h"

namespace zb {

namespace {

// The tallies of a sorted table, in its order.
class TableSource : public TallySource {
 public:
  explicit TableSource(const WordTable& t) : t_(t) {}
  bool next(WordTally& out) override {
    if (i_ >= t_.size()) return false;
    out = t_.tally(i_++);
    return true;
  }

 private:
  const WordTable& t_;
  size_t i_ = 0;
};

// The part a key belongs to, by the high half of its hash: a table finds
// its slots by the low bits.
size_t part_of(uint64_t hash, size_t parts) {
  return static_cast<size_t>(((hash >> 32) * parts) >> 32);
}

}  // namespace

// ---------------------------------------------------------------------------

void KeyTable::add_batch(const KeyBatch& batch, KeyMemory& memory) {
  std::lock_guard<std::mutex> lock(mu_);
  add_locked(batch, memory);
}

bool KeyTable::try_add_batch(const KeyBatch& batch, KeyMemory& memory) {
  std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  add_locked(batch, memory);
  return true;
}

void KeyTable::add_locked(const KeyBatch& batch, KeyMemory& memory) {
  memory_ = &memory;
  const size_t in_use = memory.in_use.load(std::memory_order_relaxed);
  const size_t others = in_use > counted_ ? in_use - counted_ : 0;
  if (table_.size() > 0 && table_.would_pass(memory.budget > others ? memory.budget - others : 0))
    spill();
  const char* bytes = batch.bytes.data();
  const KeyBatch::Item* items = batch.items.data();
  table_.add_batch(batch.items.size(), [&](size_t i) {
    const KeyBatch::Item& k = items[i];
    return WordTable::Hashed{std::string_view(bytes + k.at, k.len), k.hash, k.post};
  });
  const size_t now = table_.memory();
  if (now >= counted_) memory.in_use.fetch_add(now - counted_, std::memory_order_relaxed);
  else memory.in_use.fetch_sub(counted_ - now, std::memory_order_relaxed);
  counted_ = now;
}

// With the part's lock held, or once no thread adds any more.
void KeyTable::spill() {
  if (table_.size() > 0) {
    table_.sort_by_word();
    channel_.spill().write_run(table_.size(),
                               [&](size_t i) -> const WordTally& { return table_.tally(i); });
  }
  release();
}

void KeyTable::release() {
  table_.clear();
  if (memory_) {
    const size_t now = table_.memory();
    if (now >= counted_) memory_->in_use.fetch_add(now - counted_, std::memory_order_relaxed);
    else memory_->in_use.fetch_sub(counted_ - now, std::memory_order_relaxed);
    counted_ = now;
  }
}

KeyBuffer::KeyBuffer(KeyChannel& channel, KeyMemory& memory, size_t flush_bytes)
    : channel_(channel), memory_(memory), flush_bytes_(flush_bytes), batches_(channel.parts()) {}

void KeyBuffer::add(std::string_view key, uint64_t post) {
  KeyHash h;
  h.add(key);
  add(&key, 1, h.hash(), post);
}

void KeyBuffer::add(const std::string_view* pieces, size_t n, uint64_t hash, uint64_t post) {
  KeyBatch& b = batches_[part_of(hash, batches_.size())];
  const size_t at = b.bytes.size();
  for (size_t i = 0; i < n; ++i) b.bytes.append(pieces[i]);
  const size_t len = b.bytes.size() - at;
  b.items.push_back({hash, post, static_cast<uint32_t>(at), static_cast<uint32_t>(len)});
  held_ += len + sizeof(KeyBatch::Item);
}

void KeyBuffer::hand_over(size_t part) {
  KeyBatch& b = batches_[part];
  if (b.items.empty()) return;
  channel_.part(part).add_batch(b, memory_);
  held_ -= b.memory();
  b.bytes.clear();
  b.items.clear();
}

void KeyBuffer::try_hand_over(size_t part) {
  KeyBatch& b = batches_[part];
  if (!channel_.part(part).try_add_batch(b, memory_)) return;
  held_ -= b.memory();
  b.bytes.clear();
  b.items.clear();
}

void KeyBuffer::end_post() {
  for (size_t p = 0; p < batches_.size(); ++p) {
    const size_t m = batches_[p].memory();
    if (m >= KeyBuffer::kWaitFlushes * flush_bytes_) hand_over(p);
    else if (m >= flush_bytes_) try_hand_over(p);
  }
}

void KeyBuffer::flush() {
  for (size_t p = 0; p < batches_.size(); ++p) hand_over(p);
}

// ---------------------------------------------------------------------------

Status KeyChannel::open(const std::string& dir, size_t parts, size_t block) {
  parts_.clear();
  for (size_t i = 0; i < std::max<size_t>(parts, 1); ++i)
    parts_.push_back(std::make_unique<KeyTable>(*this, block));
  return spill_.open(dir);
}

// The parts written as runs, each on a thread of its own.
Status KeyChannel::spill_all() {
  WorkerThreads spilling;
  for (auto& t : parts_) spilling.start([p = t.get()] { p->spill(); });
  return spilling.join();
}

Status KeyChannel::merge(const MergeLimits& limits, const std::function<void(const WordTally&)>& out,
                       const std::function<void()>& poll) {
  if (spill_.runs_written() == 0) {
    {
      WorkerThreads sorting;
      for (auto& t : parts_) sorting.start([p = t.get()] { p->table_.sort_by_word(); });
      if (Status s = sorting.join(); !s.ok()) return s;
    }
    std::vector<std::unique_ptr<TableSource>> own;
    std::vector<TallySource*> sources;
    for (auto& t : parts_) {
      own.push_back(std::make_unique<TableSource>(t->table_));
      sources.push_back(own.back().get());
    }
    merge_tallies(sources, word_before, true, true, out, poll);
    for (auto& t : parts_) t->release();
    return Status::OK();
  }
  if (Status s = spill_all(); !s.ok()) return s;
  const std::vector<SpillRun> runs = reduce_runs(spill_, spill_.take_runs(), limits.fan_in,
                                                 limits.buffer, word_before, true, poll);
  RunSources merge(spill_, runs, limits.buffer);
  merge_tallies(merge.sources, word_before, true, false, out, poll);
  return spill_.status();
}

Status KeyChannel::ranked(const MergeLimits& limits, SpillFile& rank_file,
                        const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  // Ranking in memory holds every part's tallies once more.
  size_t held = 0, keys = 0;
  for (const auto& t : parts_) {
    held += t->table_.memory();
    keys += t->table_.size();
  }
  if (limits.memory > 0 && held + keys * sizeof(WordTally) > limits.memory) {
    if (Status s = spill_all(); !s.ok()) return s;
  }
  if (spill_.runs_written() > 0) {
    KeyRanking ranking(rank_file, limits);
    if (Status s = merge(limits, [&](const WordTally& t) { ranking.add(t); }, poll); !s.ok())
      return s;
    ranking.finish(0, out, poll);
    return rank_file.status();
  }
  std::vector<std::vector<WordTally>> ranked(parts_.size());
  {
    WorkerThreads ranking;
    for (size_t p = 0; p < parts_.size(); ++p) {
      ranking.start([&, p] {
        const WordTable& t = parts_[p]->table_;
        std::vector<WordTally>& v = ranked[p];
        v.reserve(t.size());
        for (size_t i = 0; i < t.size(); ++i) v.push_back(t.tally(i));
        std::sort(v.begin(), v.end(), rank_before);
      });
    }
    if (Status s = ranking.join(); !s.ok()) return s;
  }
  std::vector<std::unique_ptr<VectorSource>> own;
  std::vector<TallySource*> sources;
  for (const auto& v : ranked) {
    own.push_back(std::make_unique<VectorSource>(v));
    sources.push_back(own.back().get());
  }
  merge_tallies(sources, rank_before, false, true, out, poll);
  for (auto& t : parts_) t->release();
  return Status::OK();
}

// ---------------------------------------------------------------------------

void KeyRanking::finish(size_t max, const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  size_t given = 0;
  ranked_->finish(limits_.fan_in, limits_.buffer, poll, [&](const WordTally& t) {
    if (max == 0 || given < max) out(t);
    ++given;
  });
  ranked_.reset();
  ranked_.emplace(file_, limits_.rank_limit, true);
}

}  // namespace zb
