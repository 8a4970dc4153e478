// The posts of one piece of input, with what became of them.
//
// A PostBatch keeps its Post objects from one piece to the next, so that
// their strings keep their buffers: clear() empties it without freeing.
// Each post carries the number of the line its record started on and a
// keep flag that the filter (post_filter.h) clears for a duplicate or a
// retweet left out, and the hash of its id that the filter goes by.  DecodeCounts are the values that gave no post.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/inputs/post.h"
#include "app/inputs/read_options.h"

namespace zb {

struct BatchPost {
  Post post;
  uint64_t line = 0;
  // The hash the duplicate check knows the post's id by (post_filter.h),
  // once hashed; 0 for a post without an id to check.
  uint64_t id_hash = 0;
  bool hashed = false;
  bool keep = true;
};

class PostBatch {
 public:
  Post& add(uint64_t line) {
    if (used_ == posts_.size()) posts_.emplace_back();
    BatchPost& p = posts_[used_++];
    p.post.clear();
    p.line = line;
    p.id_hash = 0;
    p.hashed = false;
    p.keep = true;
    return p.post;
  }
  // Drops the posts added after the first n.
  void truncate(size_t n) {
    if (n < used_) used_ = n;
  }
  void clear() { used_ = 0; }
  size_t size() const { return used_; }
  BatchPost& operator[](size_t i) { return posts_[i]; }
  const BatchPost& operator[](size_t i) const { return posts_[i]; }

 private:
  std::vector<BatchPost> posts_;
  size_t used_ = 0;
};

// A problem with one record, for the warnings: where and what.
enum class Problem : uint8_t { InvalidJson, UnknownShape, CutCsv, NoTextField };
struct ProblemAt {
  uint64_t line = 0;
  Problem what = Problem::InvalidJson;
};

struct DecodeCounts {
  uint64_t invalid = 0;
  uint64_t unknown = 0;
  std::array<uint64_t, kSkipKinds> skipped{};
  // The first few problems of the piece, in order (the warnings show three).
  std::vector<ProblemAt> problems;
  static constexpr size_t kProblemsKept = 3;

  // The first invalid record of the piece (line 0: none).
  ProblemAt first_invalid;

  void note(uint64_t line, Problem what) {
    if (problems.size() < kProblemsKept) problems.push_back({line, what});
    if ((what == Problem::InvalidJson || what == Problem::CutCsv) && first_invalid.line == 0)
      first_invalid = {line, what};
  }
  void skip(SkipKind k) { ++skipped[static_cast<size_t>(k)]; }
  void clear() {
    invalid = unknown = 0;
    skipped.fill(0);
    problems.clear();
    first_invalid = ProblemAt{};
  }
};

}  // namespace zb
