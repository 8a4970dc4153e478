// Each part's share of the groups, and their merge.
#include "app/analyses/group_partials.h"

#include <algorithm>
#include <memory>

namespace zb {

namespace {

// The kinds of records, in `first`; a candidate's is 0.
constexpr uint64_t kOpen = ~uint64_t{0};
constexpr uint64_t kWatched = kOpen - 1;
constexpr uint64_t kClose = kOpen - 2;

WordTally record(std::string_view text, uint64_t kind, uint64_t count, uint64_t tweets) {
  WordTally t;
  t.text = text.data();
  t.word_len = static_cast<uint16_t>(text.size());
  t.count = count;
  t.tweets = tweets;
  t.first = kind;
  return t;
}

// Of two candidates, the one later in rank (smaller count, or an equal
// count and a larger word): the top of the heap of those kept.
bool ranks_before(uint64_t ca, std::string_view a, uint64_t cb, std::string_view b) {
  return ca != cb ? ca > cb : a < b;
}

}  // namespace

GroupPartWriter::GroupPartWriter(SpillFile& file, size_t top,
                                 const std::function<bool(std::string_view)>& left_out,
                                 const std::unordered_map<std::string_view, size_t>& watch)
    : file_(file), top_(top), left_out_(left_out), watch_(watch) {}

void GroupPartWriter::add(const WordTally& key) {
  if (key.text == nullptr) {
    if (open_) close_group();
    if (started_) file_.end_run();
    return;
  }
  const std::string_view k = key.word();
  const size_t nul = k.find('\0');
  const std::string_view name = k.substr(0, nul);
  const std::string_view word = nul == std::string_view::npos ? std::string_view() : k.substr(nul + 1);
  if (!open_ || name != group_) {
    if (open_) close_group();
    open_group(name);
  }
  if (word.empty()) {
    posts_ += key.count;
    return;
  }
  total_ += key.count;
  if (const auto it = watch_.find(word); it != watch_.end())
    watched_.emplace_back(it->second, key.count);
  if (left_out_ && left_out_(word)) return;
  consider(key, word);
}

void GroupPartWriter::open_group(std::string_view name) {
  if (!started_) file_.begin_run();
  started_ = open_ = true;
  group_.assign(name);
  posts_ = total_ = 0;
  kept_.clear();
  watched_.clear();
  file_.add(record(group_, kOpen, 0, 0));
}

// Every word goes out at once when all are kept; else the heap keeps the
// first top_ by rank.
void GroupPartWriter::consider(const WordTally& t, std::string_view word) {
  if (top_ == 0) {
    WordTally c = t;
    c.text = word.data();
    c.word_len = static_cast<uint16_t>(word.size());
    c.link_len = 0;
    c.first = 0;
    file_.add(c);
    return;
  }
  auto later = [](const Candidate& a, const Candidate& b) {
    return ranks_before(a.count, a.word, b.count, b.word);
  };
  if (kept_.size() == top_) {
    const Candidate& last = kept_.front();
    if (!ranks_before(t.count, word, last.count, last.word)) return;
    std::pop_heap(kept_.begin(), kept_.end(), later);
    kept_.back().count = t.count;
    kept_.back().tweets = t.tweets;
    kept_.back().word.assign(word);
  } else {
    kept_.push_back({t.count, t.tweets, std::string(word)});
  }
  std::push_heap(kept_.begin(), kept_.end(), later);
}

void GroupPartWriter::close_group() {
  std::sort(kept_.begin(), kept_.end(),
            [](const Candidate& a, const Candidate& b) { return a.word < b.word; });
  for (const Candidate& c : kept_) file_.add(record(c.word, 0, c.count, c.tweets));
  for (const auto& [index, count] : watched_) file_.add(record("", kWatched, index, count));
  file_.add(record("", kClose, posts_, total_));
  open_ = false;
}

// ---------------------------------------------------------------------------

namespace {

// One part's run, read a record at a time.  The candidates of the group
// at hand are a source that ends at the first record that is not one;
// that record is then held (its bytes stay valid until the next read).
class PartRun : public TallySource {
 public:
  PartRun(SpillFile& file, SpillRun run, size_t buffer) : reader_(file, run, buffer) { read(); }
  bool held() const { return held_; }
  const WordTally& pending() const { return pending_; }
  // Lets the held record go and holds the next one, if any.
  void read() { held_ = reader_.next(pending_); }
  void drop() { held_ = false; }
  bool next(WordTally& t) override {
    if (held_ || !reader_.next(t)) return false;
    if (t.first == 0) return true;
    pending_ = t;
    held_ = true;
    return false;
  }

 private:
  RunReader reader_;
  WordTally pending_;
  bool held_ = false;
};

}  // namespace

bool merge_group_partials(std::vector<SpillFile>& files, size_t buffer, const GroupVisitor& visit,
                          const std::function<void()>& poll) {
  std::vector<std::unique_ptr<PartRun>> parts;
  for (SpillFile& f : files)
    for (const SpillRun& r : f.take_runs()) parts.push_back(std::make_unique<PartRun>(f, r, buffer));
  std::string name;
  std::vector<PartRun*> active;
  std::vector<TallySource*> sources;
  for (;;) {
    // Every part is at an opening record, or at its end.
    const PartRun* first = nullptr;
    for (const auto& p : parts)
      if (p->held() && (first == nullptr || p->pending().word() < first->pending().word()))
        first = p.get();
    if (first == nullptr) break;
    name.assign(first->pending().word());
    active.clear();
    sources.clear();
    for (const auto& p : parts) {
      if (!p->held() || p->pending().word() != name) continue;
      p->drop();
      active.push_back(p.get());
      sources.push_back(p.get());
    }
    visit.begin(name);
    merge_tallies(sources, word_before, false, false, visit.candidate, poll);
    uint64_t posts = 0, total = 0;
    for (PartRun* p : active) {
      for (; p->held() && p->pending().first == kWatched; p->read())
        visit.watched(static_cast<size_t>(p->pending().count), p->pending().tweets);
      if (p->held() && p->pending().first == kClose) {
        posts += p->pending().count;
        total += p->pending().tweets;
        p->read();
      }
    }
    visit.end(posts, total);
  }
  for (const SpillFile& f : files)
    if (f.failed()) return false;
  return true;
}

}  // namespace zb
