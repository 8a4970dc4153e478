// Throughput of the text transfers against cp of the same bytes.
//
//   xfer_bench [MB of tweets, default 200] [records, default 500000]
//
// Runs in a scratch directory under /tmp:
//  1. writes a text file of tweet-length lines and imports it into a line
//     table (LINE C 1360, NR C 10);
//  2. builds a frequency table of the given number of records (NR N 10
//     and six C 100 fields) and exports HASHTAG + NR as fixed-width text;
//  3. exports the whole frequency table as delimited text.
// For each it prints MB/s of the bytes written and the time cp takes to
// copy the file that was written.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "runtime/error.h"
#include "table/dbf.h"
#include "table/transfer.h"
#include "table/workarea.h"

using namespace zb;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of three runs of cp on the file.
double time_cp(const std::string& file) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cmd = "cp " + file + " cp_copy.tmp";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    best = std::min(best, seconds_since(t0));
    fs::remove("cp_copy.tmp");
  }
  return best;
}

// The best of three runs of an export from the top of the current table.
template <typename F>
double best_of_three(F run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    DBGOTOP();
    auto t0 = std::chrono::steady_clock::now();
    if (!run()) std::printf("export FAILED\n");
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void report(const char* what, const std::string& file, double secs) {
  double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  double cp = time_cp(file);
  std::printf("%-34s %9.1f MB in %6.2f s = %7.1f MB/s   cp: %6.2f s = %7.1f MB/s   ratio %.2f\n",
              what, mb, secs, mb / secs, cp, mb / cp, secs / cp);
}

FieldDesc fd(const char* name, char type, uint32_t len) {
  FieldDesc f;
  f.name = name;
  f.type = type;
  f.len = len;
  return f;
}

void write_tweets(const std::string& name, size_t bytes) {
  std::mt19937 rng(7);
  std::string line, out;
  FILE* f = std::fopen(name.c_str(), "wb");
  size_t total = 0;
  const char* words[] = {"the", "#tag", "@user", "http://t.co/xyz", "&amp", "zembar", "word"};
  while (total < bytes) {
    line.clear();
    size_t len = 60 + rng() % 220;
    while (line.size() < len) {
      line += words[rng() % 7];
      line += ' ';
    }
    line += "\r\n";
    out += line;
    total += line.size();
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

void build_frequency_table(const std::string& name, uint32_t records) {
  std::vector<FieldDesc> fields = {fd("NR", 'N', 10),     fd("ALLWORDS", 'C', 100),
                                   fd("WORD", 'C', 100),  fd("ATSIGN", 'C', 100),
                                   fd("HASHTAG", 'C', 100), fd("A_SAND", 'C', 100),
                                   fd("HTTP", 'C', 100)};
  std::unique_ptr<DbfTable> t;
  if (!DbfTable::create(name, fields, &t).ok()) std::abort();
  for (uint32_t i = 0; i < records; ++i) {
    static_cast<void>(t->append_blank());
    std::string w = "#WORD" + std::to_string(i);
    static_cast<void>(t->put(0, Value::integer(records - i)));
    static_cast<void>(t->put(1, Value::string(w)));
    static_cast<void>(t->put(4, Value::string(w)));
  }
  static_cast<void>(t->close());
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  uint32_t records = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 500000;
  set_error_handler([](const RtError& e) {
    std::fprintf(stderr, "%s\n", error_message(e).c_str());
    return ErrorAnswer::Default;
  });
  char tmpl[] = "/tmp/xfer_bench.XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;

  std::string only = argc > 3 ? argv[3] : "";  // "import", "sdf" or "delim"
  if (only.empty() || only == "import") {
  write_tweets("t.txt", mb * 1000 * 1000);
  {
    std::unique_ptr<DbfTable> t;
  if (!DbfTable::create("records", {fd("LINE", 'C', 1360), fd("NR", 'C', 10)}, &t).ok()) std::abort();
    static_cast<void>(t->close());
  }
  DBUSEAREA(false, Value::absent(), "records");
  auto t0 = std::chrono::steady_clock::now();
  bool ok = __DBSDF(false, Value::string("t.txt"), Value::array());
  DBCLOSEALL();
  double secs = seconds_since(t0);
  std::printf("import: %s, %.1f MB of text read\n", ok ? "ok" : "FAILED",
              static_cast<double>(fs::file_size("t.txt")) / 1e6);
  report("import into records.dbf", "records.dbf", secs);
  fs::remove("records.dbf");
  fs::remove("t.txt");
  }

  build_frequency_table("lotisk", records);
  DBUSEAREA(false, Value::absent(), "lotisk");
  Array names = {Value::string("hashtag"), Value::string("nr")};
  {
    // The floor under both exports: walking the source and reading every
    // record, with nothing written.
    auto t1 = std::chrono::steady_clock::now();
    size_t sum = 0;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) sum += FIELDBYTES(1)[0];
    std::printf("%-34s %9.1f MB in %6.2f s (checksum %zu)\n", "walk of the source table",
                static_cast<double>(fs::file_size("lotisk.dbf")) / 1e6, seconds_since(t1), sum);
  }
  if (only.empty() || only == "sdf" || only == "exports") {
    double secs = best_of_three(
        [&] { return __DBSDF(true, Value::string("hashtag.txt"), Value::array(names)); });
    report("fixed-width export (HASHTAG, NR)", "hashtag.txt", secs);
  }

  if (only.empty() || only == "delim" || only == "exports") {
    double secs = best_of_three([] {
      return __DBDELIM(true, Value::string("lotisk.txt"), Value::absent(), Value::array());
    });
    report("delimited export (7 fields)", "lotisk.txt", secs);
  }
  if (only.empty() || only == "delim") {
    // The delimited text read back into an empty table of the same layout:
    // the byte-by-byte reader of the import.
    DBCLOSEALL();
    build_frequency_table("back", 0);
    DBUSEAREA(false, Value::absent(), "back");
    auto t2 = std::chrono::steady_clock::now();
    bool ok = __DBDELIM(false, Value::string("lotisk.txt"), Value::absent(), Value::array());
    const double secs = seconds_since(t2);
    const double in_mb = static_cast<double>(fs::file_size("lotisk.txt")) / 1e6;
    std::printf("%-34s %9.1f MB in %6.2f s = %8.1f MB/s%s\n", "delimited import (7 fields)", in_mb,
                secs, in_mb / secs, ok && LASTREC() == records ? "" : " FAILED");
  }
  DBCLOSEALL();

  if (chdir("/tmp") == 0) fs::remove_all(tmpl);
  return 0;
}
