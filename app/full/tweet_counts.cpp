// Lines per word, counted through three flat work files.
#include "app/full/tweet_counts.h"

#include <algorithm>

#include "runtime/filefuncs.h"
#include "runtime/little_endian.h"
#include "runtime/value.h"
#include "table/workarea.h"

namespace zb {

namespace {

constexpr const char* kRepeats = TweetCounts::kWorkFiles[0];
constexpr const char* kCounts = TweetCounts::kWorkFiles[1];
constexpr const char* kSorted = TweetCounts::kWorkFiles[2];

void erase_work_files() {
  for (const char* f : TweetCounts::kWorkFiles) FERASE(Value::string(f));
}

// i counts from 0 and is not checked here: the caller keeps it below the number of counts that
// map() checked the file for.
uint64_t count_at(const MappedFile& m, uint64_t i) {
  return le::get_u64(m.data() + 8 * i);
}

}  // namespace

void TweetCounts::begin_words() {
  erase_work_files();
  begun_ = true;
  start(kRepeats);
}

// The stream and both mappings let go of the files before they are erased.
TweetCounts::~TweetCounts() {
  out_.reset();
  repeats_.close();
  counts_.close();
  if (begun_) erase_work_files();
}

// Keeps the first failure only; from then on ok() stays false and the later steps give up.
void TweetCounts::fail(const std::string& what) {
  if (message_.empty()) message_ = what;
}

void TweetCounts::start(const char* name) { out_ = std::make_unique<OutputFile>(name, false); }

// Returns ok(), not just this file's result, so an earlier failure also stops the caller.
bool TweetCounts::commit() {
  std::string msg;
  if (out_ && !out_->commit(&msg)) fail(msg);
  out_.reset();
  return ok();
}

bool TweetCounts::map(MappedFile& m, const char* name, uint64_t expected_size) {
  std::string msg;
  if (!m.open(name, &msg)) {
    fail(msg);
    return false;
  }
  // The exact size ties the file to the table: reads by record number rely on it.
  if (m.size() != expected_size) {
    fail(std::string(name) + ": holds " + std::to_string(m.size()) + " bytes, not " +
         std::to_string(expected_size) + " as the tables need");
    m.close();
    return false;
  }
  return true;
}

void TweetCounts::put_count(uint64_t n) {
  char b[8];
  for (int k = 0; k < 8; ++k, n >>= 8) b[k] = static_cast<char>(n & 0xFF);
  out_->write(std::string_view(b, 8));
}

void TweetCounts::end_line() {
  const size_t n = line_words_.size();
  // Whether an earlier word of the line is the same.  The words of a tweet
  // are compared pairwise (most pairs differ in length or first byte);
  // a line of many words is sorted instead, so it costs n log n.
  auto emit = [this](bool repeat) {
    if (repeat) byte_ |= static_cast<unsigned char>(1u << bits_);
    if (++bits_ == 8) {
      if (out_) out_->put(static_cast<char>(byte_));
      byte_ = 0;
      bits_ = 0;
    }
  };
  if (n <= 32) {
    for (size_t i = 0; i < n; ++i) {
      bool repeat = false;
      const std::string_view w = line_words_[i];
      for (size_t j = 0; j < i && !repeat; ++j) {
        const std::string_view v = line_words_[j];
        // The empty() test comes before v[0], which an empty word does not have.
        repeat = v.size() == w.size() && (w.empty() || (v[0] == w[0] && v == w));
      }
      emit(repeat);
    }
  } else {
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      const int c = line_words_[a].compare(line_words_[b]);
      // Equal words stay in line order, so the first one is the one not marked. For "b a b" the
      // order is 1, 0, 2 and only word 2 repeats.
      return c != 0 ? c < 0 : a < b;
    });
    repeat_.assign(n, 0);
    for (size_t k = 1; k < n; ++k)
      repeat_[order_[k]] = line_words_[order_[k]] == line_words_[order_[k - 1]];
    for (size_t i = 0; i < n; ++i) emit(repeat_[i] != 0);
  }
  line_words_.clear();
}

// Writes out the last, partly filled byte before the size check: 10 rows give one full byte and
// one with 2 bits, and (10 + 7) / 8 = 2.
void TweetCounts::begin_groups(uint32_t word_rows) {
  line_words_.clear();
  if (bits_ > 0 && out_) out_->put(static_cast<char>(byte_));
  byte_ = 0;
  bits_ = 0;
  if (!commit()) return;
  if (!map(repeats_, kRepeats, (uint64_t{word_rows} + 7) / 8)) return;
  start(kCounts);
}

void TweetCounts::end_group() {
  if (out_) put_count(tweets_);
  tweets_ = 0;
}

void TweetCounts::end_groups() {
  repeats_.close();
  FERASE(Value::string(kRepeats));
  commit();
}

// The target may be the mapped file itself, as in drop_deleted_rows(), so the mapping is closed
// before the commit.
template <typename EachRow>
void TweetCounts::rewrite_counts(const char* target, EachRow each_row) {
  if (!ok()) return;
  const uint32_t rows = LASTREC();
  if (!map(counts_, kCounts, uint64_t{rows} * 8)) return;
  start(target);
  each_row(rows);
  counts_.close();
  commit();
}

// Must run before the pack, while record r still matches count r - 1. With row 2 of 3 deleted,
// counts 0 and 2 are kept.
void TweetCounts::drop_deleted_rows() {
  rewrite_counts(kCounts, [this](uint32_t rows) {
    for (uint32_t r = 1; r <= rows; ++r) {
      DBGOTO(r);
      if (!DELETED()) put_count(count_at(counts_, r - 1));
    }
  });
}

void TweetCounts::follow_current_order() {
  rewrite_counts(kSorted, [this](uint32_t rows) {
    DBGOTOP();
    while (!DBEOF()) {
      const uint32_t r = RECNO();
      // A record number out of range still writes a 0, so later counts keep their places.
      put_count(r >= 1 && r <= rows ? count_at(counts_, r - 1) : 0);
      DBSKIP(1);
    }
    DBGOTOP();
  });
}

bool TweetCounts::open_sorted(uint64_t rows) {
  return ok() && map(counts_, kSorted, rows * 8);
}

// A row past the end gives 0: with 3 rows (24 bytes) row 2 ends at 24 and is read, row 3 would end
// at 32.
uint64_t TweetCounts::sorted(uint64_t row) const {
  return 8 * row + 8 <= counts_.size() ? count_at(counts_, row) : 0;
}

}  // namespace zb
