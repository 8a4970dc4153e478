// The mixed lines of the end-to-end runs: one of every case of cleaning,
// counting and link texts, shared by the tests that run them.
#pragma once

#include <string>

namespace zbtest {

inline const char* const kMixedLines[] = {
    "Hello, World!",
    "",
    "see http://a/Bc1 and https://d/e,more",
    "HTTP://A/B",
    "#tag ##tag ###tag",
    "one           two",  // eleven blanks
    "A B A",
    "go http://t.co/X",
    "so http:/t.co/X!",
    "&quot;yes&quot; it&#39;s @Bob @@bob &amp; HTT",
    "caf\xc3\xa9 2024 0 00x 1st",
    "the THEM theatre The don't",
};

// The lines, each ended by eol.
inline std::string mixed_input(const char* eol) {
  std::string s;
  for (const char* l : kMixedLines) s += std::string(l) + eol;
  return s;
}

}  // namespace zbtest
