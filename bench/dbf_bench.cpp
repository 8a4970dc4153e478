// Table file throughput: append N records of the word table's layout
// (record length 611) assigning three fields each, close, reopen and walk
// them all reading one field.  Beside each figure: the time of one raw
// sequential write of the same number of bytes in large blocks (with a
// final fsync, as a close commits), and of one plain sequential read of
// the whole table file.
//
//   dbf_bench [records] [directory]     (default 1000000, current dir)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/os_file.h"
#include "table/dbf.h"
#include "table/workarea.h"

using namespace zb;
using Clock = std::chrono::steady_clock;

namespace {

// A benchmark has no way past a failed step.
void must(const Status& s) {
  if (!s.ok()) std::abort();
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

long peak_kb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

FieldDesc fd(const char* n, uint32_t len) {
  FieldDesc f;
  f.name = n;
  f.type = 'C';
  f.len = len;
  return f;
}

// One sequential write of bytes in 1 MB blocks, then fsync, like a close.
double raw_write(const std::string& path, uint64_t bytes) {
  std::vector<char> block(1 << 20, 'x');
  auto t0 = Clock::now();
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  for (uint64_t done = 0; done < bytes;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  return seconds_since(t0);
}

double raw_read(const std::string& path) {
  std::vector<char> block(1 << 20);
  auto t0 = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  while (::read(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
  return seconds_since(t0);
}

void report(const char* what, uint64_t records, uint64_t bytes, double secs, double raw) {
  std::printf("%-7s %10.0f records/s %8.1f MB/s  %.3f s   raw %.3f s (%.2fx)   peak %ld KB\n",
              what, records / secs, bytes / secs / 1e6, secs, raw, secs / raw, peak_kb());
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::string dir = argc > 2 ? argv[2] : ".";
  std::string table = dir + "/bench_words.dbf";
  std::string raw = dir + "/bench_raw.bin";
  std::vector<FieldDesc> layout = {fd("NR", 10),      fd("ALLWORDS", 100), fd("WORD", 100),
                                   fd("ATSIGN", 100), fd("HASHTAG", 100),  fd("A_SAND", 100),
                                   fd("HTTP", 100)};

  // Appends: the best of two rounds, each after a system-wide sync so that
  // neither side pays for the other's dirty pages.
  uint64_t bytes = n * 611;
  double raw_w = 1e9, append_s = 1e9;
  for (int round = 0; round < 2; ++round) {
    ::sync();
    raw_w = std::min(raw_w, raw_write(raw, bytes));
    ::unlink(raw.c_str());
    ::sync();
    auto t0 = Clock::now();
    std::unique_ptr<DbfTable> t;
  if (!DbfTable::create(table, layout, &t).ok()) std::abort();
    if (!t) return 1;
    Value nr = Value::string(std::string(10, ' '));
    Value word = Value::string("EXAMPLEWORD");
    for (uint64_t i = 1; i <= n; ++i) {
      must(t->append_blank());
      std::string s = std::to_string(i);
      nr.s.assign(10 - std::min<size_t>(10, s.size()), ' ');
      nr.s += s;
      must(t->put(0, nr));
      must(t->put(1, word));
      must(t->put(2, word));
    }
    must(t->close());
    append_s = std::min(append_s, seconds_since(t0));
  }
  report("append", n, bytes, append_s, raw_w);

  // Both reads run warm from the page cache; the best of three each.
  uint64_t sum = 0;
  double walk_s = 1e9, raw_r = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    std::unique_ptr<DbfTable> t;
  if (!DbfTable::open(table, true, true, &t).ok()) std::abort();
    if (!t) return 1;
    uint32_t count = t->record_count();
    for (uint32_t r = 1; r <= count; ++r) {
      must(t->go_to(r));
      sum += static_cast<unsigned char>(t->field_bytes(2)[0]);
    }
    must(t->close());
    walk_s = std::min(walk_s, seconds_since(t0));
    raw_r = std::min(raw_r, raw_read(table));  // the same file, read whole
  }
  report("walk", n, bytes, walk_s, raw_r);
  std::printf("checksum %llu\n", static_cast<unsigned long long>(sum));
  ::unlink(table.c_str());
  return 0;
}
