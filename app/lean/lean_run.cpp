// The lean run: read, count, merge, rank, write.
#include "app/lean/lean_run.h"


#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "app/common/dir_hold.h"
#include "app/common/progress.h"
#include "app/common/worker_threads.h"
#include "app/inputs/chunk_decoder.h"
#include "app/inputs/post_filter.h"
#include "app/lean/chunk_queue.h"
#include "app/lean/decoded_slots.h"
#include "app/lean/ranked_words.h"
#include "app/lean/spill_runs.h"
#include "app/lean/word_table.h"
#include "app/outputs/result_files.h"
#include "app/rules/converted_input.h"
#include "app/rules/run_files.h"
#include "app/rules/word_extract.h"
#include "app/rules/word_rules.h"
#include "runtime/console.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
#include "runtime/strings.h"

namespace zb {

namespace {

void poll_cancel() { poll_keys(); }

// The largest block of word bytes a count table takes at once.
constexpr size_t kLargestBlock = 1 << 20;

bool give_up(const std::string& subsystem, int gencode, const std::string& file, int err,
          const std::string& description) {
  raise_error(ErrorBuilder(subsystem, Failure{gencode, fail::kNoSubcode})
                  .file(file)
                  .dos_code(err ? os::dos_code(err) : 0)
                  .description(description));
  return false;
}

std::string in_dir(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

unsigned usable_cores() { return os::usable_cores(); }

// How the memory budget is shared out.
struct Plan {
  unsigned workers = 1;
  size_t budget = 0;        // bytes
  size_t read_size = 0;     // input bytes per chunk
  size_t queue_depth = 0;   // chunks waiting for a counter
  size_t table_share = 0;   // per counting thread
  size_t merge_buffer = 0;  // per run being read back
  size_t fan_in = 0;        // runs merged at once
};

Plan make_plan(const RunOptions& o) {
  Plan p;
  p.workers = o.threads ? o.threads : usable_cores();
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

// One counting thread's state.
class Counter {
 public:
  Counter(SpillFile& spill, size_t share, WordRules rules)
      : table(std::clamp<size_t>(share / 16, 64 << 10, kLargestBlock)),
        spill_(spill),
        share_(share),
        rules_(rules) {}

  void count_chunk(const Chunk& c) {
    uint64_t id = c.seq << 32;
    for_each_import_line(c.bytes, [&](std::string_view line) { count_line(line, id++); });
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
    for (size_t i = 0; i < slot.posts.size(); ++i)
      if (slot.posts[i].keep) count_line(slot.posts[i].post.text, id++);
  }

  void count_line(std::string_view line, uint64_t id) {
    ++lines;
    const std::string_view field = line.substr(0, kLineWidth);
    if (blank_line(field)) return;
    extract_line(field, rules_, words_);
    if (words_.invalid_bytes > 0) ++invalid_lines;
    for (size_t w = 0; w < words_.size(); ++w) {
      const std::string_view word = words_.word(w);
      ++words;
      // A link word keeps the link text of its first line.
      table.add(word, id, [&] {
        return words_.words[w].carries_link && word_category(word, rules_) == WordCategory::Link
                   ? std::string_view(words_.links)
                   : std::string_view();
      });
    }
    if (table.would_pass(share_)) spill();
  }

  void spill() {
    if (table.size() == 0) return;
    table.sort_by_word();
    spill_.write_run(table.size(), [&](size_t i) -> const WordTally& { return table.tally(i); });
    table.clear();
  }

  WordTable table;
  uint64_t lines = 0;
  uint64_t words = 0;
  uint64_t invalid_lines = 0;

 private:
  SpillFile& spill_;
  size_t share_;
  WordRules rules_;
  LineWords words_;
  std::unique_ptr<ChunkDecoder> decoder_;
};

// One counting thread: chunks of text counted as they come; chunks of
// records decoded into a slot, settled in input order by whichever thread
// is in turn, and counted by whichever thread is free.  False when the
// readers' filter stopped the reading (--strict).
bool count_chunks(Counter& c, ChunkQueue& queue, const Corpus* corpus, DecodedSlots& slots) {
  Chunk chunk;
  for (;;) {
    bool ready = false;
    Slot* slot = corpus ? slots.take(&ready) : nullptr;
    if (corpus && slot == nullptr) return true;  // abandoned
    if (ready) {  // settled by another thread: counted here
      c.count_slot(*slot);
      slots.give_back(slot);
      continue;
    }
    if (!queue.pop(chunk)) {
      if (slot) slots.give_back(slot);
      break;
    }
    if (!chunk.has_records) {
      if (slot) slots.give_back(slot);
      c.count_chunk(chunk);
      queue.give_back(std::move(chunk.bytes));
      continue;
    }
    c.decode(chunk, *corpus, *slot);
    queue.give_back(std::move(chunk.records.bytes));
    if (!slots.deposit(slot)) return false;
  }
  // The chunks are all taken: what others settle is still counted.
  if (!corpus) return true;
  slots.finish();
  while (Slot* s = slots.take_ready()) {
    c.count_slot(*s);
    slots.give_back(s);
  }
  return true;
}

// The reader's side of one plain text file: its converted chunks for the
// counters; 0 or the errno value of a failed read.
int read_text(int fd, const Plan& plan, ChunkQueue& queue) {
  ConvertedInput input(fd, plan.read_size, kLineWidth, poll_cancel);
  const double input_size = static_cast<double>(os::regular_size(fd));
  progress_step(RunStep::Read, [&input, input_size]() -> double {
    return input_size > 0 ? static_cast<double>(input.bytes_read()) / input_size : -1.0;
  });
  uint64_t seq = 0;
  for (;;) {
    Chunk chunk;
    chunk.seq = seq++;
    chunk.bytes = queue.spare();
    if (!input.next(chunk.bytes)) break;
    queue.push(std::move(chunk));
    poll_cancel();
  }
  return input.error();
}

// Where the reading of a corpus stopped short: the file and why.
struct ReadFailure {
  std::string file;
  std::string why;
  int gencode = EG_READ;
};

// The reader's side of a corpus: every input in turn cut into chunks for
// the counters, text inputs converted as a text file is, the others as
// undecoded records.  False at a failure (described in *failure) or when
// the counters stop the reading.
bool read_corpus(const Corpus& corpus, const Plan& plan, ChunkQueue& queue,
                 const std::atomic<bool>& stop, std::vector<std::string>* names,
                 ReadFailure* failure) {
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
    const std::string name = f.standard_input ? "(standard input)" : f.name.empty() ? f.path : f.name;
    if (!reader.open(f, corpus.read, poll_cancel, &failure->why)) {
      failure->file = name;
      failure->gencode = EG_OPEN;
      return false;
    }
    names->push_back(name);
    current = &reader;
    if (reader.info()->format == ContentFormat::Text) {
      ByteSource& src = reader.source();
      ConvertedInput input(
          [&src](char* dst, size_t n, size_t* got) {
            *got = src.read(dst, n);
            return src.failed() ? EIO : 0;
          },
          plan.read_size, kLineWidth);
      for (;;) {
        Chunk chunk;
        chunk.bytes = queue.spare();
        if (!input.next(chunk.bytes) || stop) break;
        chunk.seq = seq++;
        queue.push(std::move(chunk));
        poll_cancel();
      }
      if (src.failed()) {
        *failure = {name, src.error(), EG_READ};
        return false;
      }
    } else {
      for (;;) {
        Chunk chunk;
        chunk.has_records = true;
        chunk.records.bytes = queue.spare();
        if (!reader.next(chunk.records, plan.read_size) || stop) break;
        // Numbered once taken: the filter waits for every number in turn.
        chunk.seq = seq++;
        chunk.filter_seq = filter_seq++;
        queue.push(std::move(chunk));
        poll_cancel();
      }
      if (reader.failed()) {
        *failure = {name, reader.error(), EG_READ};
        return false;
      }
    }
    if (stop) return false;
    current = nullptr;
    if (!f.standard_input) done += os::regular_file_size(f.path);
  }
  return true;
}

// Tallies of a vector, in its order.
class VectorSource : public TallySource {
 public:
  explicit VectorSource(const std::vector<WordTally>& v) : v_(v) {}
  bool next(WordTally& out) override {
    if (i_ >= v_.size()) return false;
    out = v_[i_++];
    return true;
  }

 private:
  const std::vector<WordTally>& v_;
  size_t i_ = 0;
};

}  // namespace

namespace {

// The result file that is the same file as the user's file, or "".
std::string result_clash(const std::string& dir, const std::string& user) {
  for (const std::string& r : result_file_names(WordRules::Ascii)) {
    const std::string name = os::resolve(in_dir(dir, r));
    if (os::same_regular_file(user, name)) return name;
  }
  return "";
}

// The stop-word list to use: the one named, else stopword.txt in the
// output folder when there is one; "" for none.
std::string stop_list_name(const RunOptions& o) {
  if (o.no_stopwords) return "";
  if (!o.stopwords.empty()) return o.stopwords;
  const std::string name = os::resolve(in_dir(o.output_dir, "stopword.txt"));
  return os::is_regular_file(name) ? name : "";
}

// The stop words as the stop-word table holds them once cleaned: each
// line's first 40 characters upper-cased and cleaned like a line, cut to
// the field again, without trailing blanks; empty ones name no word.
bool load_stop_words(const std::string& name, WordRules rules,
                     std::unordered_set<std::string>* out) {
  int fd = -1;
  if (const int e = os::open_read(name, &fd); e != 0)
    return give_up("BASE", EG_OPEN, name, e, "Open error");
  ConvertedInput in(fd, 64 << 10, kStopWidth);
  std::string chunk;
  while (in.next(chunk)) {
    for_each_import_line(chunk, [&](std::string_view line) {
      std::string v = stop_word_key(line, rules);
      if (!v.empty()) out->insert(std::move(v));
    });
  }
  const int err = in.error();
  os::close_file(fd);
  if (err != 0) return give_up("BASE", EG_READ, name, err, "Read error");
  return true;
}

}  // namespace

bool run_lean(const RunOptions& options, RunSummary* summary,
              const ResultWriterMaker& make_writers, const Corpus* corpus) {
  RunSummary local;
  RunSummary& sum = summary ? *summary : local;
  const Plan plan = make_plan(options);
  const WordRules rules = options.unicode ? WordRules::Unicode : WordRules::Ascii;
  const std::string& dir = options.output_dir;
  const bool from_stdin = options.input == "-";

  // Nothing the run writes may be the user's own input or list.
  const std::string stop_name = stop_list_name(options);
  std::vector<std::string> users = {from_stdin ? std::string() : options.input, stop_name};
  if (corpus != nullptr) {
    users = {stop_name};
    for (const InputFile& f : corpus->inputs)
      if (!f.standard_input) users.push_back(f.path);
  }
  for (const std::string& user : users) {
    if (user.empty()) continue;
    const std::string clash = result_clash(dir, user);
    if (!clash.empty())
      return give_up("BASE", EG_CREATE, clash, 0, "Input file would be overwritten");
  }
  std::unordered_set<std::string> stops;
  if (!stop_name.empty()) {
    if (!load_stop_words(stop_name, rules, &stops)) return false;
    sum.stopwords_used = true;
  }

  int fd = 0;
  if (!from_stdin && corpus == nullptr) {
    // Opening a pipe waits for its writer; a signal may end the wait.
    int e;
    while ((e = os::open_read(options.input, &fd)) == EINTR) poll_cancel();
    if (e != 0) return give_up("BASE", EG_OPEN, options.input, e, "Open error");
  }
  struct InputCloser {
    int fd;
    bool own;
    ~InputCloser() {
      if (own) os::close_file(fd);
    }
  } closer{fd, !from_stdin && corpus == nullptr};

  // Another run writing the same results would overwrite these.
  DirectoryHold hold;
  if (!hold.acquire(dir.empty() ? "." : dir)) return false;

  SpillFile spill;
  {
    std::string why;
    if (!spill.open(dir, &why))
      return give_up("BASE", EG_CREATE, in_dir(dir, ".zembar-spill"), errno, why);
  }

  // Counting: the reader here, the counters on their threads.
  std::vector<std::unique_ptr<Counter>> counters;
  for (unsigned i = 0; i < plan.workers; ++i)
    counters.push_back(std::make_unique<Counter>(spill, plan.table_share, rules));
  ChunkQueue queue(plan.queue_depth);
  PostFilter filter(corpus ? corpus->read : ReadOptions{}, corpus ? corpus->warn : PostFilter::Warn{});
  DecodedSlots slots(filter, 2 * plan.workers + 2);
  std::atomic<bool> stop_reading{false};
  WorkerThreads threads([&queue, &filter, &slots] {
    queue.abandon();
    filter.abandon();
    slots.abandon();
  });
  for (unsigned i = 0; i < plan.workers; ++i) {
    threads.start([&, c = counters[i].get()] {
      if (!count_chunks(*c, queue, corpus, slots)) {
        stop_reading = true;
        queue.abandon();
      }
    });
  }
  progress_lean_steps();
  if (corpus != nullptr) {
    ReadFailure failure;
    std::vector<std::string> names;
    const bool read_all = read_corpus(*corpus, plan, queue, stop_reading, &names, &failure);
    queue.close();
    if (!threads.join()) return false;
    if (!filter.error().empty()) return give_up("BASE", EG_READ, "", 0, filter.error());
    if (!read_all) return give_up("BASE", failure.gencode, failure.file, 0, failure.why);
    sum.read_posts = true;
    sum.reader = filter.summary();
    sum.reader.inputs = std::move(names);
  } else {
    const int err = read_text(fd, plan, queue);
    queue.close();
    if (!threads.join()) return false;
    if (err != 0)
      return give_up("BASE", EG_READ, from_stdin ? "(standard input)" : options.input, err,
                     "Read error");
  }
  if (spill.failed())
    return give_up("BASE", EG_WRITE, in_dir(dir, ".zembar-spill"), 0, spill.error());
  for (const auto& c : counters) {
    sum.lines += c->lines;
    sum.words += c->words;
    sum.invalid_utf8_lines += c->invalid_lines;
  }

  progress_step(RunStep::Count, 0);
  const std::vector<ResultWriter*> writers =
      make_writers ? make_writers(sum) : std::vector<ResultWriter*>();
  // The stop-word rules, on a word of the results.
  const bool with_stops = !stop_name.empty();
  auto is_stop_word = [&](std::string_view w) { return stops.count(std::string(w)) > 0; };
  auto stopped = [&](std::string_view w) {
    return with_stops && stopped_word(w, rules, is_stop_word);
  };
  // The summary and the extra outputs, row by row in the results' order.
  auto take_row = [&](const WordTally& t) {
    const std::string_view w = t.word();
    const WordCategory cat = word_category(w, rules);
    // The category files' rows, as the summary counts them: a link word
    // only with a link text.
    const std::string_view link = t.link();
    if (cat != WordCategory::Link || filed_under_category(link)) ++(sum.*category_file(cat).distinct);
    if (writers.empty()) return;
    ResultRow row;
    row.count = static_cast<int64_t>(t.count);
    row.word = w;
    row.category = cat;
    std::string_view shown = link;
    while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
    row.link = cat == WordCategory::Link ? shown : std::string_view();
    row.tweets = t.tweets;
    for (ResultWriter* wr : writers) wr->row(row);
  };

  ResultFiles files;
  size_t distinct_bound = 0, held = 0;
  for (const auto& c : counters) {
    distinct_bound += c->table.size();
    held += c->table.memory();
  }
  const size_t merge_cost =
      distinct_bound * (WordTable::kBytesPerWord + 2 * sizeof(WordTally));
  if (spill.runs_written() == 0 && held + merge_cost <= plan.budget) {
    // All in memory: the tables are merged by hash, a part per thread,
    // each part ranked on its thread, and the parts merged by rank.  The
    // tallies keep pointing into the counting tables.
    const unsigned parts = plan.workers;
    std::vector<std::vector<WordTally>> ranked(parts);
    std::vector<uint64_t> removed(parts, 0);
    WorkerThreads merging;
    for (unsigned p = 0; p < parts; ++p) {
      merging.start([&, p] {
        WordTable part;
        for (const auto& c : counters) {
          const WordTable& t = c->table;
          for (size_t i = 0; i < t.size(); ++i)
            if ((t.hash(i) >> 40) % parts == p) part.absorb(t.tally(i), t.hash(i));
        }
        std::vector<WordTally>& out = ranked[p];
        out.reserve(part.size());
        for (size_t i = 0; i < part.size(); ++i) {
          if (stopped(part.tally(i).word())) ++removed[p];
          else out.push_back(part.tally(i));
        }
        std::sort(out.begin(), out.end(), rank_before);
      });
    }
    if (!merging.join()) return false;
    for (uint64_t r : removed) sum.stopwords_removed += r;
    std::vector<std::unique_ptr<VectorSource>> part_sources;
    std::vector<TallySource*> sources;
    size_t total = 0;
    for (const auto& r : ranked) {
      part_sources.push_back(std::make_unique<VectorSource>(r));
      sources.push_back(part_sources.back().get());
      total += r.size();
    }
    std::vector<WordTally> rows;
    rows.reserve(total);
    merge_tallies(sources, rank_before, false, true,
                  [&](const WordTally& t) { rows.push_back(t); }, poll_cancel);
    ranked.clear();
    poll_cancel();
    progress_step(RunStep::Export, 0);
    if (!files.create(dir, rules) || !files.write_all(rows)) return false;
    for (const WordTally& t : rows) take_row(t);
  } else {
    // Past the budget: every table goes to the spill file as a run, the
    // runs are merged by word, and the words ranked within the budget.
    for (const auto& c : counters) {
      c->spill();
      c->table.clear();
    }
    std::vector<SpillRun> runs = reduce_runs(spill, spill.take_runs(), plan.fan_in,
                                             plan.merge_buffer, word_before, true, poll_cancel);
    RunSources merge(spill, runs, plan.merge_buffer);
    const size_t in_use = runs.size() * plan.merge_buffer;
    const size_t rank_limit =
        std::max<size_t>(plan.budget > in_use ? plan.budget - in_use : 0, 1 << 20);
    RankedWords ranked(spill, rank_limit, true);
    merge_tallies(
        merge.sources, word_before, true, false,
        [&](const WordTally& t) {
          if (stopped(t.word())) {
            ++sum.stopwords_removed;
            return;
          }
          ranked.add(t);
        },
        poll_cancel);
    if (spill.failed())
      return give_up("BASE", EG_WRITE, in_dir(dir, ".zembar-spill"), 0, spill.error());
    progress_step(RunStep::Export, 0);
    if (!files.create(dir, rules)) return false;
    bool ok = true;
    uint32_t ticks = 0;
    ranked.finish(plan.fan_in, plan.merge_buffer, poll_cancel, [&](const WordTally& t) {
      if (!ok) return;
      if ((++ticks & 0xFFFFu) == 0) poll_cancel();
      ok = files.row(t);
      take_row(t);
    });
    if (!ok) return false;
  }
  if (spill.failed())
    return give_up("BASE", EG_WRITE, in_dir(dir, ".zembar-spill"), 0, spill.error());
  sum.spill_runs = spill.runs_written();
  sum.spill_bytes = spill.bytes_written();
  if (!files.finish()) {
    if (!files.error().empty()) give_up("BASE", EG_WRITE, dir, 0, files.error());
    return false;
  }
  for (ResultWriter* wr : writers) {
    std::string why;
    if (!wr->finish(sum, &why)) return give_up("BASE", EG_WRITE, "", 0, why);
  }
  return true;
}

}  // namespace zb
