// Throughput of the string functions and number text on tweet-sized data,
// and of FREAD in 512-byte blocks.
//
// Usage: strings_bench [MB]   (default 64 MB of text per measurement)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/filefuncs.h"
#include "runtime/strings.h"

namespace {

// Builds one set of pseudo-random lines in memory, then runs each string function over all of them
// and prints the time taken and MB/s. The timed bodies return a running total that is printed
// beside the result, so the work has a visible use and cannot be optimized away. Number formatting
// follows, rated in millions of calls per second, and last the same lines are written to a scratch
// file and read back in small blocks.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The seed is fixed, so each run measures the same text. Each word is followed by a blank, the
// last one too, which the word split relies on. The total may overshoot by part of a line.
std::vector<std::string> make_lines(size_t total_bytes) {
  const char* words[] = {"see", "http://x/Ab", "#Tag,", "@name", "the", "&amp;", "Quick",
                         "\xE9t\xE9", "brown", "fox", "##dup", "2024", "1ST"};
  std::vector<std::string> lines;
  size_t bytes = 0;
  unsigned seed = 1;
  while (bytes < total_bytes) {
    std::string line;
    // 8 to 24 words; the first line, with seed 1, gets 9.
    int n = 8 + static_cast<int>(seed % 17);
    for (int k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Takes the high bits, since the low bits of a generator modulo a power of two repeat after
      // short periods.
      line += words[(seed >> 16) % (sizeof words / sizeof *words)];
      line += ' ';
    }
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  return lines;
}

template <typename F>
void measure(const char* name, size_t bytes, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  size_t sink = f();
  double s = seconds_since(t0);
  std::printf("%-28s %8.3f s  %8.1f MB/s  (%zu)\n", name, s, bytes / 1e6 / s, sink);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 64;
  // Sizes are asked for in units of 2^20 but reported in units of 10^6, so 64 prints as about 67.1
  // MB.
  std::vector<std::string> lines = make_lines(mb << 20);
  size_t bytes = 0;
  for (const std::string& l : lines) bytes += l.size();
  std::printf("%zu lines, %.1f MB\n", lines.size(), bytes / 1e6);

  measure("UPPER", bytes, [&] {
    size_t n = 0;
    for (const std::string& l : lines) n += zb::UPPER(l).size();
    return n;
  });
  measure("STRTRAN shrink (## -> #)", bytes, [&] {
    size_t n = 0;
    for (const std::string& l : lines) n += zb::STRTRAN(l, "##", "#").size();
    return n;
  });
  measure("STRTRAN grow (\" \" -> \"  \")", bytes, [&] {
    size_t n = 0;
    for (const std::string& l : lines) n += zb::STRTRAN(l, " ", "  ").size();
    return n;
  });
  measure("AT + SUBSTR_VIEW word split", bytes, [&] {
    size_t n = 0;
    for (const std::string& l : lines) {
      std::string_view rest = l;
      // AT counts from 1. For "the fox " p is 4, so 3 bytes are taken and the rest starts at byte
      // 5; the loop ends once no blank is left.
      for (int64_t p; (p = zb::AT(" ", rest)) > 0;) {
        n += zb::SUBSTR_VIEW(rest, 1, p - 1).size();
        rest = zb::SUBSTR_VIEW(rest, p + 1);
      }
    }
    return n;
  });
  measure("str_eq / str_lt", bytes, [&] {
    size_t n = 0;
    for (size_t k = 1; k < lines.size(); ++k)
      n += zb::str_eq(lines[k], lines[k - 1]) + zb::str_lt(lines[k], lines[k - 1]);
    return n;
  });

  const size_t count = 10'000'000;
  auto t0 = std::chrono::steady_clock::now();
  size_t sink = 0;
  std::string out;
  for (size_t k = 0; k < count; ++k) {
    zb::format_number(zb::Value::integer(static_cast<int64_t>(k)), 10, 0, out);
    // Reads the last character of the 10-wide result. The sink is not reset between the three
    // number loops, so each printed total includes the earlier ones.
    sink += static_cast<unsigned char>(out[9]);
  }
  double s = seconds_since(t0);
  std::printf("%-28s %8.3f s  %8.1f M/s   (%zu)\n", "format_number int N10,0", s, count / 1e6 / s, sink);
  t0 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < count; ++k) {
    zb::format_number(zb::Value::number(static_cast<double>(k) / 7.0, 10, 2), 12, 2, out);
    sink += static_cast<unsigned char>(out[11]);
  }
  s = seconds_since(t0);
  std::printf("%-28s %8.3f s  %8.1f M/s   (%zu)\n", "format_number double N12,2", s, count / 1e6 / s, sink);
  t0 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < count; ++k) {
    out = zb::STR(static_cast<int64_t>(k), 8);
    sink += zb::VAL(out).i;
  }
  s = seconds_since(t0);
  std::printf("%-28s %8.3f s  %8.1f M/s   (%zu)\n", "STR(n, 8) + VAL", s, count / 1e6 / s, sink);

  // FREAD in 512-byte blocks, the text conversion's access pattern.
  const char* name = "strings_bench.tmp";
  {
    int64_t h = zb::FCREATE(zb::Value::string(name));
    // No line ends are written, so the file holds exactly the bytes the rate is computed from.
    for (const std::string& l : lines) zb::FWRITE(zb::Value::integer(h), zb::Value::string(l));
    zb::FCLOSE(zb::Value::integer(h));
  }
  measure("FREAD 512-byte blocks", bytes, [&] {
    int64_t h = zb::FOPEN(zb::Value::string(name));
    zb::Value buf = zb::Value::string(std::string(512, ' '));
    zb::Value hv = zb::Value::integer(h), cnt = zb::Value::integer(512);
    size_t n = 0;
    for (int64_t got; (got = zb::FREAD(hv, &buf, cnt)) > 0;) n += static_cast<size_t>(got);
    zb::FCLOSE(hv);
    return n;
  });
  zb::FERASE(zb::Value::string(name));
  return 0;
}
