// The literal reference of line cleaning and the word loop: the link loop
// with AT and SUBSTR, the six replacement passes, the filter deleting one
// character at a time, and the word loop over the 1360-character field
// image.  Shared by the fuzz targets that check words.
#pragma once

#include <string>
#include <vector>

#include "reference.h"

namespace zbref {

inline constexpr size_t kWidth = 1360;

// The link text: take the first token from the line and join it to the
// text, until no "http" is left; then the four cuts.
inline std::string ref_links(const std::string& line) {
  std::string links;
  std::string word = zbref::trim(line);
  while (zbref::contains("http", word)) {
    int64_t p = zbref::at("http", word);
    std::string token = zbref::substr(word, p);
    std::string before = zbref::substr(word, 1, p - 1);
    std::string after;
    if (zbref::contains(" ", token)) {
      int64_t b = zbref::at(" ", token);
      after = zbref::substr(token, b + 1);
      token = zbref::substr(token, 1, b - 1);
    } else {
      after = " ";
    }
    if (zbref::compare(zbref::trim(links), " ") < 0) {
      links = token;
    } else {
      links = links + " + " + token;
    }
    word = before + " " + after;
  }
  for (const char* cut : {",", "&#", "&quot;", ";"}) {
    int64_t p = zbref::at(cut, links);
    if (p > 0) links = zbref::substr(links, 1, p - 1);
  }
  return links;
}

inline std::string ref_normalise(std::string s) {
  s = zbref::strtran(s, "\t", " ");
  s = zbref::strtran(s, "&QUOT;", " ");
  s = zbref::strtran(s, "&#", " ");
  s = zbref::strtran(s, "##", "#");
  s = zbref::strtran(s, "@@", "@");
  s = zbref::strtran(s, "&&", "&");
  return s;
}

inline bool kept(unsigned char c) {
  return (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c == 32 || c == 35 || c == 38 ||
         c == 64 || c == 95;
}

// The filter as a loop over positions that deletes the character in place
// and looks at the same position again.
inline std::string ref_filter(std::string s) {
  size_t len = s.size();
  size_t c1 = 1;
  while (c1 <= len) {
    unsigned char c = static_cast<unsigned char>(s[c1 - 1]);
    if (kept(c)) {
      ++c1;
    } else {
      s.erase(c1 - 1, 1);
      --len;
    }
  }
  return s;
}

inline std::string ref_clean_line(const std::string& field) {
  return ref_filter(ref_normalise(zbref::upper(zbref::trim(field)) + " "));
}

// The word loop over the field: split at the first blank, keep the rest
// padded to the field width again, stop when the field starts with ten
// blanks.  A field without any blank is taken as one word.
inline std::vector<std::string> ref_words(const std::string& cleaned) {
  std::vector<std::string> words;
  std::string line = zbref::field(cleaned + " ", kWidth);
  while (zbref::compare(zbref::substr(line, 1, 10), zbref::space(10)) > 0) {
    int64_t b = zbref::at(" ", line);
    if (b == 0) {
      words.push_back(line);
      break;
    }
    std::string word = zbref::substr(line, 1, b - 1);
    line = zbref::field(zbref::substr(line, b + 1), kWidth);
    if (!zbref::trim(word).empty()) words.push_back(word);
  }
  return words;
}

}  // namespace zbref
