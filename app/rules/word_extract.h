// Line cleaning and word extraction.
//
// The pure functions below turn one line of the line table into its link
// text and its words.  They work on byte buffers in single linear passes,
// so a line costs time proportional to its length whatever it holds.
// The full run's word phase (app/full/word_phase.h) runs them over the
// whole line table through extract_line().
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/rules/run_files.h"

namespace zb {

// The link text of a line given without its trailing blanks: every token
// that starts at a lower-case "http" and runs to the next blank, joined by
// " + ", then cut at the first ",", "&#", "&quot;" and ";" in that order.
// Empty when the line holds no "http".
std::string collect_links(std::string_view trimmed_line);

// The six normalisations, each one left-to-right pass without overlap:
// tab -> blank, "&QUOT;" -> blank, "&#" -> blank, "##" -> "#", "@@" -> "@",
// "&&" -> "&".  Works in place (every replacement is no longer than what
// it replaces).
void normalise(std::string& s);

// Deletes every byte other than A-Z, 0-9, blank, #, &, @ and _.
void filter_chars(std::string& s);

// normalise() then filter_chars(): the cleaning applied to an upper-cased
// text that ends with one appended blank (lines and stop words alike).
void clean_text(std::string& s);

// The cleaned line of a raw LINE field value: upper case of the value
// without trailing blanks, one blank appended, cleaned.
std::string clean_line(std::string_view line_field);
// The same into a buffer the caller keeps, so that a stream of lines costs
// no allocation once the buffer has grown.
void clean_line_into(std::string_view line_field, std::string& out);

// Splits a cleaned line as the word loop does over the LINE field: the
// field image is the cleaned line plus one blank, cut or padded to 1360
// characters.  Words are taken one per blank; the loop stops as soon as
// the rest of the image starts with ten blanks.  An image without any
// blank gives its whole width as one word.  on_word receives each
// non-empty word in full length (callers cut it to the field width).
void split_words(std::string_view cleaned_line,
                 const std::function<void(std::string_view)>& on_word);

// The same split, collecting the words (for tests and small callers).
std::vector<std::string> split_words(std::string_view cleaned_line);

// The split as a template, for callers that take millions of words.
template <class OnWord>
void for_each_word(std::string_view cleaned, OnWord&& on_word) {
  // The field image: the cleaned line and one more blank, cut or padded to
  // the field width.  Every position past the text reads as a blank.
  const size_t W = kLineWidth;
  const size_t n = std::min(cleaned.size() + 1, W);
  const size_t len = cleaned.size();
  const char* c = cleaned.data();
  size_t p = 0;
  while (p < W) {
    // Stop when the rest of the field starts with ten blanks.
    bool blank10 = true;
    for (size_t i = p; i < p + 10 && i < n; ++i) {
      if (i < len && c[i] != ' ') {
        blank10 = false;
        break;
      }
    }
    if (blank10) break;
    size_t q = p;
    while (q < n && q < len && c[q] != ' ') ++q;
    if (q >= W) {
      // No blank left in the field: the rest of the field is one word, and
      // nothing follows it.
      on_word(cleaned.substr(p, W - p));
      break;
    }
    if (q > p) on_word(cleaned.substr(p, q - p));
    p = q + 1;
  }
}


// True when "HTTP" occurs in the word.
bool has_http(std::string_view word);

}  // namespace zb
