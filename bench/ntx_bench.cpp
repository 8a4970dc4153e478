// Index benchmark: builds an index on a C 100 field over two million
// records of word keys (Zipf-like, many duplicates), and compares the
// build with a stable byte-order sort of the same keys by the system's
// sort program; then times skips in key order, seeks, and appends to a
// table whose index is open.
//
// Usage: ntx_bench [records] [directory]   (default 2000000, a fresh
// directory under /tmp).  Each phase runs in its own process so that its
// peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/value.h"
#include "table/dbf.h"
#include "table/ntx.h"
#include "table/ntx_sort.h"
#include "table/workarea.h"
#include "tests/support/engine_limits.h"

using namespace zb;

namespace {

// A benchmark has no way past a failed step.
void must(const Status& s) {
  if (!s.ok()) std::abort();
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A vocabulary of distinct words and a Zipf(1) sampler over it.
struct Words {
  std::vector<std::string> vocab;
  std::vector<double> cdf;
  std::mt19937_64 rng{42};

  explicit Words(size_t n) {
    std::mt19937_64 g(7);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    vocab.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      std::string w;
      const size_t len = 2 + g() % 9;
      for (size_t k = 0; k < len; ++k) w += letters[g() % 26];
      if (i % 50 == 0) w = "#" + w;
      if (i % 70 == 0) w = "@" + w;
      vocab.push_back(w);
    }
    cdf.resize(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) cdf[i] = (sum += 1.0 / static_cast<double>(i + 1));
    for (double& c : cdf) c /= sum;
  }
  const std::string& draw() {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    size_t i = static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin());
    return vocab[std::min(i, vocab.size() - 1)];
  }
};

// Runs this program again with the arguments; returns the child's peak
// resident memory in KB.
long run_phase(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> av;
    static std::string self = "/proc/self/exe";
    av.push_back(self.data());
    for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    execv("/proc/self/exe", av.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "phase %s failed\n", args[0].c_str());
    std::exit(1);
  }
  return ru.ru_maxrss;
}

int gen(uint32_t n) {
  FieldDesc f;
  f.name = "W";
  f.type = 'C';
  f.len = 100;
  std::unique_ptr<DbfTable> t;
  if (!DbfTable::create("bench", {f}, &t).ok()) std::abort();
  if (!t) return 1;
  Words words(200000);
  FILE* keys = std::fopen("keys.txt", "wb");
  std::string key;
  for (uint32_t r = 1; r <= n; ++r) {
    const std::string& w = words.draw();
    must(t->append_blank());
    must(t->put(0, Value::string(w)));
    key.assign(w);
    key.resize(100, ' ');
    std::fprintf(keys, "%s%10u\n", key.c_str(), r);
  }
  std::fclose(keys);
  return t->close() ? 0 : 1;
}

int build() {
  // ZB_SORT_BUDGET_MB=n forces a smaller sort budget, to time the spill path.
  if (const char* mb = std::getenv("ZB_SORT_BUDGET_MB")) ntx_set_sort_budget(std::strtoul(mb, nullptr, 10) << 20);
  if (!DBUSEAREA(false, Value::absent(), "bench")) return 1;
  const int pos = FIELDPOS("W");
  const auto t0 = Clock::now();
  const bool ok = DBCREATEINDEX("bench", Value::string("w"), [pos] { return FIELDGET(pos); });
  const double s = seconds_since(t0);
  DBCLOSEAREA();
  std::printf("index build            %8.2f s\n", s);
  return ok ? 0 : 1;
}

int navigate() {
  if (!DBUSEAREA(false, Value::absent(), "bench")) return 1;
  const int pos = FIELDPOS("W");
  if (!DBCREATEINDEX("bench", Value::string("w"), [pos] { return FIELDGET(pos); })) return 1;
  DBGOTOP();
  auto t0 = Clock::now();
  const int skips = 1000000;
  for (int i = 0; i < skips; ++i) {
    DBSKIP(1);
    if (DBEOF()) DBGOTOP();
  }
  const double skip_s = seconds_since(t0);
  Words words(200000);
  std::mt19937_64 pick(9);
  const int seeks = 100000;
  int found = 0;
  t0 = Clock::now();
  for (int i = 0; i < seeks; ++i) {
    const std::string& w = words.vocab[pick() % words.vocab.size()];
    found += DBSEEK(Value::string(w)) ? 1 : 0;
  }
  const double seek_s = seconds_since(t0);
  DBCLOSEAREA();
  std::printf("1,000,000 DBSKIP(1)    %8.2f s  (%.0f per second)\n", skip_s, skips / skip_s);
  std::printf("100,000 DBSEEK         %8.2f s  (%.0f per second, %d found)\n", seek_s, seeks / seek_s, found);
  return 0;
}

// Appends rows to a table whose numeric index is open, as the frequency
// table receives its counted rows.
int append_rows(uint32_t n) {
  FieldDesc f;
  f.name = "NR";
  f.type = 'N';
  f.len = 10;
  std::unique_ptr<DbfTable> t;
  if (!DbfTable::create("counts", {f}, &t).ok()) std::abort();
  if (!t || !t->close()) return 1;
  if (!DBUSEAREA(false, Value::absent(), "counts")) return 1;
  const int pos = FIELDPOS("NR");
  if (!DBCREATEINDEX("counts", Value::string("nr"), [pos] { return FIELDGET(pos); })) return 1;
  Words words(1000);
  std::mt19937_64 g(3);
  const auto t0 = Clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    DBAPPEND();
    FIELDPUT(pos, Value::integer(static_cast<int64_t>(1 + 1000000.0 / (1 + g() % 100000))));
  }
  DBCLOSEAREA();
  const double s = seconds_since(t0);
  std::printf("%u appends, index open %6.2f s  (%.0f per second)\n", n, s, n / s);
  return 0;
}

int sort_keys() {
  const auto t0 = Clock::now();
  const int rc = std::system("LC_ALL=C sort --parallel=1 -s -o sorted.txt keys.txt");
  const double s = seconds_since(t0);
  std::printf("sort --parallel=1 -s   %8.2f s\n", s);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  set_error_handler([](const RtError& e) {
    std::fprintf(stderr, "%s\n", error_message(e).c_str());
    return ErrorAnswer::Default;
  });
  if (argc >= 2 && std::strcmp(argv[1], "gen") == 0) return gen(static_cast<uint32_t>(std::atol(argv[2])));
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return build();
  if (argc >= 2 && std::strcmp(argv[1], "navigate") == 0) return navigate();
  if (argc >= 2 && std::strcmp(argv[1], "sort") == 0) return sort_keys();
  if (argc >= 2 && std::strcmp(argv[1], "append") == 0) return append_rows(static_cast<uint32_t>(std::atol(argv[2])));

  const uint32_t n = argc >= 2 ? static_cast<uint32_t>(std::atol(argv[1])) : 2000000;
  std::string dir;
  if (argc >= 3) {
    dir = argv[2];
  } else {
    char tmpl[] = "/tmp/ntx_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  if (chdir(dir.c_str()) != 0) return 1;
  std::printf("%u records of C 100 word keys in %s\n", n, dir.c_str());
  std::fflush(stdout);
  run_phase({"gen", std::to_string(n)});
  const long build_kb = run_phase({"build"});
  std::printf("build peak memory      %8.1f MB\n", build_kb / 1024.0);
  std::fflush(stdout);
  const long sort_kb = run_phase({"sort"});
  std::printf("sort peak memory       %8.1f MB\n", sort_kb / 1024.0);
  std::fflush(stdout);
  run_phase({"navigate"});
  const long append_kb = run_phase({"append", std::to_string(n / 4)});
  std::printf("append peak memory     %8.1f MB\n", append_kb / 1024.0);
  if (argc < 3) {
    const std::string rm = "rm -rf " + dir;
    if (std::system(rm.c_str()) != 0) return 1;
  }
  return 0;
}
