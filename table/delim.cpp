/*
 * Turns records into delimited text lines and such lines back into records. Both directions work
 * from the DelimFormat that delim_format derives from an argument value, where a delimiter of -1
 * means none. On export, format_line writes to its buffer without a bounds check, so max_line has
 * to cover the longest line it can emit, and a change to one needs a matching change to the other.
 * On import, read_line takes one character at a time and fills the fields in record order; fields
 * the line does not reach keep what the record held before the call.
 */
#include "table/delim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/ascii.h"
#include "runtime/strings.h"

namespace zb {

namespace {

bool all_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// The length of s without its trailing blanks, eight bytes at a time.
size_t trimmed_length(const char* s, size_t n) {
  // The mask repeats one byte, so byte order does not matter, and memcpy allows unaligned text.
  // For "AB" and 18 blanks, bytes 4 to 19 match in one step, n drops from 20 to 4, and the byte
  // loop ends at 2.
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (n >= 16) {
    uint64_t a, b;
    std::memcpy(&a, s + n - 16, 8);
    std::memcpy(&b, s + n - 8, 8);
    if (((a ^ kBlanks) | (b ^ kBlanks)) != 0) break;
    n -= 16;
  }
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, s + n - 8, 8);
    if (w != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

bool valid_date(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Relies on the size and digit checks above, as it tests neither.
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(4, 2), d = num(6, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  int days = kDays[m - 1];
  // Century years need division by 400: 20000229 is valid, 19000229 is not.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) days = 29;
  return d <= days;
}

}  // namespace

DelimFormat delim_format(const Value& arg) {
  DelimFormat f;
  if (arg.is_string()) {
    if (ascii::equals_upper(arg.s, "BLANK")) return {-1, ' '};
    if (ascii::equals_upper(arg.s, "PIPE")) return {-1, '|'};
    if (ascii::equals_upper(arg.s, "TAB")) return {-1, '\t'};
    // The cast keeps bytes from 0x80 up positive; with a signed char, 0xFF would become -1 and
    // read as no delimiter.
    f.delimiter = arg.s.empty() ? -1 : static_cast<unsigned char>(arg.s[0]);
  } else if (arg.is_array() && arg.arr) {
    const Array& a = *arg.arr;
    if (!a.empty() && a[0].is_string())
      f.delimiter = a[0].s.empty() ? -1 : static_cast<unsigned char>(a[0].s[0]);
    // An empty or non-string second element keeps the default ','.
    if (a.size() > 1 && a[1].is_string() && !a[1].s.empty()) f.separator = a[1].s[0];
  }
  return f;
}

// ---- export ---------------------------------------------------------------------

size_t DelimExport::max_line() const {
  size_t n = 2;  // CR LF
  for (const FieldDesc& f : rec_.fields()) {
    size_t text = f.len;
    if (f.type == 'C') text += 2;                          // the two delimiters
    // A blank number is written as zero with its decimals, which can outgrow the field: width 3
    // with 2 decimals needs 4 bytes.
    if (f.type == 'N') text = std::max<size_t>(text, f.dec + 2);  // "0.00"
    n += text + 1;                                         // separator before it
  }
  return n;
}

size_t DelimExport::format_line(char* dst) const {
  char* p = dst;
  const auto& fields = rec_.fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    std::string_view b = rec_.field(static_cast<int>(i));
    bool after_text = p != dst;
    if (after_text) *p++ = fmt_.separator;
    if (f.len == 0 || f.type == 'M') {
      if (after_text) --p;  // the field leaves no trace, separator included
      continue;
    }
    switch (f.type) {
      case 'N': {
        size_t k = 0;
        while (k < b.size() && b[k] == ' ') ++k;
        if (k == b.size()) {
          *p++ = '0';
          if (f.dec > 0) {
            *p++ = '.';
            std::memset(p, '0', f.dec);
            p += f.dec;
          }
        } else {
          std::memcpy(p, b.data() + k, b.size() - k);
          p += b.size() - k;
        }
        break;
      }
      case 'D':
        if (!all_blank(b)) {
          std::memcpy(p, b.data(), b.size());
          p += b.size();
        }
        break;
      case 'L': {
        char c = b[0];
        *p++ = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : 'F';
        break;
      }
      default: {  // C, and any other kind written as characters
        size_t n = trimmed_length(b.data(), b.size());
        if (fmt_.delimiter >= 0) *p++ = static_cast<char>(fmt_.delimiter);
        if (n) std::memcpy(p, b.data(), n);
        p += n;
        if (fmt_.delimiter >= 0) *p++ = static_cast<char>(fmt_.delimiter);
        break;
      }
    }
  }
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - dst);
}

// ---- import ---------------------------------------------------------------------

LineRead DelimImport::read_line() {
  // End is reported only before a line begins; an empty line still counts as a Line.
  if (in_.at_end()) return LineRead::End;
  const unsigned char sep = static_cast<unsigned char>(fmt_.separator);
  LineChar c = in_.next_char();
  std::string val;
  const auto& fields = rec_.fields();
  for (size_t i = 0; i < fields.size() && c.is_byte(); ++i) {
    const FieldDesc& f = fields[i];
    // Such a field consumes no input, matching the export, which writes neither value nor
    // separator for a memo or zero-length field.
    if (f.len == 0 || (f.type != 'C' && f.type != 'N' && f.type != 'D' && f.type != 'L'))
      continue;
    while (c.is(' ')) c = in_.next_char();
    if (!c.is_byte()) break;
    unsigned char stop = sep;
    if (fmt_.delimiter >= 0 && c.byte == fmt_.delimiter) {
      // The delimiter now ends the value, so a separator inside is data: "A, B",5 gives A, B to
      // the first field and 5 to the second.
      stop = static_cast<unsigned char>(fmt_.delimiter);
      c = in_.next_char();
    }
    val.clear();
    if (f.type == 'C') {
      // A character value runs to its stop byte, however long; only the
      // field's width is kept.
      while (c.is_byte() && c.byte != stop) {
        if (val.size() < f.len) val.push_back(static_cast<char>(c.byte));
        c = in_.next_char();
      }
    } else {
      // Reading stops at the field's width; the skip to the separator below discards the excess.
      while (c.is_byte() && c.byte != stop && val.size() < f.len) {
        val.push_back(static_cast<char>(c.byte));
        c = in_.next_char();
      }
    }
    char* dst = rec_.bytes() + f.offset - 1;
    switch (f.type) {
      case 'C':
        // Only the bytes read are copied; the remainder of the field keeps its earlier content.
        std::memcpy(dst, val.data(), val.size());
        break;
      case 'L':
        *dst = (!val.empty() && (val[0] == 'T' || val[0] == 't' || val[0] == 'Y' ||
                                 val[0] == 'y'))
                   ? 'T'
                   : 'F';
        break;
      case 'D':
        // An invalid date is dropped without an error and the field stays as it was.
        if (valid_date(val)) std::memcpy(dst, val.data(), 8);
        break;
      case 'N': {
        std::string text;
        format_number(VAL(val), static_cast<int>(f.len), static_cast<int>(f.dec), text);
        // A number whose text is not exactly the field's width is stored as asterisks, not cut to
        // a different number.
        if (text.size() == f.len) std::memcpy(dst, text.data(), f.len);
        else std::memset(dst, '*', f.len);
        break;
      }
    }
    if (stop != sep && c.is(stop)) c = in_.next_char();  // the closing delimiter
    while (c.is_byte() && c.byte != sep) c = in_.next_char();
    if (c.is(sep)) c = in_.next_char();
  }
  while (c.is_byte()) c = in_.next_char();  // the rest of the line
  // A read failure surfaces only here, after part of the record may have been filled.
  return c.kind == LineChar::Kind::Failed ? LineRead::Failed : LineRead::Line;
}

}  // namespace zb
