// The lean run: plan, load the stop words, count, rank, write.
#include "app/lean/lean_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "app/common/progress.h"
#include "app/common/worker_threads.h"
#include "app/inputs/chunk_decoder.h"
#include "app/inputs/post_filter.h"
#include "app/lean/chunk_queue.h"
#include "app/lean/decoded_slots.h"
#include "app/lean/rank_merge.h"
#include "app/lean/ranked_words.h"
#include "app/lean/word_table.h"
#include "app/outputs/result_commit.h"
#include "app/rules/converted_input.h"
#include "app/rules/run_files.h"
#include "app/rules/word_extract.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
#include "runtime/path.h"

namespace zb {

namespace {

// The cancel check of every loop and wait: a break signal (or the cancel
// keys) ends the program here with the cancel report.
void poll_cancel() { poll_keys(); }
const std::function<void()> kPoll = poll_cancel;

// The largest block of word bytes a count table takes at once.
constexpr size_t kLargestBlock = 1 << 20;

}  // namespace

MemoryShares share_memory(const RunOptions& o) {
  MemoryShares p;
  p.workers = o.threads ? o.threads : os::usable_cores();
  p.workers = std::clamp(p.workers, 1u, 256u);
  p.budget = static_cast<size_t>(std::max<uint64_t>(o.memory_mb, 1)) << 20;
  p.read_size = std::clamp<size_t>(p.budget / (8 * (p.workers + 2)), 64 << 10, 1 << 20);
  p.queue_depth = p.workers;
  // A chunk in flight holds up to twice its input after conversion; a
  // counter that spills has a write buffer.
  const size_t in_flight = (p.queue_depth + p.workers + 1) * (2 * p.read_size + 4096) +
                           p.workers * SpillFile::kWriteBuffer;
  const size_t tables = p.budget > in_flight ? p.budget - in_flight : 0;
  p.table_share = std::max<size_t>(tables / p.workers, 256 << 10);
  p.merge_buffer = std::clamp<size_t>(p.budget / 64, 16 << 10, 256 << 10);
  p.fan_in = std::clamp<size_t>(p.budget / 2 / p.merge_buffer, 2, 256);
  return p;
}

// The part of the merge a word belongs to, by its table hash: the merge
// works on the parts at once, each on a thread of its own.
size_t word_part(uint64_t hash, size_t parts) { return static_cast<size_t>((hash >> 40) % parts); }

// One counting thread's state: its table, spilled when it outgrows its
// share, and its counts of lines and words.
class LeanCounter {
 public:
  LeanCounter(SpillFile& spill, size_t share, WordRules rules, const TweetOptions& tweet,
              LineHook* hook, unsigned index, unsigned parts)
      : table(std::clamp<size_t>(share / 16, 64 << 10, kLargestBlock)),
        runs(parts),
        spill_(spill),
        share_(share),
        rules_(rules),
        tweet_(tweet),
        hook_(hook),
        index_(index) {}

  void count_chunk(const Chunk& c) {
    uint64_t id = c.seq << 32;
    for_each_import_line(c.bytes, [&](std::string_view line) { count_line(line, id++); });
  }

  // fields: what the line's post is known to hold besides its text.
  // tweet: the tweet rules' options for this line (null: the run's).
  void count_line(std::string_view line, uint64_t id, const LineFields& fields = {},
                  const TweetOptions* tweet = nullptr) {
    ++lines;
    // The tweet rules read the whole post (a blank one gives no word);
    // the others what the line field of the full run keeps.
    const bool whole = rules_ == WordRules::Tweet;
    const size_t width = whole ? kPostWidth : kLineWidth;
    if (line.size() > width) ++cut_lines;
    const std::string_view field = line.substr(0, width);
    if (!line_counted(field, rules_)) return;
    extract_line(field, rules_, words_, tweet != nullptr ? *tweet : tweet_);
    if (words_.invalid_bytes > 0) ++invalid_lines;
    // The line's words hashed and their slots and entries fetched before
    // any is counted.
    hashes_.resize(words_.size());
    at_.resize(words_.size());
    for (size_t w = 0; w < words_.size(); ++w) {
      hashes_[w] = WordTable::hash_of(words_.word(w));
      table.prefetch_slot(hashes_[w]);
    }
    for (size_t w = 0; w < words_.size(); ++w) table.prefetch_entry(hashes_[w]);
    for (size_t w = 0; w < words_.size(); ++w) {
      const std::string_view word = words_.word(w);
      ++words;
      // A link word keeps the link text of its first line.
      at_[w] = table.add_hashed(word, hashes_[w], id, [&] {
        return words_.words[w].carries_link && word_category(word, rules_) == WordCategory::Link
                   ? std::string_view(words_.links)
                   : std::string_view();
      });
    }
    if (hook_) {
      numbers_.resize(words_.size());
      for (size_t w = 0; w < words_.size(); ++w) numbers_[w] = table.number(at_[w]);
      hook_->line(index_, words_, id, fields, numbers_.data());
    }
    if (table.would_pass(share_)) spill();
  }

  // A chunk of records decoded here into a slot (decoded_slots.h).
  void decode(const Chunk& c, const Corpus& corpus, Slot& slot) {
    if (!decoder_) decoder_ = std::make_unique<ChunkDecoder>(corpus.read);
    decoder_->decode(c.records, slot.posts, slot.counts);
    slot.seq = c.seq;
    slot.filter_seq = c.filter_seq;
    slot.input = c.records.input;
  }
  // A settled slot (duplicates and retweets marked): each post kept is a line.
  void count_slot(const Slot& slot) {
    uint64_t id = slot.seq << 32;
    for (size_t i = 0; i < slot.posts.size(); ++i) {
      // Each text is a block of its own: the next one is asked for ahead.
      if (i + 1 < slot.posts.size()) __builtin_prefetch(slot.posts[i + 1].post.text.data());
      if (!slot.posts[i].keep) continue;
      const Post& p = slot.posts[i].post;
      // The @-names take the form of the post's platform.
      TweetOptions tweet = tweet_;
      if (p.source == PostSource::Bluesky) tweet.handles = HandleForm::Bluesky;
      if (p.source == PostSource::Mastodon) tweet.handles = HandleForm::Mastodon;
      count_line(p.text, id++, LineFields{p.time, p.lang, p.author}, &tweet);
    }
  }

  // The table as one run per part of the words' hashes (the parts of
  // the merge), each in word order; the table is empty after it.
  void spill() {
    if (table.size() == 0) return;
    table.sort_by_word();
    const size_t parts = runs.size();
    std::vector<std::vector<uint32_t>> of_part(parts);
    for (size_t i = 0; i < table.size(); ++i)
      of_part[word_part(table.hash(i), parts)].push_back(static_cast<uint32_t>(i));
    for (size_t p = 0; p < parts; ++p) {
      if (of_part[p].empty()) continue;
      const std::vector<uint32_t>& idx = of_part[p];
      runs[p].push_back(spill_.write_run(
          idx.size(), [&](size_t k) -> const WordTally& { return table.tally(idx[k]); }));
    }
    table.clear();
  }

  WordTable table;
  std::vector<std::vector<SpillRun>> runs;  // per part of the merge
  uint64_t lines = 0;
  uint64_t words = 0;
  uint64_t invalid_lines = 0;
  uint64_t cut_lines = 0;

 private:
  SpillFile& spill_;
  size_t share_;
  WordRules rules_;
  TweetOptions tweet_;
  LineHook* hook_;
  unsigned index_;
  LineWords words_;
  std::vector<uint64_t> hashes_;  // of words_
  std::vector<size_t> at_;        // where words_ lie in the table
  std::vector<uint32_t*> numbers_;  // the number slots of words_, for the hook
  std::unique_ptr<ChunkDecoder> decoder_;
};

namespace {

// One counting thread of a corpus: chunks of text counted as they come;
// chunks of records decoded into a slot, settled in input order by
// whichever thread is in turn, and counted by whichever thread is free.
// False when the readers' filter stopped the reading (--strict).
bool count_corpus_chunks(LeanCounter& c, ChunkQueue& queue, const Corpus& corpus,
                         DecodedSlots& slots) {
  Chunk chunk;
  for (;;) {
    bool ready = false;
    Slot* slot = slots.take(&ready);
    if (slot == nullptr) return true;  // abandoned
    if (ready) {                       // settled by another thread: counted here
      c.count_slot(*slot);
      slots.give_back(slot);
      continue;
    }
    if (!queue.pop(chunk)) {
      slots.give_back(slot);
      break;
    }
    if (!chunk.has_records) {
      slots.give_back(slot);
      c.count_chunk(chunk);
      queue.give_back(std::move(chunk.bytes));
      continue;
    }
    c.decode(chunk, corpus, *slot);
    queue.give_back(std::move(chunk.records.bytes));
    if (!slots.deposit(slot)) return false;
  }
  // The chunks are all taken: what others settle is still counted.
  slots.finish();
  while (Slot* s = slots.take_ready()) {
    c.count_slot(*s);
    slots.give_back(s);
  }
  return true;
}

// The reader's side of a corpus: every input in turn cut into chunks for
// the counters, text inputs converted as a text file is (a UTF-16 one with
// a mark read as UTF-8), the others as undecoded records.  A failure (an
// input that cannot be opened or read, a damaged archive) is returned;
// stop ends the reading early without one.
Status read_corpus(const Corpus& corpus, const MemoryShares& shares, ChunkQueue& queue,
                   const std::function<bool()>& stop, std::vector<std::string>* names) {
  uint64_t total = 0, done = 0;
  for (const InputFile& f : corpus.inputs)
    if (!f.standard_input) total += os::regular_file_size(f.path);
  const RecordReader* current = nullptr;
  progress_step(RunStep::Read, [&]() -> double {
    const uint64_t now = done + (current ? current->file_bytes_read() : 0);
    return total > 0 ? static_cast<double>(now) / static_cast<double>(total) : -1.0;
  });
  uint64_t seq = 0, filter_seq = 0;
  for (const InputFile& f : corpus.inputs) {
    RecordReader reader;
    const std::string name = f.standard_input ? "(standard input)"
                             : f.name.empty() ? f.path
                                              : f.name;
    std::string why;
    if (!reader.open(f, corpus.read, poll_cancel, &why))
      return ErrorBuilder("BASE", fail::kInputUnreadable).file(name).description(why);
    names->push_back(name);
    current = &reader;
    if (reader.info()->format == ContentFormat::Text) {
      ByteSource& src = reader.source();
      ConvertedInput input(
          [&src](char* dst, size_t n, size_t* got) {
            *got = src.read(dst, n);
            return src.failed() ? EIO : 0;
          },
          shares.read_size, kLineWidth, poll_cancel);
      input.decode_utf16();
      for (;;) {
        Chunk chunk;
        chunk.bytes = queue.spare();
        if (stop() || !input.next(chunk.bytes)) break;
        chunk.seq = seq++;
        if (!queue.push(std::move(chunk), kPoll)) break;
        poll_cancel();
      }
      if (src.failed())
        return ErrorBuilder("BASE", fail::kInputRead).file(name).description(src.error());
    } else {
      for (;;) {
        Chunk chunk;
        chunk.has_records = true;
        chunk.records.bytes = queue.spare();
        if (stop() || !reader.next(chunk.records, shares.read_size)) break;
        // Numbered once taken: the filter waits for every number in turn.
        chunk.seq = seq++;
        chunk.filter_seq = filter_seq++;
        if (!queue.push(std::move(chunk), kPoll)) break;
        poll_cancel();
      }
      if (reader.failed())
        return ErrorBuilder("BASE", fail::kInputRead).file(name).description(reader.error());
    }
    if (stop()) return Status::OK();
    current = nullptr;
    if (!f.standard_input) done += os::regular_file_size(f.path);
  }
  return Status::OK();
}

}  // namespace

LeanRun::LeanRun(const RunOptions& options, RunSummary* summary, ResultWriterMaker make_writers,
                 const Corpus* corpus, LineHook* hook)
    : options_(options),
      corpus_(corpus),
      sum_(summary ? *summary : local_summary_),
      make_writers_(std::move(make_writers)),
      hook_(hook),
      rules_(options.rules),
      stops_(options.rules, options.tweet) {
  sum_.rules = rules_;
  sum_.numbers_dropped = rules_ == WordRules::Tweet && options_.tweet.drop_numbers;
}

LeanRun::~LeanRun() {
  if (hook_) hook_->run_over();
  if (own_input_) os::close_file(input_fd_);
}

std::string LeanRun::input_shown() const {
  return options_.input == "-" ? "(standard input)" : options_.input;
}

Status LeanRun::run() {
  for (Status (LeanRun::*step)() : {&LeanRun::plan, &LeanRun::hold_folder,
                                    &LeanRun::load_stop_words, &LeanRun::open_input,
                                    &LeanRun::count}) {
    ZB_LINE();
    if (Status s = (this->*step)(); !s.ok()) return s;
  }
  if (hook_) hook_->counted();
  ZB_LINE();
  if (Status s = fits_in_memory() ? rank_in_memory() : rank_spilled(); !s.ok()) return s;
  ZB_LINE();
  return write();
}

// The shares of the budget, the stop-word list, and the check that
// nothing the run writes is the user's own input or list.
Status LeanRun::plan() {
  // With the analyses, half the budget counts the words: each counting
  // thread holds a table of its own, where the analyses share theirs.
  RunOptions words_part = options_;
  if (hook_) words_part.memory_mb = std::max<uint64_t>(options_.memory_mb / 2, 1);
  shares_ = share_memory(words_part);
  const std::string& dir = options_.output_dir;
  if (!options_.no_stopwords) {
    // The one named, else stopword.txt in the output folder when there is
    // one.  As in the full run, a named list counts when it is a file: a
    // pipe or a device is no list.
    stop_name_ = options_.stopwords;
    if (!stop_name_.empty() && !os::exists(stop_name_)) stop_name_.clear();
    if (options_.stopwords.empty()) {
      const std::string found = os::resolve(path::in_folder(dir, "stopword.txt"));
      if (os::is_regular_file(found)) stop_name_ = found;
    }
  }
  // Nothing the run writes or removes may be the user's own input or list.
  names_ = run_names({rules_, true, !stop_name_.empty(), options_.csv, options_.report});
  if (hook_) {
    for (const std::string& f : hook_->files()) {
      names_.written.push_back(f);
      names_.leftovers.push_back(f + ".??????");
    }
  }
  std::vector<std::string> users = {stop_name_};
  if (corpus_ == nullptr) {
    users.push_back(options_.input == "-" ? os::standard_input_name() : options_.input);
  } else {
    for (const InputFile& f : corpus_->inputs)
      users.push_back(f.standard_input ? os::standard_input_name() : f.path);
  }
  const std::string clash = overwritten_input(users, names_, dir);
  if (!clash.empty()) {
    return ErrorBuilder("BASE", fail::kInputOverwritten)
        .file(clash)
        .description("Input file would be overwritten");
  }
  return Status::OK();
}

// The stop words as the stop-word table holds them once cleaned: each
// line's first 40 characters upper-cased and cleaned like a line, cut to
// the field again, without trailing blanks; empty ones name no word.
Status LeanRun::load_stop_words() {
  ZB_PROC("LEANSTOPWORDS");
  if (stop_name_.empty()) return Status::OK();
  sum_.stopwords_used = true;
  return stops_.load(stop_name_, poll_cancel);
}

Status LeanRun::open_input() {
  if (corpus_ != nullptr) return Status::OK();  // each input is opened as it comes
  if (options_.input == "-") {
    input_fd_ = 0;
    return Status::OK();
  }
  // Opening a pipe waits for its writer; a signal may end the wait.
  int e;
  while ((e = os::open_file(options_.input, &input_fd_)) == EINTR) poll_cancel();
  if (e != 0) {
    return ErrorBuilder("BASE", fail::kInputUnreadable)
        .file(options_.input)
        .dos_code(os::dos_code(e));
  }
  own_input_ = true;
  return Status::OK();
}

// Another run writing the same results would overwrite these; a run
// killed while it put its results in place is finished first.
Status LeanRun::hold_folder() {
  const std::string& dir = options_.output_dir;
  if (Status s = hold_.try_acquire(dir.empty() ? "." : dir); !s.ok()) return s;
  if (Status s = complete_interrupted_commit(dir); !s.ok()) return s;
  // Then what earlier runs left: a killed run's temporaries, and the work
  // tables and indexes of a full run, so that no stale index stays beside
  // the new tables.
  sum_.leftovers_removed = remove_leftovers(names_, dir);
  return Status::OK();
}

// Counting: the reader here, the counters on their threads; then the
// summary's counts of lines and words.
Status LeanRun::count() {
  ZB_PROC("LEANCOUNT");
  if (Status s = spill_.open(options_.output_dir); !s.ok()) return s;
  if (hook_) {
    const size_t budget = static_cast<size_t>(std::max<uint64_t>(options_.memory_mb, 1)) << 20;
    // The stop rule: a list, or the numbers that --drop-numbers drops.
    Status s = hook_->begin(shares_.workers, budget - shares_.budget,
                            !stops_.applies() ? std::function<bool(std::string_view)>()
                                              : [this](std::string_view w) { return stopped(w); });
    if (!s.ok()) return s;
  }
  for (unsigned i = 0; i < shares_.workers; ++i) {
    counters_.push_back(std::make_unique<LeanCounter>(spill_, shares_.table_share, rules_,
                                                      options_.tweet, hook_, i, shares_.workers));
  }
  ZB_LINE();
  if (Status s = read_chunks(); !s.ok()) return s;
  for (const auto& c : counters_) {
    sum_.lines += c->lines;
    sum_.words += c->words;
    sum_.invalid_utf8_lines += c->invalid_lines;
    sum_.lines_cut += c->cut_lines;
  }
  return spill_.status();
}

Status LeanRun::read_chunks() {
  if (corpus_ != nullptr) return read_corpus_chunks();
  ChunkQueue queue(shares_.queue_depth);
  WorkerThreads threads([&queue] { queue.abandon(); });
  for (const auto& counter : counters_) {
    threads.start([&queue, c = counter.get()] {
      Chunk chunk;
      while (queue.pop(chunk)) {
        c->count_chunk(chunk);
        queue.give_back(std::move(chunk.bytes));
      }
    });
  }
  ConvertedInput input(input_fd_, shares_.read_size,
                       rules_ == WordRules::Tweet ? kPostWidth : kLineWidth, poll_cancel);
  // The lean run is the command line's: a UTF-16 input with a mark is read
  // as UTF-8, as in the full run of the command line.
  input.decode_utf16();
  const double input_size = static_cast<double>(os::regular_size(input_fd_));
  progress_lean_steps();
  progress_step(RunStep::Read, [&input, input_size]() -> double {
    return input_size > 0 ? static_cast<double>(input.bytes_read()) / input_size : -1.0;
  });
  // A counter that failed (or never started) stops the reading: its
  // share of the input would be lost.
  for (uint64_t seq = 0; !threads.failed() && !spill_.failed(); ++seq) {
    Chunk chunk;
    chunk.seq = seq;
    chunk.bytes = queue.spare();
    if (!input.next(chunk.bytes)) break;
    if (!queue.push(std::move(chunk), kPoll)) break;
    poll_cancel();
  }
  queue.close();
  if (Status s = threads.join(kPoll); !s.ok()) return s;
  if (input.error() != 0) {
    return ErrorBuilder("BASE", fail::kInputRead)
        .file(input_shown())
        .dos_code(os::dos_code(input.error(), os::Op::Read));
  }
  return Status::OK();
}

// The chunks of a corpus: read here, counted (and the records decoded)
// on the counters' threads.
Status LeanRun::read_corpus_chunks() {
  ChunkQueue queue(shares_.queue_depth);
  PostFilter filter(corpus_->read, corpus_->warn);
  DecodedSlots slots(filter, 2 * counters_.size() + 2);
  std::atomic<bool> stopped{false};
  WorkerThreads threads([&queue, &filter, &slots] {
    queue.abandon();
    filter.abandon();
    slots.abandon();
  });
  for (const auto& counter : counters_) {
    threads.start([&, c = counter.get()] {
      if (!count_corpus_chunks(*c, queue, *corpus_, slots)) {
        stopped = true;
        queue.abandon();
      }
    });
  }
  progress_lean_steps();
  std::vector<std::string> names;
  // A counter that failed (or never started) stops the reading, and so
  // does the filter (--strict).
  const Status read = read_corpus(
      *corpus_, shares_, queue, [&] { return stopped || threads.failed() || spill_.failed(); },
      &names);
  queue.close();
  if (Status s = threads.join(kPoll); !s.ok()) return s;
  if (!filter.error().empty())
    return ErrorBuilder("BASE", fail::kInputRead).description(filter.error());
  if (!read.ok()) return read;
  sum_.read_posts = true;
  sum_.reader = filter.summary();
  sum_.reader.inputs = std::move(names);
  return Status::OK();
}

// True when the tables have not spilled and their merge fits the budget.
bool LeanRun::fits_in_memory() const {
  size_t distinct_bound = 0, held = 0;
  for (const auto& c : counters_) {
    distinct_bound += c->table.size();
    held += c->table.memory();
  }
  const size_t merge_cost = distinct_bound * (WordTable::kBytesPerWord + 2 * sizeof(WordTally));
  return spill_.runs_written() == 0 && held + merge_cost <= shares_.budget;
}

bool LeanRun::stopped(std::string_view w) const { return stops_.stopped(w); }

void LeanRun::take_row(const WordTally& t) {
  const std::string_view w = t.word();
  const WordCategory cat = word_category(w, rules_);
  // The category files' rows, as the summary counts them: a link word
  // only with a link text.
  const std::string_view link = t.link();
  if (cat != WordCategory::Link || filed_under_category(link)) ++(sum_.*category_file(cat).distinct);
  if (writers_.empty()) return;
  ResultRow row;
  row.count = static_cast<int64_t>(t.count);
  row.word = w;
  row.category = cat;
  std::string_view shown = link;
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  row.link = cat == WordCategory::Link ? shown : std::string_view();
  row.tweets = t.tweets;
  for (ResultWriter* wr : writers_) wr->row(row);
}

// All in memory: the tables are merged by hash, a part per thread, each
// part ranked on its thread, and the parts merged by rank.  The tallies
// keep pointing into the counting tables.  Then every file is written at
// once.
Status LeanRun::rank_in_memory() {
  ZB_PROC("LEANRANK");
  progress_step(RunStep::Count, 0);
  if (make_writers_) writers_ = make_writers_(sum_);
  const unsigned parts = shares_.workers;
  std::vector<std::vector<WordTally>> ranked(parts);
  std::vector<uint64_t> removed(parts, 0), removed_occurrences(parts, 0);
  std::atomic<bool> stop{false};
  {
    WorkerThreads merging([&stop] { stop = true; });
    for (unsigned p = 0; p < parts; ++p) {
      merging.start([&, p] {
        WordTable part;
        for (const auto& c : counters_) {
          const WordTable& t = c->table;
          for (size_t i = 0; i < t.size(); ++i) {
            if ((i & 0xFFFu) == 0 && stop) return;
            if (word_part(t.hash(i), parts) == p) part.absorb(t.tally(i), t.hash(i));
          }
        }
        std::vector<WordTally>& out = ranked[p];
        out.reserve(part.size());
        for (size_t i = 0; i < part.size(); ++i) {
          if (stopped(part.tally(i).word())) {
            ++removed[p];
            removed_occurrences[p] += part.tally(i).count;
          } else {
            out.push_back(part.tally(i));
          }
        }
        if (!stop) std::sort(out.begin(), out.end(), rank_before);
      });
    }
    ZB_LINE();
    if (Status s = merging.join(kPoll); !s.ok()) return s;
  }
  for (uint64_t r : removed) sum_.stopwords_removed += r;
  for (uint64_t r : removed_occurrences) sum_.stopword_occurrences += r;
  std::vector<const std::vector<WordTally>*> parts_ranked;
  size_t total = 0;
  for (const auto& r : ranked) {
    parts_ranked.push_back(&r);
    total += r.size();
  }
  std::vector<WordTally> rows;
  rows.reserve(total);
  ZB_LINE();
  if (Status s = merge_ranked_parts(parts_ranked, shares_.workers,
                                    [&](const WordTally& t) { rows.push_back(t); }, kPoll);
      !s.ok())
    return s;
  ranked.clear();
  poll_cancel();
  progress_step(RunStep::Export, 0);
  ZB_LINE();
  if (Status s = files_.create(options_.output_dir, rules_); !s.ok()) return s;
  // The extra outputs first: the analyses' last steps wait for the first
  // rows.
  for (const WordTally& t : rows) take_row(t);
  return files_.write_all(rows, kPoll);
}

// Past the budget: every table goes to the spill file as a run, the runs
// are merged by word, and the words ranked within the budget, each row
// written as it comes.
Status LeanRun::rank_spilled() {
  ZB_PROC("LEANMERGE");
  progress_step(RunStep::Count, 0);
  if (make_writers_) writers_ = make_writers_(sum_);
  {
    // Each counter's table sorted and written on a thread of its own.
    WorkerThreads spilling;
    for (const auto& c : counters_) {
      spilling.start([t = c.get()] { t->spill(); });
    }
    if (Status s = spilling.join(kPoll); !s.ok()) return s;
  }
  ZB_LINE();
  // Each part of the words merges its runs on a thread of its own (a word
  // is in one part only) and ranks them within its share; the parts are
  // then merged by rank.  The parts with more runs than a merge takes
  // merge them down first, all at once, each into a file of its own.
  spill_.take_runs();
  const size_t parts = shares_.workers;
  std::vector<std::vector<SpillRun>> runs(parts);
  std::vector<std::vector<SpillRun>*> part_runs;
  for (size_t p = 0; p < parts; ++p) {
    for (const auto& c : counters_) runs[p].insert(runs[p].end(), c->runs[p].begin(), c->runs[p].end());
    part_runs.push_back(&runs[p]);
  }
  if (Status s = reduce_parts(spill_, part_runs, &reduced_files_, options_.output_dir,
                              shares_.fan_in, shares_.merge_buffer, word_before, true, kPoll);
      !s.ok())
    return s;
  size_t total = 0;
  for (const auto& r : runs) total += r.size();
  const size_t buffer = shared_run_buffer(shares_.merge_buffer, shares_.fan_in, total);
  const size_t in_use = total * buffer;
  const size_t rank_limit = std::max<size_t>(
      (shares_.budget > in_use ? shares_.budget - in_use : 0) / parts, 1 << 20);
  rank_files_ = std::vector<SpillFile>(parts);
  std::vector<std::unique_ptr<RankedWords>> ranked;
  for (SpillFile& f : rank_files_) {
    if (Status s = f.open(options_.output_dir); !s.ok()) return s;
    ranked.push_back(std::make_unique<RankedWords>(f, rank_limit, true));
  }
  std::vector<std::vector<TallySource*>> sources(parts);
  std::vector<uint64_t> removed(parts, 0), occurrences(parts, 0);
  ZB_LINE();
  {
    WorkerThreads merging;
    for (size_t p = 0; p < parts; ++p) {
      merging.start([&, p] {
        RunSources in(reduced_files_[p] ? *reduced_files_[p] : spill_, runs[p], buffer);
        merge_tallies(in.sources, word_before, true, false, [&](const WordTally& t) {
          if (stopped(t.word())) {
            ++removed[p];
            occurrences[p] += t.count;
            return;
          }
          ranked[p]->add(t);
        });
        ranked[p]->sources(std::max<size_t>(shares_.fan_in / parts, 2), buffer, {}, &sources[p],
                           true);
      });
    }
    if (Status s = merging.join(kPoll); !s.ok()) return s;
  }
  for (size_t p = 0; p < parts; ++p) {
    sum_.stopwords_removed += removed[p];
    sum_.stopword_occurrences += occurrences[p];
  }
  if (Status s = spill_.status(); !s.ok()) return s;
  for (const SpillFile& f : rank_files_)
    if (Status s = f.status(); !s.ok()) return s;
  for (const auto& f : reduced_files_)
    if (f)
      if (Status s = f->status(); !s.ok()) return s;
  progress_step(RunStep::Export, 0);
  ZB_LINE();
  if (Status s = files_.create(options_.output_dir, rules_); !s.ok()) return s;
  Status written;
  const Status merged = merge_part_rankings(
      ranked, sources,
      [&](const WordTally& t) {
        if (!written.ok()) return;
        written = files_.row(t);
        take_row(t);
      },
      kPoll, shares_.budget / 2);
  if (!merged.ok()) return merged;
  if (!written.ok()) return written;
  for (const SpillFile& f : rank_files_)
    if (Status s = f.status(); !s.ok()) return s;
  return spill_.status();
}

// The results put in place as one step, then every extra output
// finished; the first of those that failed is kept for the caller, as the
// full run keeps it.
Status LeanRun::write() {
  ZB_PROC("LEANWRITE");
  sum_.spill_runs = spill_.runs_written();
  sum_.spill_bytes = spill_.bytes_written();
  for (const SpillFile& f : rank_files_) {
    sum_.spill_runs += f.runs_written();
    sum_.spill_bytes += f.bytes_written();
  }
  for (const auto& f : reduced_files_) {
    if (!f) continue;
    sum_.spill_runs += f->runs_written();
    sum_.spill_bytes += f->bytes_written();
  }
  // A break that came since the last look still cancels the run, until
  // its results go in place.
  ZB_LINE();
  check_break();
  if (Status s = files_.finish(); !s.ok()) return s;
  ZB_LINE();
  for (ResultWriter* wr : writers_) {
    std::string why;
    if (!wr->finish(sum_, &why) && writer_failure_.empty())
      writer_failure_ = why.empty() ? "an extra output could not be written" : why;
  }
  ZB_LINE();
  check_break();
  return Status::OK();
}

bool run_lean(const RunOptions& options, RunSummary* summary, const ResultWriterMaker& make_writers,
              std::string* writer_failure, const Corpus* corpus, LineHook* hook) {
  ZB_PROC("LEANRUN");
  Status status;
  {
    LeanRun run(options, summary, make_writers, corpus, hook);
    ZB_LINE();
    status = run.run();
    if (writer_failure) *writer_failure = run.writer_failure();
  }
  // The input and the spill file are closed now; a break that came while
  // they were still cancels the run.
  ZB_LINE();
  if (status.ok()) check_break();
  return ok_or_raise(status);
}

}  // namespace zb
