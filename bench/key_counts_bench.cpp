// The counting side of the analyses alone: every thread hands its posts
// to its PostCounter, which gathers the keys and hands them to the shared
// parts; the merge and the files are left out.  The posts are made up
// here: words of a vocabulary drawn with falling frequency (the first
// the most frequent), a hashtag or an @-name now and then, times spread
// over a year, a few languages.  The words of each post are found before
// the clock starts.
//
// Usage: key_counts_bench [POSTS] [THREADS] [MEMORY_MB] [ANALYSES] [DIR]
//   POSTS default 1000000, THREADS default all cores, MEMORY_MB 4096,
//   ANALYSES one of groups (by day and by language, the default), ngrams
//   (2-grams), networks (both), all; DIR where spills go (default .).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/analyses/analyses.h"

namespace {

struct MadePost {
  zb::LineWords words;
  int64_t time = 0;
  std::string lang, author;
};

std::vector<std::string> vocabulary(size_t n, std::mt19937_64& rng) {
  static const char* syllables[] = {"ka", "lo", "ri", "ne", "ste", "ma", "do", "fe",
                                    "us", "ti", "en", "co", "ra", "vi", "se", "ba"};
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    const size_t parts = 2 + rng() % 3;
    for (size_t p = 0; p < parts; ++p) w += syllables[rng() % 16];
    v.push_back(w + std::to_string(i % 97));
  }
  return v;
}

// Draws index i with weight 1 / (i + 1).
class Falling {
 public:
  explicit Falling(size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) cdf_.push_back(sum += 1.0 / static_cast<double>(i + 1));
    for (double& c : cdf_) c /= sum;
  }
  size_t draw(std::mt19937_64& rng) const {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return static_cast<size_t>(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
  }

 private:
  std::vector<double> cdf_;
};

std::vector<MadePost> make_posts(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  static const std::vector<std::string> words = [] {
    std::mt19937_64 r(7);
    return vocabulary(40000, r);
  }();
  static const Falling pick(words.size()), tag(3000), name(5000);
  static const char* langs[] = {"en", "en", "en", "de", "fr", "es", "ja", "pt"};
  std::vector<MadePost> out(n);
  std::string text;
  for (MadePost& p : out) {
    text.clear();
    const size_t len = 8 + rng() % 17;
    for (size_t i = 0; i < len; ++i) {
      const uint64_t r = rng() % 20;
      if (r == 0) text += "#tag" + std::to_string(tag.draw(rng));
      else if (r == 1) text += "@user" + std::to_string(name.draw(rng));
      else text += words[pick.draw(rng)];
      text += ' ';
    }
    zb::extract_line(text, zb::WordRules::Tweet, p.words);
    p.time = 1672531200 + static_cast<int64_t>(rng() % (336 * 86400));
    p.lang = langs[rng() % 8];
    p.author = "user" + std::to_string(name.draw(rng));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t posts = argc > 1 ? std::stoul(argv[1]) : 1000000;
  const unsigned threads =
      argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : std::thread::hardware_concurrency();
  const size_t memory = (argc > 3 ? std::stoul(argv[3]) : 4096) << 20;
  const std::string what = argc > 4 ? argv[4] : "groups";
  const std::string dir = argc > 5 ? argv[5] : ".";

  zb::AnalysisOptions o;
  if (what == "groups" || what == "all") o.by = {zb::GroupKey::Day, zb::GroupKey::Lang};
  if (what == "ngrams" || what == "all") o.ngrams = {2};
  if (what == "networks" || what == "all") o.hashtags = o.mentions = true;
  if (!o.any()) {
    std::fprintf(stderr, "usage: key_counts_bench [POSTS] [THREADS] [MEMORY_MB] "
                         "[groups|ngrams|networks|all] [DIR]\n");
    return 2;
  }
  const auto making_start = std::chrono::steady_clock::now();
  std::vector<std::vector<MadePost>> made(threads);
  {
    std::vector<std::thread> making;
    for (unsigned t = 0; t < threads; ++t)
      making.emplace_back([&, t] { made[t] = make_posts(posts / threads, 1000 + t); });
    for (auto& m : making) m.join();
  }
  std::printf("posts made in %.3f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - making_start).count());
  std::fflush(stdout);
  size_t words = 0;
  for (const auto& m : made)
    for (const MadePost& p : m) words += p.words.size();

  zb::Analyses analyses(o, zb::WordRules::Tweet);
  if (!analyses.open(dir, threads, memory).ok()) {
    std::fprintf(stderr, "cannot open the spill files in %s\n", dir.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  std::vector<std::thread> counting;
  for (unsigned t = 0; t < threads; ++t) {
    counting.emplace_back([&, t] {
      zb::PostCounter& c = analyses.counter(t);
      uint64_t id = static_cast<uint64_t>(t) << 40;
      for (const MadePost& p : made[t])
        c.add(zb::PostWords{&p.words, p.time, p.lang, p.author}, id++);
    });
  }
  for (auto& c : counting) c.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  std::printf("%s: %zu posts, %zu words, %u threads, --memory %zu: %.3f s, cpu %.2f s, "
              "%.1f ns cpu per word, %llu runs spilled\n",
              what.c_str(), posts, words, threads, memory >> 20, secs, cpu,
              cpu * 1e9 / static_cast<double>(words),
              static_cast<unsigned long long>(analyses.spill_runs()));
  return 0;
}
