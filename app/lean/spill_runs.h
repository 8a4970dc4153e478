// Sorted runs of word tallies in one temporary file, and the merge that
// reads them back in order.
//
// A SpillFile is created in the output folder under a unique name that is
// removed again at once: it has no name while the run uses it, so however
// the run ends (finished, cancelled, killed) no spill file is left.
// Counting threads write their runs at the same time, each into a range
// it reserved; the merges that follow write theirs one at a time.  A
// failed write is remembered and reported by error() once the threads
// are done; the run then stops.  A run that cannot be read back whole
// (a read error, or the file ends early) is a failure the same way, so
// that no word is lost without a word said.
//
// A run is a sequence of records, each:
//   the word length, the link length (each at most 65535), the count,
//   the tweets and the first line, each a varint (7 bits a byte, the
//   lowest first, the high bit set on every byte but the last; at most
//   ten bytes), then the word bytes and the link bytes.  Most numbers of
//   most records take a byte or two, so a run is about as long as its
//   words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/common/word_tally.h"
#include "runtime/status.h"

namespace zb {

using TallyOrder = bool (*)(const WordTally&, const WordTally&);

// The bytes a tally's record takes in a run.
size_t run_record_size(const WordTally& t);

struct SpillRun {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};

class SpillFile {
 public:
  SpillFile() = default;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile();

  // Creates the file in dir (empty: the current directory).
  Status open(const std::string& dir);

  // The buffer a run is written through.
  static constexpr size_t kWriteBuffer = 256 << 10;
  bool is_open() const { return fd_ >= 0; }

  // Writes n tallies, in the order given, as one run, and returns it;
  // safe to call from several threads at once.
  SpillRun write_run(size_t n, const std::function<const WordTally&(size_t)>& at);
  // The same, with bytes the run takes given: at() is then asked once for
  // each tally instead of twice.
  SpillRun write_run(size_t n, uint64_t bytes, const std::function<const WordTally&(size_t)>& at);
  // Writes a run whose length is not known beforehand (one writer only):
  // add() each tally, then end_run().
  void begin_run();
  void add(const WordTally& t);
  void end_run();

  // Gives the disk space of a run that has been merged back to the file
  // system (where it can; the file keeps its size).
  void release(const SpillRun& run);

  // The runs written so far, in the order they were finished; taken out.
  std::vector<SpillRun> take_runs();
  size_t runs_written() const;
  uint64_t bytes_written() const;

  bool failed() const;
  // The first failure (BASE Write or Read error on the spill file); OK
  // while there is none.
  Status status() const;
  // A run read back that came out short (err: the errno value, 0 for an
  // early end).
  void note_read_failure(int err);

  int fd() const { return fd_; }

 private:
  void note_failure(int err, bool reading);
  bool write_at(uint64_t offset, const char* data, size_t n);
  void flush_appended();

  int fd_ = -1;
  std::string dir_;
  mutable std::mutex mu_;
  uint64_t end_ = 0;
  std::vector<SpillRun> runs_;
  size_t total_runs_ = 0;
  int err_ = 0;
  bool read_failed_ = false;
  // The run being appended.
  std::string buf_;
  uint64_t run_start_ = 0;
  uint64_t run_pos_ = 0;
};

// Something that hands out tallies in order; each stays valid until the
// next call.
class TallySource {
 public:
  virtual ~TallySource() = default;
  virtual bool next(WordTally& t) = 0;
};

// The tallies of a vector, in its order (the vector outlives the source).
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

// Reads one run back through a buffer of the given size.
class RunReader : public TallySource {
 public:
  RunReader(SpillFile& file, SpillRun run, size_t buffer);
  bool next(WordTally& t) override;

 private:
  bool fill(size_t need);
  SpillFile& file_;
  uint64_t pos_, end_;
  std::string buf_;
  size_t beg_ = 0, len_ = 0;
};

// Readers of a set of runs, ready to be merged.
struct RunSources {
  RunSources(SpillFile& file, const std::vector<SpillRun>& runs, size_t buffer);
  std::vector<RunReader> readers;
  std::vector<TallySource*> sources;
};

// Merges the sources by order.  With combine (word order only) equal
// words become one tally (combine_tally()).  out receives each tally,
// valid for the call; when the sources keep their tallies' bytes for
// good (stable), the tallies out receives point into them and stay valid
// as long.  poll is called now and then (cancel checks).
void merge_tallies(const std::vector<TallySource*>& sources, TallyOrder order, bool combine,
                   bool stable, const std::function<void(const WordTally&)>& out,
                   const std::function<void()>& poll = {});

// The buffer for each of `runs` runs read back at once (the parts of a
// merge, each on a thread of its own), so that together they take what one
// merge of fan_in runs through buffers of `buffer` bytes would; 16 kB at
// the least.
size_t shared_run_buffer(size_t buffer, size_t fan_in, size_t runs);

// Merges the file's runs fan_in at a time into new runs until at most
// fan_in are left, and returns those.
std::vector<SpillRun> reduce_runs(SpillFile& file, std::vector<SpillRun> runs, size_t fan_in,
                                  size_t buffer, TallyOrder order, bool combine,
                                  const std::function<void()>& poll = {});
// The same with the runs read from one file (and released there once
// merged) and the new ones written to another, every run returned in
// `to`.
std::vector<SpillRun> reduce_runs_into(SpillFile& from, SpillFile& to, std::vector<SpillRun> runs,
                                       size_t fan_in, size_t buffer, TallyOrder order,
                                       bool combine, const std::function<void()>& poll = {});

// Merges down at once the runs of every part (all in `from`) that has more
// than fan_in of them, each part's into a file of its own made in dir
// ((*files)[p], left null for a part that keeps its runs), the merges
// sharing the buffers one merge of fan_in runs takes.  poll is called on
// this thread.  A failure: a merging thread's, or a file's.
Status reduce_parts(SpillFile& from, const std::vector<std::vector<SpillRun>*>& runs,
                    std::vector<std::unique_ptr<SpillFile>>* files, const std::string& dir,
                    size_t fan_in, size_t buffer, TallyOrder order, bool combine,
                    const std::function<void()>& poll);

}  // namespace zb
