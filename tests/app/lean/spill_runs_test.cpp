// Spill runs: tallies written as runs and read back unchanged, the merge
// of sorted sources (with and without combining equal words), the
// reduction of many runs to few, and a spill file that cannot be made or
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "app/lean/spill_runs.h"
#include "support/fault_injector.h"
#include "support/tally_words.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::Tallies;
using zbtest::W;
using zbtest::Word;
using zbtest::word_of;

// A source that hands out a list's tallies in the order given.
class ListSource : public TallySource {
 public:
  explicit ListSource(const std::vector<Word>& words) : tallies_(words) {}
  // At the end t is left untouched and at_ stays put, so further calls keep returning false. A
  // list can be read through only once, so each merge needs sources of its own.
  bool next(WordTally& t) override {
    if (at_ == tallies_.size()) return false;
    t = tallies_[at_++];
    return true;
  }

 private:
  Tallies tallies_;
  size_t at_ = 0;
};

// Each tally is turned into a Word before the next call to next(), because the reader reuses its
// buffer and the tally's bytes last only until then.
std::vector<Word> read_run(SpillFile& file, SpillRun run, size_t buffer) {
  RunReader reader(file, run, buffer);
  std::vector<Word> out;
  WordTally t;
  while (reader.next(t)) out.push_back(word_of(t));
  return out;
}

void write_words(SpillFile& file, const std::vector<Word>& words) {
  const Tallies t(words);
  // The lambda names its return type so that it gives a reference into t; a plain lambda would
  // return a copy of the tally. An empty list still makes a run, which RunsComeBackAsWritten
  // relies on.
  file.write_run(t.size(), [&t](size_t i) -> const WordTally& { return t[i]; });
}

class SpillTest : public ::testing::Test {
 protected:
  // Declared before file_, so the directory is made before the file is opened and goes only after
  // the file object has been destroyed.
  zbtest::ScratchDir dir_;
  SpillFile file_;
  void SetUp() override {
    ASSERT_TRUE(file_.open("").ok());
  }
};

TEST_F(SpillTest, RunsComeBackAsWritten) {
  const std::string long_word(100, 'W');
  const std::string long_link(100, 'h');
  // The word of 65535 bytes is the longest that the 16-bit word_len can hold. The short record
  // after it shows that the reader finds the right place again once it has passed one larger than
  // its buffer.
  const struct {
    const char* name;
    std::vector<Word> words;
    size_t buffer;
  } cases[] = {
      {"no tally", {}, 4096},
      {"one", {{"A", 3, 2, 7, ""}}, 4096},
      {"with link texts",
       {{"HTTPX", 2, 2, 1, "http://x/"}, {"HTTPY", 1, 1, 5, ""}, {"Z", 9, 4, 2, ""}},
       4096},
      {"counts past 32 bits", {{"BIG", uint64_t(1) << 40, uint64_t(1) << 33, 1u << 31, ""}}, 4096},
      // Records that straddle the reader's buffer, many times over.
      {"through a small buffer", std::vector<Word>(500, W(long_word, 1, 1, 1, long_link)), 1},
      {"a record longer than the buffer",
       {W(std::string(65535, 'L'), 1, 1, ~uint64_t{0}, std::string(65535, 'k')), W("after")},
       4096},
  };
  std::vector<SpillRun> expected_runs;
  // Where the next run must begin. All cases write to the one file, and taking the runs does not
  // rewind it, so each offset is the sum of the bytes of the runs before it.
  uint64_t end = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_words(file_, c.words);
    std::vector<SpillRun> runs = file_.take_runs();
    // One run even in the later cases: take_runs() hands over what was written since it was last
    // called, not the earlier runs again.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].offset, end);
    end += runs[0].bytes;
    EXPECT_EQ(read_run(file_, runs[0], c.buffer), c.words);
  }
  // The total covers the run without a tally too, and take_runs() does not reset it.
  EXPECT_EQ(file_.runs_written(), std::size(cases));
  EXPECT_EQ(file_.bytes_written(), end);
  EXPECT_FALSE(file_.failed());
  EXPECT_TRUE(file_.status().ok());
}

TEST_F(SpillTest, AnAppendedRunReadsLikeOneWrittenWhole) {
  std::vector<Word> words;
  // The words alone come to 40000 times 7 bytes, 280000 in all, before anything else a record
  // holds.
  for (int i = 0; i < 40000; ++i) words.push_back({"W" + std::to_string(100000 + i), 1, 1, 0, ""});
  const Tallies t(words);
  file_.begin_run();
  for (size_t i = 0; i < t.size(); ++i) file_.add(t[i]);
  file_.end_run();
  std::vector<SpillRun> runs = file_.take_runs();
  ASSERT_EQ(runs.size(), 1u);
  // More than the write buffer: the run was flushed on the way.
  EXPECT_GT(runs[0].bytes, SpillFile::kWriteBuffer);
  EXPECT_EQ(read_run(file_, runs[0], 1 << 16), words);
}

TEST(MergeTallies, TheSourcesInOrder) {
  const struct {
    const char* name;
    std::vector<std::vector<Word>> sources;
    TallyOrder order;
    bool combine;
    std::vector<Word> want;
  } cases[] = {
      {"no source", {}, word_before, true, {}},
      {"empty sources", {{}, {}}, word_before, true, {}},
      {"interleaved by word",
       {{W("A"), W("C")}, {W("B"), W("D")}},
       word_before,
       false,
       {W("A"), W("B"), W("C"), W("D")}},
      {"equal words kept apart without combining",
       {{W("A", 2, 1, 3)}, {W("A", 2, 1, 3)}},
       word_before,
       false,
       {W("A", 2, 1, 3), W("A", 2, 1, 3)}},
      {"equal words combined, the earliest line's link",
       {{W("HTTPX", 1, 1, 9, "late"), W("Z", 1, 1, 1)},
        {W("HTTPX", 2, 2, 3, "early")},
        {W("HTTPX", 4, 1, 5, "middle")}},
       word_before,
       true,
       {W("HTTPX", 7, 4, 3, "early"), W("Z", 1, 1, 1)}},
      {"by rank: falling count, equal counts by word",
       {{W("B", 5), W("A", 1)}, {W("C", 5), W("D", 2)}},
       rank_before,
       false,
       {W("B", 5), W("C", 5), W("D", 2), W("A", 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists keep their bytes for good, so the merge may point into
    // them (stable) or keep its own copies: the same words either way.
    for (bool stable : {false, true}) {
      std::vector<ListSource> lists;
      // from holds pointers to the elements, so the vector must not reallocate while it is filled;
      // without this, a later emplace_back could leave the earlier pointers dangling.
      lists.reserve(c.sources.size());
      std::vector<TallySource*> from;
      for (const auto& s : c.sources) {
        lists.emplace_back(s);
        from.push_back(&lists.back());
      }
      std::vector<Word> got;
      merge_tallies(from, c.order, c.combine, stable,
                    [&got](const WordTally& t) { got.push_back(word_of(t)); });
      EXPECT_EQ(got, c.want) << (stable ? "stable" : "not stable");
    }
  }
}

TEST(MergeTallies, CombinedBytesOutliveASourceThatMovesOn) {
  // Sources that reuse one buffer for every tally (as a run reader does):
  // without stable, the merge keeps the group's bytes itself.
  class Reused : public TallySource {
   public:
    explicit Reused(std::vector<std::string> words) : words_(std::move(words)) {}
    bool next(WordTally& t) override {
      if (at_ == words_.size()) return false;
      // Overwrites the bytes that the previous tally points to. If the merge kept only the pointer
      // for APPLE while this source moved on to CHERRY, the group's five bytes would read CHERR.
      buf_ = words_[at_];
      t = WordTally{};
      t.count = 1;
      t.tweets = 1;
      // The two sources never give the same first line: a gives 0 and 10, b with its offset of 1
      // gives 1 and 11.
      t.first = at_ * 10 + first_offset_;
      t.text = buf_.data();
      t.word_len = static_cast<uint16_t>(buf_.size());
      ++at_;
      return true;
    }
    uint64_t first_offset_ = 0;

   private:
    std::vector<std::string> words_;
    std::string buf_;
    size_t at_ = 0;
  };
  Reused a({"APPLE", "CHERRY"}), b({"APPLE", "BANANA"});
  b.first_offset_ = 1;
  std::vector<std::string> got;
  merge_tallies({&a, &b}, word_before, true, false,
                [&got](const WordTally& t) { got.push_back(std::string(t.word())); });
  EXPECT_EQ(got, (std::vector<std::string>{"APPLE", "BANANA", "CHERRY"}));
}

TEST_F(SpillTest, ReduceRunsLeavesAtMostFanInRunsWithEveryWord) {
  // The runs left follow from merging up to fan_in at a time until no more than that remain: 10
  // runs by 3 become 4, still too many, then 2. A fan_in of 1 could never shrink anything, and the
  // 7 runs are expected to end as 2, as they would with a fan_in of 2 (7, 4, 2).
  const struct {
    size_t runs, fan_in;
    size_t left;
  } cases[] = {
      {1, 2, 1}, {2, 2, 2}, {3, 2, 2}, {9, 3, 3}, {10, 3, 2}, {7, 1, 2}, {16, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.runs) + " runs, fan in " + std::to_string(c.fan_in));
    // Run r holds the words of the multiples of r + 1 below 60, in word
    // order; the same word in several runs combines into one tally.
    std::vector<uint64_t> count(60, 0);
    for (size_t r = 0; r < c.runs; ++r) {
      std::vector<Word> words;
      for (size_t k = 0; k < 60; k += r + 1) {
        words.push_back({"W" + std::to_string(100 + k), 1, 1, r * 100 + k, ""});
        ++count[k];
      }
      std::sort(words.begin(), words.end(),
                [](const Word& x, const Word& y) { return x.word < y.word; });
      write_words(file_, words);
    }
    std::vector<SpillRun> left =
        reduce_runs(file_, file_.take_runs(), c.fan_in, 4096, word_before, true);
    EXPECT_EQ(left.size(), c.left);
    RunSources merge(file_, left, 4096);
    std::vector<Word> got;
    // Combines once more, since a word can still be in several of the runs left; only after this
    // do the counts match count[k].
    merge_tallies(merge.sources, word_before, true, false,
                  [&got](const WordTally& t) { got.push_back(word_of(t)); });
    std::vector<Word> want;
    for (size_t k = 0; k < 60; ++k) {
      if (count[k] > 0) want.push_back({"W" + std::to_string(100 + k), count[k], count[k], k, ""});
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(file_.failed());
  }
}

TEST(SpillFile, ThatCannotBeMadeSaysWhere) {
  zbtest::ScratchDir dir;
  SpillFile file;
  const Status s = file.open("no/such/folder");
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(s.error().subsystem, "BASE");
  // Only the folder is looked for, so the test does not depend on what the file itself is called.
  EXPECT_NE(s.error().filename.find("no/such/folder"), std::string::npos) << s.error().filename;
}

TEST(SpillFile, AFailedWriteIsKeptAndReported) {
  const struct {
    int errnum;
    const char* text;
  } cases[] = {{ENOSPC, "No space left on device"}, {EIO, "Input/output error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zbtest::ScratchDir dir;
    SpillFile file;
    ASSERT_TRUE(file.open("").ok());
    os::Fault f;
    // Every write from the first on is to fail, so the second write_words() meets a file that has
    // already failed and must leave the error in place.
    f.op = os::Op::Write;
    f.nth = 1;
    f.errnum = c.errnum;
    f.sticky = true;
    os::set_fault(f);
    write_words(file, {W("A"), W("B")});
    write_words(file, {W("C")});
    // The fault is global to the process, so it is lifted before the checks. The file must still
    // report the failure afterwards, from what it kept and not from a new write.
    os::clear_fault();
    EXPECT_TRUE(file.failed());
    const Status s = file.status();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().oscode, os::dos_code(c.errnum, os::Op::Write));
  }
}

}  // namespace
}  // namespace zb
