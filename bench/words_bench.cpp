// The word rules alone: extract_line() over every line of a file, under
// the ASCII, the Unicode and the tweet rules, in MB of input per second
// (the ratio against the ASCII rules beside the other two).
//
// Usage: words_bench FILE [REPEATS]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/rules/unicode_words.h"
#include "app/rules/word_rules.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: words_bench FILE [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::string_view> lines;
  for (size_t p = 0; p < text.size();) {
    size_t e = text.find("\r\n", p);
    if (e == std::string::npos) e = text.size();
    lines.push_back(std::string_view(text).substr(p, e - p));
    p = e + 2;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  double ascii_s = 0;
  const char* const names[] = {"ascii", "unicode", "tweet"};
  for (zb::WordRules rules : {zb::WordRules::Ascii, zb::WordRules::Unicode, zb::WordRules::Tweet}) {
    if (rules != zb::WordRules::Ascii && !zb::unicode_available()) break;
    zb::LineWords lw;
    double best = 1e9;
    size_t words = 0;
    for (int r = 0; r < repeats; ++r) {
      words = 0;
      const auto t0 = std::chrono::steady_clock::now();
      for (std::string_view l : lines) {
        zb::extract_line(l, rules, lw);
        words += lw.size();
      }
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (s < best) best = s;
    }
    if (rules == zb::WordRules::Ascii) ascii_s = best;
    std::printf("%-8s %8.3f s  %8.1f MB/s  %10zu words%s\n", names[static_cast<int>(rules)], best,
                mb / best, words,
                rules != zb::WordRules::Ascii ? ("  ratio " + std::to_string(best / ascii_s)).c_str()
                                              : "");
  }
  return 0;
}
