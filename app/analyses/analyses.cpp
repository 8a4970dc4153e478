// The analyses: counting posts, then merging and writing each count.
#include "app/analyses/analyses.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "app/analyses/analysis_files.h"
#include "app/analyses/group_partials.h"
#include "app/analyses/key_hash.h"
#include "app/common/worker_threads.h"
#include "app/common/version.h"
#include "app/outputs/result_format.h"
#include "runtime/path.h"

namespace zb {

namespace {

// A group's name in its keys: at most this many bytes, no NUL (the NUL
// ends the group in a key).
constexpr size_t kGroupWidth = 1000;

void group_of(GroupKey k, const PostWords& p, int tz, std::string& out) {
  out.clear();
  if (is_period(k)) {
    if (p.time) out = period_key(k, *p.time, tz);
    return;
  }
  for (const char c : k == GroupKey::Lang ? p.lang : p.author) {
    if (out.size() >= kGroupWidth) break;
    if (c != '\0') out.push_back(c);
  }
}

// A key of two parts, a NUL between them.
std::string_view first_part(std::string_view key) { return key.substr(0, key.find('\0')); }
std::string_view second_part(std::string_view key) {
  const size_t nul = key.find('\0');
  return nul == std::string_view::npos ? std::string_view() : key.substr(nul + 1);
}

// True for an OK status, else false with its message.
bool status_ok(const Status& s, std::string* error) {
  if (s.ok()) return true;
  *error = error_message(s.error());
  return false;
}

bool spill_ok(const SpillFile& f, std::string* error) {
  const Status s = f.status();
  if (s.ok()) return true;
  *error = error_message(s.error());
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Counting

PostCounter::PostCounter(Analyses& a, size_t flush_bytes, size_t cache_bytes)
    : a_(a), heads_(a.options_.by.size() * kHeads), cache_(*a.words_, cache_bytes) {
  for (auto& c : a.channels_)
    tables_.push_back(std::make_unique<KeyBuffer>(c->keys, a.memory_, flush_bytes));
}

void PostCounter::add(const PostWords& p, uint64_t post) {
  // The groups need no category; the others read them, the n-grams the
  // stop rule too.
  const LineWords& w = *p.words;
  const bool ngrams = a_.ngram_channel_ != Analyses::npos;
  if (ngrams || a_.hashtag_channel_ != Analyses::npos || a_.mention_channel_ != Analyses::npos) {
    cats_.resize(w.size());
    stopped_.resize(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
      cats_[i] = word_category(w.word(i), a_.rules_);
      stopped_[i] = ngrams && a_.stopped_ && cats_[i] == WordCategory::Word &&
                    a_.stopped_(w.word(i));
    }
  }
  // The numbers of the words some count reads: all of them for the
  // groups, else those of the categories the others take.
  ids_.assign(w.size(), 0);
  const bool all = !a_.options_.by.empty();
  const auto needed = [&](size_t i) {
    return all || (cats_[i] == WordCategory::Hashtag && a_.hashtag_channel_ != Analyses::npos) ||
           (cats_[i] == WordCategory::Atsign && a_.mention_channel_ != Analyses::npos) ||
           (cats_[i] == WordCategory::Word && ngrams);
  };
  if (p.numbers) {
    // A word without a number is kept as kNoNumber, so it is asked for once.
    constexpr uint32_t kNoNumber = ~0u;
    for (size_t i = 0; i < w.size(); ++i) {
      if (!needed(i)) continue;
      uint32_t& kept = *p.numbers[i];
      if (kept == 0) {
        // The table beside keeps it: no need for the cache.
        const uint32_t id = a_.words_->id(w.word(i));
        kept = id == 0 ? kNoNumber : id;
      }
      ids_[i] = kept == kNoNumber ? 0 : kept;
    }
  } else {
    for (size_t i = 0; i < w.size(); ++i)
      if (needed(i)) ids_[i] = cache_.id(w.word(i));
  }
  groups(p, post);
  if (a_.hashtag_channel_ != Analyses::npos) hashtags(p, post);
  if (a_.mention_channel_ != Analyses::npos) mentions(p, post);
  if (ngrams) ngrams_of(p, post);
  for (auto& t : tables_) t->end_post();
}

namespace {

IdKey id_key1(uint32_t a) { return id_key(&a, 1); }
IdKey id_key2(uint32_t a, uint32_t b) {
  const uint32_t k[2] = {a, b};
  return id_key(k, 2);
}
bool key_less(IdKey a, IdKey b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool key_same(IdKey a, IdKey b) { return a.hi == b.hi && a.lo == b.lo; }

}  // namespace

// Per key: the group once per post (its key ends in the NUL), and each
// word under the group.  A group and a word that both have numbers make
// a key of numbers, added once with the word's occurrences.
void PostCounter::groups(const PostWords& p, uint64_t post) {
  if (a_.options_.by.empty()) return;
  const LineWords& w = *p.words;
  counted_.clear();
  for (const uint32_t id : ids_)
    if (id != 0) counted_.push_back({id, 1});
  std::sort(counted_.begin(), counted_.end());
  size_t n = 0;
  for (size_t i = 0; i < counted_.size(); ++i) {
    if (n > 0 && counted_[n - 1].first == counted_[i].first) ++counted_[n - 1].second;
    else counted_[n++] = counted_[i];
  }
  counted_.resize(n);
  for (size_t g = 0; g < a_.options_.by.size(); ++g) {
    KeyBuffer& t = *tables_[g];
    const Head& head = head_of(g, p);
    const bool numbered = head.id != 0 && a_.empty_id_ != 0;
    std::string_view pieces[2] = {head.key, {}};
    if (numbered) {
      t.add_ids(id_key2(head.id, a_.empty_id_), 1);
      for (const auto& [id, times] : counted_) t.add_ids(id_key2(head.id, id), times);
    } else {
      t.add(pieces, 1, head.hash.hash(), post);
    }
    for (size_t i = 0; i < w.size(); ++i) {
      if (numbered && ids_[i] != 0) continue;
      KeyHash h = head.hash;
      pieces[1] = w.word(i);
      h.add(pieces[1]);
      t.add(pieces, 2, h.hash(), post);
    }
  }
}

// The period's key is the same for every post of the same day (of the
// same hour for hours), a language's or an author's for every post of it:
// only a post of a period or name not among those kept works it out.
const PostCounter::Head& PostCounter::head_of(size_t g, const PostWords& p) {
  Head* const kept = &heads_[g * kHeads];
  const GroupKey k = a_.options_.by[g];
  const int tz = a_.options_.tz_minutes;
  constexpr int64_t kFar = int64_t{1} << 60;  // no arithmetic near the ends of the range
  Head* head = nullptr;
  if (is_period(k) && p.time && *p.time > -kFar && *p.time < kFar) {
    const int64_t t = *p.time + int64_t{tz} * 60, step = k == GroupKey::Hour ? 3600 : 86400;
    const int64_t unit = t / step - (t % step < 0);
    head = &kept[static_cast<uint64_t>(unit) % kHeads];
    if (head->made && head->period && head->unit == unit) return *head;
    head->key = period_key(k, *p.time, tz);
    head->period = true;
    head->unit = unit;
  } else {
    group_of(k, p, tz, key_);
    uint64_t h = key_.size();
    for (size_t i = 0; i < std::min<size_t>(key_.size(), 16); ++i)
      h = (h ^ static_cast<unsigned char>(key_[i])) * 0x100000001B3ull;
    head = &kept[(h >> 7) % kHeads];
    if (head->made && !head->period && head->key.size() == key_.size() + 1 &&
        std::string_view(head->key).substr(0, key_.size()) == key_)
      return *head;
    head->key = key_;
    head->period = false;
  }
  head->made = true;
  head->id = cache_.id(head->key);
  head->key.push_back('\0');
  head->hash = KeyHash();
  head->hash.add(head->key);
  return *head;
}

// A pair's key: the two names with a NUL between them.
void PostCounter::add_pair(KeyBuffer& pairs, std::string_view a, std::string_view b,
                           uint64_t post) {
  const std::string_view pieces[3] = {a, std::string_view("\0", 1), b};
  KeyHash h;
  for (const std::string_view piece : pieces) h.add(piece);
  pairs.add(pieces, 3, h.hash(), post);
}

void PostCounter::add_pair(KeyBuffer& pairs, const Picked& a, const Picked& b, uint64_t post) {
  if (a.id != 0 && b.id != 0) pairs.add_ids(id_key2(a.id, b.id), 1);
  else add_pair(pairs, a.word, b.word, post);
}

void PostCounter::add_nodes(KeyBuffer& nodes, uint64_t post) {
  std::sort(picked_.begin(), picked_.end());
  size_t n = 0;
  for (size_t i = 0; i < picked_.size();) {
    size_t e = i + 1;
    while (e < picked_.size() && picked_[e] == picked_[i]) ++e;
    if (picked_[i].id != 0) nodes.add_ids(id_key1(picked_[i].id), e - i);
    else
      for (size_t k = i; k < e; ++k) nodes.add(picked_[i].word, post);
    picked_[n++] = picked_[i];
    i = e;
  }
  picked_.resize(n);
}

void PostCounter::hashtags(const PostWords& p, uint64_t post) {
  const LineWords& w = *p.words;
  KeyBuffer& nodes = *tables_[a_.hashtag_channel_];
  KeyBuffer& pairs = *tables_[a_.hashtag_channel_ + 1];
  picked_.clear();
  for (size_t i = 0; i < w.size(); ++i)
    if (cats_[i] == WordCategory::Hashtag) picked_.push_back({w.word(i), ids_[i]});
  add_nodes(nodes, post);
  for (size_t i = 0; i < picked_.size(); ++i) {
    for (size_t j = i + 1; j < picked_.size(); ++j) add_pair(pairs, picked_[i], picked_[j], post);
  }
}

void PostCounter::mentions(const PostWords& p, uint64_t post) {
  if (p.author.empty()) {
    ++posts_without_author_;
    return;
  }
  // The author as the @-name the word rules make of it.
  key_.assign("@");
  key_.append(p.author.substr(0, kGroupWidth));
  extract_line(key_, a_.rules_, author_words_);
  if (author_words_.size() > 0 &&
      word_category(author_words_.word(0), a_.rules_) == WordCategory::Atsign)
    me_.assign(author_words_.word(0));
  else me_.assign(key_);
  std::erase(me_, '\0');
  const LineWords& w = *p.words;
  picked_.clear();
  for (size_t i = 0; i < w.size(); ++i)
    if (cats_[i] == WordCategory::Atsign && w.word(i) != me_)
      picked_.push_back({w.word(i), ids_[i]});
  if (picked_.empty()) return;
  std::sort(picked_.begin(), picked_.end());
  picked_.erase(std::unique(picked_.begin(), picked_.end()), picked_.end());
  KeyBuffer& nodes = *tables_[a_.mention_channel_];
  KeyBuffer& pairs = *tables_[a_.mention_channel_ + 1];
  const Picked me{me_, cache_.id(me_)};
  if (me.id != 0) nodes.add_ids(id_key1(me.id), 1);
  else nodes.add(me_, post);
  for (const Picked& name : picked_) {
    if (name.id != 0) nodes.add_ids(id_key1(name.id), 1);
    else nodes.add(name.word, post);
    add_pair(pairs, me, name, post);
  }
}

void PostCounter::ngrams_of(const PostWords& p, uint64_t post) {
  const LineWords& w = *p.words;
  const std::vector<int>& lengths = a_.options_.ngrams;
  for (size_t k = 0; k < lengths.size(); ++k) {
    const size_t n = static_cast<size_t>(lengths[k]);
    KeyBuffer& t = *tables_[a_.ngram_channel_ + k];
    keys_.clear();
    for (size_t s = 0; s < w.size();) {
      if (cats_[s] != WordCategory::Word) {
        ++s;
        continue;
      }
      size_t e = s;
      while (e < w.size() && cats_[e] == WordCategory::Word) ++e;
      // words s..e-1 are one sequence
      for (size_t b = s; b + n <= e; ++b) {
        if (stopped_[b] || stopped_[b + n - 1]) continue;
        if (std::find(ids_.begin() + b, ids_.begin() + b + n, 0u) == ids_.begin() + b + n) {
          keys_.push_back(id_key(&ids_[b], n));
          continue;
        }
        // The words with a blank between each two, read where they lie.
        KeyHash h;
        pieces_.clear();
        for (size_t i = b; i < b + n; ++i) {
          if (i > b) pieces_.push_back(" ");
          pieces_.push_back(w.word(i));
        }
        for (const std::string_view piece : pieces_) h.add(piece);
        t.add(pieces_.data(), pieces_.size(), h.hash(), post);
      }
      s = e;
    }
    std::sort(keys_.begin(), keys_.end(), key_less);
    for (size_t i = 0; i < keys_.size();) {
      size_t e = i + 1;
      while (e < keys_.size() && key_same(keys_[e], keys_[i])) ++e;
      t.add_ids(keys_[i], e - i);
      i = e;
    }
  }
}

// ---------------------------------------------------------------------------
// Setting up

Analyses::Analyses(AnalysisOptions options, WordRules rules,
                   std::function<bool(std::string_view)> stopped)
    : options_(std::move(options)), rules_(rules), stopped_(std::move(stopped)) {
  auto add = [&](Kind k, int arg) {
    channels_.push_back(std::make_unique<Channel>());
    channels_.back()->kind = k;
    channels_.back()->arg = arg;
  };
  for (size_t i = 0; i < options_.by.size(); ++i) add(Kind::Group, static_cast<int>(i));
  if (options_.hashtags) {
    hashtag_channel_ = channels_.size();
    add(Kind::HashtagNodes, 0);
    add(Kind::HashtagPairs, 0);
  }
  if (options_.mentions) {
    mention_channel_ = channels_.size();
    add(Kind::MentionNodes, 0);
    add(Kind::MentionPairs, 0);
  }
  if (!options_.ngrams.empty()) ngram_channel_ = channels_.size();
  for (const int n : options_.ngrams) add(Kind::Ngram, n);
}

Status Analyses::open(const std::string& dir, unsigned threads, size_t budget) {
  dir_ = dir;
  threads = std::max(threads, 1u);
  // A part per thread; the threads' batches take up to an eighth of the
  // budget (a batch waits for a busy part up to a few times the flush size).
  // A part's bytes in blocks of a thirty-second of its share: few to map,
  // and large enough for large pages.
  const size_t tables = std::max<size_t>(channels_.size() * threads, 1);
  const size_t block = std::clamp<size_t>(budget / tables / 32, 64 << 10, 4 << 20);
  // The words' numbers take up to an eighth, the threads' caches of them
  // a sixteenth.
  words_ = std::make_unique<WordIds>(budget / 8);
  empty_id_ = words_->id("");
  const size_t cache = budget / 16 / threads;
  for (auto& c : channels_) {
    const char sep = c->kind == Kind::Ngram ? ' ' : '\0';
    const size_t pieces = c->kind == Kind::Ngram ? static_cast<size_t>(c->arg) : 2;
    if (Status s = c->keys.open(dir, threads, block, words_.get(), sep, pieces); !s.ok()) return s;
  }
  const size_t most = KeyBuffer::kWaitFlushes;
  const size_t batches = std::max<size_t>(channels_.size() * threads * threads, 1);
  const size_t flush = std::clamp<size_t>(budget / 8 / most / batches, 1 << 10, 64 << 10);
  const size_t fixed = most * flush * batches + budget / 8 + cache * threads;
  memory_.budget = budget > fixed ? budget - fixed : 0;
  for (unsigned i = 0; i < threads; ++i)
    counters_.push_back(std::unique_ptr<PostCounter>(new PostCounter(*this, flush, cache)));
  return Status::OK();
}

std::vector<std::string> Analyses::file_names() const {
  std::vector<std::string> out;
  for (const GroupKey k : options_.by)
    out.push_back("by_" + std::string(group_key_name(k)) + ".csv");
  if (options_.hashtags) out.insert(out.end(), {"hashtags.gexf", "hashtag_pairs.csv"});
  if (options_.mentions) out.insert(out.end(), {"mentions.gexf", "mention_pairs.csv"});
  for (const int n : options_.ngrams) out.push_back("ngrams_" + std::to_string(n) + ".csv");
  return out;
}

uint64_t Analyses::spill_bytes() const {
  uint64_t n = extra_bytes_;
  for (const auto& c : channels_) n += c->keys.spill().bytes_written() + c->keys.reduced_bytes();
  return n;
}

uint64_t Analyses::spill_runs() const {
  uint64_t n = extra_runs_;
  for (const auto& c : channels_) n += c->keys.spill().runs_written() + c->keys.reduced_runs();
  return n;
}

// ---------------------------------------------------------------------------
// Finishing

namespace {

// Scratch files of a finishing step; their sizes go to the totals.
struct Scratch {
  explicit Scratch(size_t n) : files(n) {}
  bool open(const std::string& dir, std::string* error) {
    for (SpillFile& f : files) {
      if (Status s = f.open(dir); !s.ok()) {
        *error = error_message(s.error());
        return false;
      }
    }
    return true;
  }
  bool ok(std::string* error) const {
    for (const SpillFile& f : files)
      if (!spill_ok(f, error)) return false;
    return true;
  }
  // What the files spilled; skip: one that is written whatever the
  // memory (not a spill).
  void count(std::atomic<uint64_t>* bytes, std::atomic<uint64_t>* runs,
             const SpillFile* skip = nullptr) const {
    for (const SpillFile& f : files) {
      if (&f == skip) continue;
      *bytes += f.bytes_written();
      *runs += f.runs_written();
    }
  }
  std::vector<SpillFile> files;
};

// What a group's entry in the directory of groups carries after its
// name: its words counted and its posts.
struct GroupMeta {
  uint64_t total = 0;
  uint64_t posts = 0;
};

// Closes a file the step wrote, leaving its rename for when every step is
// done.
template <class File>
bool close_for_later(const std::shared_ptr<File>& file,
                     std::vector<std::function<bool(std::string*)>>* later, std::string* error) {
  if (!file->close(error)) return false;
  later->push_back([file](std::string* e) { return file->commit(e); });
  return true;
}

// A finishing step's poll: a stop asked for ends the step on its own
// thread, where nothing but the step's own frames is unwound.
struct StepStopped {};

}  // namespace

// The state of a finish under way: its steps, each on a thread of its
// own; the steps of the periods start once the watched words are known.
struct Analyses::Finishing {
  using Step =
      std::function<bool(const MergeLimits&, Commits*, std::string*, const std::function<void()>&)>;
  AnalysisResults local;
  AnalysisResults* results = nullptr;
  MergeLimits limits;
  size_t spare = 0;                // what the tables leave of the memory
  std::vector<Step> steps;
  std::vector<size_t> own;         // each step's tables
  std::vector<char> waits;         // a step that waits for the watched words
  std::vector<std::string> errors;
  std::vector<char> done;
  std::vector<Commits> commits;  // each step's files, closed
  std::vector<std::string> watched;
  bool watching = false;
  bool failed = false;  // a spill file failed while counting
  std::atomic<bool> stop{false};
  WorkerThreads running{[this] { stop = true; }};

  // Step i's share of the limits: the memory as the tables share it (the
  // largest has the most to rank).
  MergeLimits share(size_t i) const {
    const size_t n = steps.size();
    MergeLimits s = limits;
    if (n <= 1) return s;
    size_t all = 0;
    for (const size_t o : own) all += o;
    const double part = all > 0 ? static_cast<double>(own[i]) / static_cast<double>(all)
                                : 1.0 / static_cast<double>(n);
    s.fan_in = std::max<size_t>(limits.fan_in / n, 2);
    const auto times = [part](size_t n) {
      return static_cast<size_t>(static_cast<double>(n) * part);
    };
    s.rank_limit = std::max<size_t>(times(limits.rank_limit), 1 << 20);
    if (limits.memory > 0) s.memory = own[i] + times(spare);
    return s;
  }

  void start(size_t i) {
    running.start([this, i, share = share(i)] {
      const auto me = std::this_thread::get_id();
      const std::function<void()> poll = [this, me] {
        if (stop && std::this_thread::get_id() == me) throw StepStopped{};
      };
      try {
        done[i] = steps[i](share, &commits[i], &errors[i], poll);
      } catch (const StepStopped&) {
      }
    });
  }
};

Analyses::~Analyses() { finishing_.reset(); }

bool Analyses::finish(const std::string& dir, const MergeLimits& limits,
                      const std::vector<std::string>& watched, AnalysisResults* results,
                      std::string* error, const std::function<void()>& poll) {
  begin_finish(dir, limits, results);
  watch(watched);
  return end_finish(error, poll);
}

// The steps (each grouping, each network, each n-gram length) run at
// once, each with its share of what the tables leave of the memory.
void Analyses::begin_finish(const std::string& dir, const MergeLimits& limits,
                            AnalysisResults* results) {
  finishing_ = std::make_unique<Finishing>();
  Finishing& f = *finishing_;
  f.results = results ? results : &f.local;
  f.limits = limits;
  AnalysisResults& r = *f.results;
  for (const auto& c : counters_)
    for (auto& t : c->tables_) t->flush();
  size_t held = 0;
  for (const auto& c : channels_) {
    r.count_runs += c->keys.spill().runs_written();
    held += c->keys.held();
  }
  f.spare = limits.memory > held ? limits.memory - held : 0;
  r.groupings.resize(options_.by.size());
  if (options_.hashtags) r.hashtags = AnalysisResults::Network{};
  if (options_.mentions) r.mentions = AnalysisResults::Network{};
  r.ngrams.resize(options_.ngrams.size());
  auto add = [&f](Finishing::Step step, size_t own, bool waits) {
    f.steps.push_back(std::move(step));
    f.own.push_back(own);
    f.waits.push_back(waits);
  };
  for (size_t g = 0; g < options_.by.size(); ++g) {
    add([this, dir, g, &f](const MergeLimits& l, Commits* c, std::string* e,
                           const std::function<void()>& p) {
      return finish_groups(g, dir, l, f.watched, &f.results->groupings[g], c, e, p);
    }, channels_[g]->keys.held(), is_period(options_.by[static_cast<size_t>(channels_[g]->arg)]));
  }
  for (const bool mentions : {false, true}) {
    if (!(mentions ? options_.mentions : options_.hashtags)) continue;
    const size_t c = mentions ? mention_channel_ : hashtag_channel_;
    add([this, dir, mentions, &f](const MergeLimits& l, Commits* c, std::string* e,
                                  const std::function<void()>& p) {
      AnalysisResults::Network& n = mentions ? *f.results->mentions : *f.results->hashtags;
      if (!finish_network(mentions, dir, l, &n, c, e, p)) return false;
      if (mentions)
        for (const auto& counter : counters_)
          n.posts_without_author += counter->posts_without_author_;
      return true;
    }, channels_[c]->keys.held() + channels_[c + 1]->keys.held(), false);
  }
  for (size_t k = 0; k < options_.ngrams.size(); ++k) {
    add([this, dir, k, &f](const MergeLimits& l, Commits* c, std::string* e,
                           const std::function<void()>& p) {
      return finish_ngrams(ngram_channel_ + k, dir, l, &f.results->ngrams[k], c, e, p);
    }, channels_[ngram_channel_ + k]->keys.held(), false);
  }
  f.errors.resize(f.steps.size());
  f.done.assign(f.steps.size(), 0);
  f.commits.resize(f.steps.size());
  // A spill file that failed leaves the steps unstarted: end_finish() tells.
  std::string ignored;
  for (const auto& c : channels_) f.failed = f.failed || !spill_ok(c->keys.spill(), &ignored);
  for (size_t i = 0; i < f.steps.size(); ++i)
    if (!f.waits[i] && !f.failed) f.start(i);
}

void Analyses::watch(const std::vector<std::string>& watched) {
  Finishing& f = *finishing_;
  if (f.watching) return;
  f.watching = true;
  f.watched = watched;
  for (size_t i = 0; i < f.steps.size(); ++i)
    if (f.waits[i] && !f.failed) f.start(i);
}

// The first step that failed, in the order of the files, gives the
// message; until every step is done, no file goes into place.
bool Analyses::end_finish(std::string* error, const std::function<void()>& poll) {
  Finishing& f = *finishing_;
  watch(f.watched);
  for (const auto& c : channels_)
    if (!spill_ok(c->keys.spill(), error)) return false;
  if (!status_ok(f.running.join(poll), error)) return false;
  for (size_t i = 0; i < f.steps.size(); ++i) {
    if (!f.done[i]) {
      *error = f.errors[i];
      return false;
    }
  }
  // Every file is written: now they go into place, in the order of the
  // steps.
  for (Commits& c : f.commits)
    for (auto& commit : c)
      if (!commit(error)) return false;
  f.results->spill_runs = spill_runs();
  f.results->spill_bytes = spill_bytes();
  return true;
}

// Each part of the channel writes its share of every group (its words
// that may be among the group's first `top`, and its counts) to a file of
// its own, all parts at once; the shares are then merged group by group
// in key order.  Each group's first `top` words, ranked, go to a run of
// the rows file, and the group to the directory, ranked by falling post
// count (periods all with count 0, so in key order).  The file is then
// written in the directory's order from the runs.
bool Analyses::finish_groups(size_t channel, const std::string& dir, const MergeLimits& limits,
                             const std::vector<std::string>& watched,
                             AnalysisResults::Grouping* out, Commits* later, std::string* error,
                             const std::function<void()>& poll) {
  const GroupKey key = options_.by[static_cast<size_t>(channels_[channel]->arg)];
  const bool period = is_period(key);
  out->key = std::string(group_key_name(key));
  out->period = period;
  KeyChannel& keys = channels_[channel]->keys;
  Scratch scratch(3), shares(keys.parts());
  if (!scratch.open(dir, error) || !shares.open(dir, error)) return false;
  SpillFile& rows = scratch.files[1];
  KeyRanking words(scratch.files[0], limits), groups(scratch.files[2], limits);
  std::unordered_map<std::string_view, size_t> watch;
  if (period) {
    for (const std::string& w : watched) {
      watch.emplace(w, out->series.size());
      out->series.push_back({w, {}});
    }
  }
  const std::function<bool(std::string_view)> left_out = [this](std::string_view w) {
    return stopped_ && word_category(w, rules_) == WordCategory::Word && stopped_(w);
  };
  std::vector<std::unique_ptr<GroupPartWriter>> writers;
  for (SpillFile& f : shares.files)
    writers.push_back(std::make_unique<GroupPartWriter>(f, options_.top, left_out, watch));
  if (!status_ok(keys.merge_parts(
                     limits, [&](size_t p, const WordTally& t) { writers[p]->add(t); }, poll),
                 error))
    return false;

  std::string group, entry;
  GroupVisitor visit;
  visit.begin = [&](std::string_view name) {
    group.assign(name);
    if (period) out->periods.push_back(group);
    for (auto& s : out->series) s.counts.push_back(0);
  };
  visit.candidate = [&](const WordTally& t) { words.add(t); };
  visit.watched = [&](size_t i, uint64_t count) { out->series[i].counts.back() = count; };
  visit.end = [&](uint64_t posts, uint64_t total) {
    rows.begin_run();
    words.finish(
        options_.top, [&](const WordTally& t) { rows.add(t); }, poll);
    rows.end_run();
    const SpillRun run = rows.take_runs().back();
    const GroupMeta meta{total, posts};
    entry.assign(group);
    entry.append(reinterpret_cast<const char*>(&meta), sizeof meta);
    WordTally g;
    g.text = entry.data();
    g.word_len = static_cast<uint16_t>(group.size());
    g.link_len = sizeof meta;
    g.count = period ? 0 : meta.posts;
    g.first = run.offset;
    g.tweets = run.bytes;
    groups.add(g);
  };
  if (!merge_group_partials(shares.files, limits.buffer, visit, poll) || !shares.ok(error) ||
      !scratch.ok(error))
    return false;

  const std::string name(group_key_name(key));
  auto file = std::make_shared<GroupCsv>(path::in_folder(dir, "by_" + name + ".csv"), name);
  GroupCsv& csv = *file;
  groups.finish(
      0,
      [&](const WordTally& g) {
        GroupMeta m;
        std::memcpy(&m, g.link().data(), sizeof m);
        ++out->groups;
        if (g.word().empty()) out->posts_without = m.posts;
        if (out->first.size() < AnalysisResults::kFirstGroups)
          out->first.push_back({std::string(g.word()), m.posts});
        RunReader reader(rows, SpillRun{g.first, g.tweets}, limits.buffer);
        RankCounter ranks;
        WordTally t;
        while (reader.next(t))
          csv.row(g.word(), ranks.next(static_cast<int64_t>(t.count)), t.word(),
                  word_category(t.word(), rules_), t.count, m.total, t.tweets);
      },
      poll);
  scratch.count(&extra_bytes_, &extra_runs_, &rows);
  return scratch.ok(error) && close_for_later(file, later, error);
}

// The nodes ranked, the first top_nodes kept; then the pairs, ranked by
// weight, those between kept nodes that weigh enough written to both
// files.
bool Analyses::finish_network(bool mentions, const std::string& dir, const MergeLimits& limits,
                              AnalysisResults::Network* out, Commits* later, std::string* error,
                              const std::function<void()>& poll) {
  const size_t channel = mentions ? mention_channel_ : hashtag_channel_;
  out->directed = mentions;
  Scratch node_files(channels_[channel]->keys.parts()),
      pair_files(channels_[channel + 1]->keys.parts());
  if (!node_files.open(dir, error) || !pair_files.open(dir, error)) return false;
  struct Node {
    std::string name;
    uint64_t count, tweets;
  };
  std::vector<Node> nodes;
  std::unordered_map<std::string, uint64_t> ids;
  const size_t keep = options_.top_nodes;
  if (!status_ok(channels_[channel]->keys.ranked(
          limits, node_files.files,
          [&](const WordTally& t) {
            if (keep > 0 && nodes.size() >= keep) return;
            ids.emplace(std::string(t.word()), nodes.size());
            nodes.push_back({std::string(t.word()), t.count, t.tweets});
          },
          poll),
                 error))
    return false;

  const std::string base = mentions ? "mentions" : "hashtags";
  auto graph = std::make_shared<GexfWriter>(
      path::in_folder(dir, base + ".gexf"), mentions, std::string("zembar ") + kProgramVersion,
      mentions ? "Mentions: author to @-name, weight the posts"
               : "Hashtags of the same post, weight the posts holding both");
  auto pairs = std::make_shared<PairCsv>(
      path::in_folder(dir, (mentions ? "mention" : "hashtag") + std::string("_pairs.csv")));
  GexfWriter& gexf = *graph;
  PairCsv& csv = *pairs;
  out->nodes = nodes.size();
  for (size_t i = 0; i < nodes.size(); ++i)
    gexf.node(i, nodes[i].name, nodes[i].count, nodes[i].tweets);
  std::string a, b;
  if (!status_ok(channels_[channel + 1]->keys.ranked(
          limits, pair_files.files,
          [&](const WordTally& t) {
            if (t.count < options_.min_weight) return;
            a.assign(first_part(t.word()));
            b.assign(second_part(t.word()));
            const auto from = ids.find(a), to = ids.find(b);
            if (from == ids.end() || to == ids.end()) return;
            gexf.edge(out->edges++, from->second, to->second, t.count);
            csv.row(a, b, t.count);
            if (out->heaviest.size() < AnalysisResults::kHeaviestEdges)
              out->heaviest.push_back({a, b, t.count});
          },
          poll),
                 error))
    return false;
  node_files.count(&extra_bytes_, &extra_runs_);
  pair_files.count(&extra_bytes_, &extra_runs_);
  return node_files.ok(error) && pair_files.ok(error) && close_for_later(graph, later, error) &&
         close_for_later(pairs, later, error);
}

bool Analyses::finish_ngrams(size_t channel, const std::string& dir, const MergeLimits& limits,
                             AnalysisResults::Ngrams* out, Commits* later, std::string* error,
                             const std::function<void()>& poll) {
  out->n = channels_[channel]->arg;
  Scratch scratch(channels_[channel]->keys.parts());
  if (!scratch.open(dir, error)) return false;
  auto file =
      std::make_shared<NgramCsv>(path::in_folder(dir, "ngrams_" + std::to_string(out->n) + ".csv"));
  NgramCsv& csv = *file;
  // The ranks are known from the counts before the rows are in order, so
  // each row is made whole on the thread that merged it.
  CountRanks ranks;
  if (!status_ok(channels_[channel]->keys.ranked(
          limits, scratch.files,
          [&ranks](const WordTally& t, std::string& into) {
            NgramCsv::row(into, ranks.rank(t.count), t.word(), t.count, t.tweets);
          },
          [&](const WordTally& t, std::string_view row) {
            ++out->distinct;
            csv.write(row);
            if (out->top.size() < AnalysisResults::kTopNgrams)
              out->top.push_back({std::string(t.word()), t.count, t.tweets});
          },
          poll, &ranks),
                 error))
    return false;
  scratch.count(&extra_bytes_, &extra_runs_);
  return scratch.ok(error) && close_for_later(file, later, error);
}

}  // namespace zb
