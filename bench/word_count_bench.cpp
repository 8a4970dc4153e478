// The yardstick of the lean run: a minimal one-thread word count.  Words
// are the runs of [A-Za-z0-9#@&_], upper-cased, counted in a
// std::unordered_map and listed by falling count.  It does less than the
// run (no links, no entities, no line rules, no tables).
//
// Usage: word_count_bench INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: word_count_bench INPUT OUTPUT\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  bool in_word[256] = {};
  for (int c = 'A'; c <= 'Z'; ++c) in_word[c] = in_word[c + 32] = true;
  for (int c = '0'; c <= '9'; ++c) in_word[c] = true;
  for (unsigned char c : {'#', '@', '&', '_'}) in_word[c] = true;

  std::unordered_map<std::string, uint64_t> counts;
  std::string word;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (in_word[c]) {
        word.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c));
      } else if (!word.empty()) {
        ++counts[word];
        word.clear();
      }
    }
  }
  if (!word.empty()) ++counts[word];
  ::close(fd);

  std::vector<std::pair<const std::string*, uint64_t>> rows;
  rows.reserve(counts.size());
  for (const auto& [w, n] : counts) rows.emplace_back(&w, n);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : *a.first < *b.first;
  });
  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  for (const auto& [w, n] : rows) std::fprintf(out, "%llu %s\n", static_cast<unsigned long long>(n), w->c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}
