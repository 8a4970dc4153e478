// Key counts: parts, batches, runs, the merge and the ranking.
#include "app/analyses/key_counts.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "app/analyses/key_hash.h"
#include "app/common/worker_threads.h"

namespace zb {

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
  // Kept for account(), which does nothing while memory_ is null, so it has to be set before a
  // spill() below can reach it.
  memory_ = &memory;
  const size_t in_use = memory.in_use.load(std::memory_order_relaxed);
  // The shared total includes this part's own counted_, which is taken out to see what the others
  // hold. With a budget of 100, 90 in use and 30 of them this part's, others is 60 and room 40; if
  // table_ holds 10 of that, ids_ may grow to 30. Each difference stops at 0, as an unsigned one
  // would wrap to a huge limit.
  const size_t others = in_use > counted_ ? in_use - counted_ : 0;
  const size_t room = memory.budget > others ? memory.budget - others : 0;
  const auto less = [room](size_t n) { return room > n ? room - n : 0; };
  // A part without keys skips the spill, which would write nothing: its first batch goes in even
  // when that passes the budget.
  if ((table_.size() > 0 || ids_.size() > 0) &&
      ((!batch.ids.empty() && ids_.would_pass(less(table_.memory()), batch.ids.size())) ||
       (!batch.items.empty() && table_.would_pass(less(ids_.memory()))))) {
    spill();
  }
  if (!batch.items.empty()) {
    const char* bytes = batch.bytes.data();
    const KeyBatch::Item* items = batch.items.data();
    table_.add_batch(batch.items.size(), [&](size_t i) {
      const KeyBatch::Item& k = items[i];
      return WordTable::Hashed{std::string_view(bytes + k.at, k.len), k.hash, k.post};
    });
  }
  if (!batch.ids.empty()) ids_.add_batch(batch.ids.data(), batch.ids.size());
  // Checked right after the batch, under the same lock, because a narrow table with a full count
  // must not take another one.
  if (ids_.full_count()) spill();
  account();
}

// With the part's lock held, or once no thread adds any more.
void KeyTable::spill() {
  // The runs are written from the tables, so this comes before they are emptied; account() comes
  // last so that it sees what ids_ still holds after its restart.
  write_runs();
  table_.clear();
  ids_.restart();
  account();
}

// Up to two runs, since the two tables sort separately. The part's memory is still held and
// counted afterwards: the caller empties it.
void KeyTable::write_runs() {
  if (table_.size() > 0) {
    table_.sort_by_word();
    runs_.push_back(channel_.spill().write_run(
        table_.size(), [&](size_t i) -> const WordTally& { return table_.tally(i); }));
  }
  if (ids_.size() > 0) {
    const std::shared_ptr<const IdRanks> ranks = channel_.words_->ranks();
    ids_.sort_by_bytes(*ranks);
    // One string and one tally serve the whole run: each call overwrites them, so a returned tally
    // holds only until the next call.
    std::string key;
    WordTally t;
    runs_.push_back(channel_.spill().write_run(
        ids_.size(), ids_.run_bytes(*ranks),
        [&](size_t i) -> const WordTally& { return channel_.id_tally(ids_, i, *ranks, key, t); }));
  }
}

void KeyTable::release() {
  table_.clear();
  ids_.clear();
  account();
}

// Moves the shared total by the change since the last call only. If counted_ is 48 and the tables
// now take 16, 32 is subtracted; the two branches keep the unsigned difference from wrapping.
// Relaxed order is enough, as the total is a plain number that publishes no other data.
void KeyTable::account() {
  if (memory_) {
    const size_t now = table_.memory() + ids_.memory();
    if (now >= counted_) memory_->in_use.fetch_add(now - counted_, std::memory_order_relaxed);
    else memory_->in_use.fetch_sub(counted_ - now, std::memory_order_relaxed);
    counted_ = now;
  }
}

// The batches are sized once from the channel's parts, so the channel must be open by now and keep
// its number of parts while the buffer lives.
KeyBuffer::KeyBuffer(KeyChannel& channel, KeyMemory& memory, size_t flush_bytes)
    : channel_(channel), memory_(memory), flush_bytes_(flush_bytes), batches_(channel.parts()) {}

void KeyBuffer::add(std::string_view key, uint64_t post) {
  KeyHash h;
  h.add(key);
  add(&key, 1, h.hash(), post);
}

void KeyBuffer::add(const std::string_view* pieces, size_t n, uint64_t hash, uint64_t post) {
  // The part follows from the hash alone, so equal keys from different threads meet in one table.
  // With 4 parts, a high half of 0xC0000000 gives part 3.
  KeyBatch& b = batches_[key_part(hash, batches_.size())];
  const size_t at = b.bytes.size();
  for (size_t i = 0; i < n; ++i) b.bytes.append(pieces[i]);
  const size_t len = b.bytes.size() - at;
  // The key is kept as an offset, not a pointer, because bytes may move as it grows. Offset and
  // length have 32 bits, so a batch's bytes must stay below 4 GiB.
  b.items.push_back({hash, post, static_cast<uint32_t>(at), static_cast<uint32_t>(len)});
  // Must grow by just what KeyBatch::memory() grows by, as taken() subtracts that sum again.
  held_ += len + sizeof(KeyBatch::Item);
}

void KeyBuffer::hand_over(size_t part) {
  KeyBatch& b = batches_[part];
  if (b.empty()) return;
  channel_.part(part).add_batch(b, memory_);
  taken(b);
}

void KeyBuffer::try_hand_over(size_t part) {
  KeyBatch& b = batches_[part];
  // When the part is busy the batch stays as it is and goes on growing until a later end_post().
  if (channel_.part(part).try_add_batch(b, memory_)) taken(b);
}

void KeyBuffer::taken(KeyBatch& b) {
  // Comes before the clearing, after which memory() would be 0 and held_ would keep the batch's
  // bytes for good.
  held_ -= b.memory();
  b.bytes.clear();
  b.items.clear();
  b.ids.clear();
}

// With flush_bytes at 64 KiB, a batch of 64 KiB up to 256 KiB is handed over only if its part is
// free; from 256 KiB on the thread waits for the lock, which bounds how far a batch grows past a
// busy part.
void KeyBuffer::end_post() {
  for (size_t p = 0; p < batches_.size(); ++p) {
    const size_t m = batches_[p].memory();
    if (m >= KeyBuffer::kWaitFlushes * flush_bytes_) hand_over(p);
    else if (m >= flush_bytes_) try_hand_over(p);
  }
}

// Needed once a thread's last post is done: merge_parts() reads the parts only and does not see
// keys still in a buffer.
void KeyBuffer::flush() {
  for (size_t p = 0; p < batches_.size(); ++p) hand_over(p);
}

// ---------------------------------------------------------------------------

Status KeyChannel::open(const std::string& dir, size_t parts, size_t block, WordIds* words,
                        char sep, size_t pieces) {
  words_ = words;
  sep_ = sep;
  parts_.clear();
  // At least one part, so that key_part() always has a part to name. Each part keeps a reference
  // to this channel, which must therefore stay where it is.
  for (size_t i = 0; i < std::max<size_t>(parts, 1); ++i)
    parts_.push_back(std::make_unique<KeyTable>(*this, block, pieces <= 2));
  dir_ = dir;
  return spill_.open(dir);
}

const WordTally& KeyChannel::id_tally(const IdTable& t, size_t i, const IdRanks& ranks,
                                      std::string& key, WordTally& out) const {
  t.key_bytes(i, ranks, sep_, key);
  const IdTable::Tally s = t.tally(i);
  out = WordTally{};
  out.count = s.count;
  out.tweets = s.tweets;
  // Points into key, so the tally is good until key changes. data() is not null even for an empty
  // string, so it can't be taken for the null text that ends a part.
  out.text = key.data();
  out.word_len = static_cast<uint16_t>(key.size());
  return out;
}

// The parts written as runs, each on a thread of its own.
Status KeyChannel::spill_all() {
  // write_runs() and release() take no lock here, so no thread may still be adding.
  WorkerThreads spilling;
  for (auto& t : parts_) {
    spilling.start([p = t.get()] {
      p->write_runs();
      p->release();
    });
  }
  return spilling.join();
}

namespace {

// Thrown inside a part's thread to end its merge when the step is left.
struct Stopped {};

}  // namespace

Status KeyChannel::merge_parts(const MergeLimits& limits, const PartOut& out,
                               const std::function<void()>& poll) {
  // Keys of bytes and keys of numbers come in two orders of their own:
  // a part that holds both is merged from runs.
  bool spilled = spill_.runs_written() > 0;
  // One part with keys of bytes sends every part through runs, even if nothing spilled before: the
  // direct path below reads ids_ only and would leave out the keys in table_.
  for (const auto& t : parts_) spilled = spilled || t->table_.size() > 0;
  if (spilled) {
    if (Status s = spill_all(); !s.ok()) return s;
  }
  // The parts keep their own lists of runs; the file's is cleared.
  spill_.take_runs();
  if (Status s = reduce_parts(limits, poll); !s.ok()) return s;
  size_t runs = 0;
  for (auto& t : parts_) runs += t->runs_.size();
  // The parts read their runs at once, through buffers that together take
  // what one merge of fan_in runs would.
  const size_t buffer = shared_run_buffer(limits.buffer, limits.fan_in, runs);
  // Declared outside the block of the threads, so that it outlives them.
  std::atomic<bool> stop{false};
  {
    WorkerThreads merging([&stop] { stop = true; });
    for (size_t p = 0; p < parts_.size(); ++p) {
      merging.start([&, p] {
        KeyTable& t = *parts_[p];
        uint32_t ticks = 0;
        auto each = [&](const WordTally& w) {
          // The flag is looked at once in 4096 tallies, which keeps its cost off the others.
          // Throwing is the way out from inside merge_tallies(), and a part stopped so gets no end
          // tally.
          if ((++ticks & 0xFFFu) == 0 && stop) throw Stopped{};
          out(p, w);
        };
        try {
          if (!spilled) {
            if (t.ids_.size() > 0) {
              const std::shared_ptr<const IdRanks> ranks = words_->ranks();
              t.ids_.sort_by_bytes(*ranks);
              std::string key;
              WordTally tally;
              for (size_t i = 0; i < t.ids_.size(); ++i) each(id_tally(t.ids_, i, *ranks, key, tally));
            }
          } else {
            // The part's runs lie in its own reduced file if it has one, else in the channel's;
            // reduced_ may be shorter than the parts or hold nulls.
            RunSources sources(p < reduced_.size() && reduced_[p] ? *reduced_[p] : spill_,
                               t.runs_, buffer);
            merge_tallies(sources.sources, word_before, true, false, each);
          }
          out(p, WordTally{});  // the end of the part
        } catch (const Stopped&) {
        }
      });
    }
    if (Status s = merging.join(poll); !s.ok()) return s;
  }
  for (auto& t : parts_) {
    t->release();
    t->runs_.clear();
  }
  // Asked after the threads have done their reading. The first failure is kept, while the totals
  // still take in every reduced file.
  Status read = spill_.status();
  for (const auto& f : reduced_) {
    if (!f) continue;
    reduced_bytes_ += f->bytes_written();
    reduced_runs_ += f->runs_written();
    if (read.ok()) read = f->status();
  }
  reduced_.clear();
  return read;
}

// A part with more runs than one merge takes merges them down first, into
// a file of its own, all such parts at once.
Status KeyChannel::reduce_parts(const MergeLimits& limits, const std::function<void()>& poll) {
  // Pointers to the parts' own lists, in part order, which is why reduced_[p] above goes with part
  // p.
  std::vector<std::vector<SpillRun>*> runs;
  for (auto& t : parts_) runs.push_back(&t->runs_);
  // The zb:: is needed, as the member of the same name hides the free function.
  return zb::reduce_parts(spill_, runs, &reduced_, dir_, limits.fan_in, limits.buffer, word_before,
                          true, poll);
}

size_t KeyChannel::held() const {
  size_t n = 0;
  for (const auto& t : parts_) n += t->memory();
  return n;
}

Status KeyChannel::ranked(const MergeLimits& limits, std::vector<SpillFile>& rank_files,
                          const std::function<void(const WordTally&)>& out,
                          const std::function<void()>& poll) {
  return ranked(
      limits, rank_files, {}, [&out](const WordTally& t, std::string_view) { out(t); }, poll);
}

Status KeyChannel::ranked(const MergeLimits& limits, std::vector<SpillFile>& rank_files,
                          const PreparePiece& prepare, const PieceOut& out,
                          const std::function<void()>& poll, CountRanks* counts) {
  // The parts' rankings share what the tables leave of the memory; the
  // tables are gone once they spilled.
  const size_t held = spill_.runs_written() == 0 ? this->held() : 0;
  const size_t n = parts_.size();
  const size_t room = limits.memory > held ? limits.memory - held : 0;
  // Half of the room goes to the rankings, split among the parts; the other half goes to
  // merge_part_rankings() below. With 1024 MiB of memory, 256 held and 8 parts, room is 768 and
  // each part gets 48 MiB.
  const size_t limit = std::max(limits.rank_limit, room / 2) / n;
  const size_t fan_in = std::max<size_t>(limits.fan_in / n, 2);
  std::vector<std::unique_ptr<RankedWords>> ranks;
  for (size_t p = 0; p < n; ++p)
    ranks.push_back(std::make_unique<RankedWords>(rank_files[p], std::max<size_t>(limit, 1 << 20), true));
  std::vector<std::vector<TallySource*>> part_sources(n);
  // A CountRanks per part lets the threads count without a lock; they are merged once all have
  // joined.
  std::vector<CountRanks> part_counts(counts ? n : 0);
  const Status merged = merge_parts(
      limits,
      [&](size_t p, const WordTally& t) {
        // The end of the part: its ranking is turned into sources here, still on the part's own
        // thread. The pointers stored are used by the merge below, so ranks has to live until that
        // is over.
        if (t.text == nullptr) {
          ranks[p]->sources(fan_in, limits.buffer, {}, &part_sources[p], true);
          return;
        }
        ranks[p]->add(t);
        if (counts) part_counts[p].add(t.count);
      },
      poll);
  if (!merged.ok()) return merged;
  // Has to come before merge_part_rankings(), whose prepare may look up ranks in counts.
  if (counts) {
    for (const CountRanks& c : part_counts) counts->merge(c);
    counts->finish();
  }
  if (Status s = merge_part_rankings(ranks, part_sources, prepare, out, poll,
                                     std::max<size_t>(room / 2, 1 << 20));
      !s.ok())
    return s;
  for (const SpillFile& f : rank_files)
    if (Status s = f.status(); !s.ok()) return s;
  return Status::OK();
}

// ---------------------------------------------------------------------------

void KeyRanking::finish(size_t max, const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  size_t given = 0;
  ranked_->finish(limits_.fan_in, limits_.buffer, poll, [&](const WordTally& t) {
    // Tallies past max are still drawn from the ranking, just not handed out: with max 2, the
    // third arrives when given is 2 and is dropped.
    if (max == 0 || given < max) out(t);
    ++given;
  });
  ranked_.reset();
  // A new ranking over the same file and limit, as add() uses ranked_ without checking that it
  // holds one.
  ranked_.emplace(file_, limits_.rank_limit, true);
}

}  // namespace zb
