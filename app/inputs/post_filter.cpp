// Duplicates, retweets, counts and warnings, in input order.
#include "app/inputs/post_filter.h"

#include <functional>
#include <string_view>

namespace zb {

// Settles, chunk by chunk in seq order, which decoded posts are kept, and adds up the totals and
// warnings. settle() waits under the mutex until next_ reaches its seq, runs apply() over the
// batch, then steps next_ and wakes the waiting threads; pass() takes a turn without posts. A seq
// that neither of them takes holds up the later ones until abandon(). hash_ids() touches nothing
// but the batch, so it can run before the turn comes, while the set of seen ids is shared by all
// chunks and used under the lock.
const char* skip_kind_name(SkipKind k, uint64_t n) {
  const bool one = n == 1;
  switch (k) {
    case SkipKind::Delete: return one ? "delete" : "deletes";
    case SkipKind::Like: return one ? "like" : "likes";
    case SkipKind::Repost: return one ? "repost" : "reposts";
    case SkipKind::Record: return one ? "other record" : "other records";
    case SkipKind::Identity: return one ? "identity event" : "identity events";
    case SkipKind::Account: return one ? "account event" : "account events";
    case SkipKind::Event: return one ? "other event" : "other events";
    case SkipKind::Error: return one ? "error object" : "error objects";
    case SkipKind::User: return one ? "user object" : "user objects";
    case SkipKind::Empty: return one ? "empty page" : "empty pages";
  }
  return "";
}

// A slot holding 0 is free, so the hash 0 itself cannot be stored in the table: has_zero_
// remembers it, and size_ does not count it.
bool HashSet::insert(uint64_t h) {
  if (h == 0) {
    const bool was = has_zero_;
    has_zero_ = true;
    return !was;
  }
  // Keeps the table at most half full, so the probe below meets a free slot and ends. With 512
  // hashes in 1024 slots, 513 * 2 = 1026 is over 1024 and the table doubles first; an empty table
  // grows here too.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h) return false;
    if (slots_[i] == 0) {
      slots_[i] = h;
      ++size_;
      return true;
    }
  }
}

void HashSet::grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  // The size starts at 1024 and doubles, so it stays a power of two, which the masks here, in
  // insert() and in prefetch() rely on.
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  // Each hash is placed anew because its slot depends on the mask; the old entries are distinct,
  // so no test for equality is needed.
  for (uint64_t h : old) {
    if (h == 0) continue;
    size_t i = static_cast<size_t>(h) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = h;
  }
}

namespace {

// The platform an id belongs to: ids of different platforms never match.
char id_space(PostSource s) {
  switch (s) {
    case PostSource::TwitterV1:
    case PostSource::TwitterV2: return 't';
    case PostSource::Bluesky: return 'b';
    case PostSource::Mastodon: return 'm';
    case PostSource::Csv: return 'c';
    case PostSource::Text:
    case PostSource::Field: break;
  }
  return 0;
}

// The hash of the id, mixed once more with the platform; 0 (none) for
// a post without an id or of no platform.
uint64_t id_hash(const Post& p) {
  const char space = id_space(p.source);
  if (space == 0 || p.id.empty()) return 0;
  // std::hash promises equal results within one run of the program only, so these hashes must not
  // be stored for another run.
  const uint64_t h = std::hash<std::string_view>{}(p.id);
  // The same id on two platforms enters the mixing with different values, and each step below is
  // reversible, so the two stay apart.
  uint64_t x =
      h ^ (static_cast<uint64_t>(static_cast<unsigned char>(space)) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  // 0 means "no id to check", so a real id that hashes to 0 is moved to 1.
  return x == 0 ? 1 : x;
}

const char* problem_text(Problem p) {
  switch (p) {
    case Problem::InvalidJson: return "invalid JSON";
    case Problem::UnknownShape: return "JSON value of no known shape (--text-field names its text)";
    case Problem::CutCsv: return "CSV record cut short (a quoted field never ends)";
    case Problem::NoTextField: return "JSON value of no known shape, without the --text-field";
  }
  return "";
}

}  // namespace

void hash_ids(PostBatch& posts) {
  for (size_t i = 0; i < posts.size(); ++i) {
    BatchPost& b = posts[i];
    // The flag is needed beside id_hash, as 0 is also a finished result.
    if (b.hashed) continue;
    b.id_hash = id_hash(b.post);
    b.hashed = true;
  }
}

PostFilter::PostFilter(const ReadOptions& options, Warn warn)
    : options_(options), warn_(std::move(warn)) {}

bool PostFilter::wait_turn(std::unique_lock<std::mutex>& lock, uint64_t seq) {
  turn_.wait(lock, [&] { return next_ == seq || abandoned_; });
  return !abandoned_;
}

void PostFilter::abandon() {
  std::lock_guard<std::mutex> lock(mu_);
  // Set under the mutex, so that a thread between its test and its sleep cannot miss the wake-up.
  abandoned_ = true;
  turn_.notify_all();
}

bool PostFilter::pass(uint64_t seq) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!wait_turn(lock, seq)) return false;
  ++next_;
  // Every waiting thread is woken because they share one condition variable and just one of them
  // has the next seq.
  turn_.notify_all();
  return true;
}

void PostFilter::apply(const InputInfo& input, PostBatch& posts, const DecodeCounts& counts) {
  ReaderSummary& s = summary_;
  s.invalid += counts.invalid;
  s.unknown += counts.unknown;
  for (size_t k = 0; k < kSkipKinds; ++k) s.skipped[k] += counts.skipped[k];
  const bool check = !options_.keep_duplicates;
  if (check) hash_ids(posts);
  // The set is far larger than the caches: the slot of a post a few
  // places ahead is fetched while this one is looked up.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < posts.size(); ++i) {
    if (check && i + kAhead < posts.size()) seen_.prefetch(posts[i + kAhead].id_hash);
    BatchPost& b = posts[i];
    const Post& p = b.post;
    // The id enters the set before the retweet test, so a second copy of a retweet left out counts
    // as a duplicate.
    if (check && b.id_hash != 0 && !seen_.insert(b.id_hash)) {
      b.keep = false;
      ++s.duplicates;
      continue;
    }
    const bool marked = p.source != PostSource::Text && p.source != PostSource::Csv;
    if (marked && ((options_.retweets == RetweetFilter::Drop && p.is_retweet) ||
                   (options_.retweets == RetweetFilter::Only && !p.is_retweet))) {
      b.keep = false;
      ++s.retweets_left_out;
      continue;
    }
    ++s.posts;
    if (options_.long_post_bytes > 0 && p.text.size() > options_.long_post_bytes) ++s.long_posts;
  }
  // The whole batch has been counted by now; setting error_ is what makes settle() fail, and the
  // warnings are passed over.
  if (options_.strict && counts.first_invalid.line != 0) {
    const ProblemAt& pr = counts.first_invalid;
    error_ = input.name + ":" + std::to_string(pr.line) + ": " + problem_text(pr.what);
    return;
  }
  for (const ProblemAt& pr : counts.problems) {
    const std::string where = input.name + ":" + std::to_string(pr.line) + ": ";
    // Counted over the whole run, one place for each Problem value, so the limit of three is not
    // per chunk.
    size_t& told = warned_[static_cast<size_t>(pr.what)];
    if (told < 3 && warn_) warn_(where + problem_text(pr.what) + " (skipped)");
    ++told;
  }
}

bool PostFilter::settle(uint64_t seq, const InputInfo& input, PostBatch& posts,
                        const DecodeCounts& counts) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!wait_turn(lock, seq)) return false;
  apply(input, posts, counts);
  if (!error_.empty()) {
    // next_ stays where it is, so the threads behind must be released by the flag instead of by
    // their turn.
    abandoned_ = true;
    turn_.notify_all();
    return false;
  }
  ++next_;
  turn_.notify_all();
  return true;
}

}  // namespace zb
