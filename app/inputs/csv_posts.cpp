// CSV records, fields and columns.
#include "app/inputs/csv_posts.h"

#include "app/inputs/post_text.h"
#include "runtime/ascii.h"

namespace zb {

// Takes CSV from raw bytes to posts, going over each record twice. find_end() runs a state machine
// that only locates record ends, with line feeds inside quotes taken as data; split_csv_record()
// then walks the whole record to remove quotes and gather fields. choose_columns() turns the
// header's fields into indexes, -1 for a missing column, and csv_post() looks fields up by them.
// The scanner's state outlives a call, so pieces must come in order.
size_t CsvScanner::find_end(std::string_view data, size_t from) {
  for (size_t i = from; i < data.size(); ++i) {
    const char c = data[i];
    switch (state_) {
      case State::FieldStart:
        if (c == '"') state_ = State::Quoted;
        else if (c == '\n') return i + 1;
        else if (c != sep_) state_ = State::Unquoted;
        break;
      case State::Unquoted:
        if (c == sep_) state_ = State::FieldStart;
        else if (c == '\n') return state_ = State::FieldStart, i + 1;
        break;
      case State::Quoted: {
        // The bytes up to the next quote are the field's.
        const size_t q = data.find('"', i);
        if (q == std::string_view::npos) return std::string_view::npos;
        i = q;
        state_ = State::QuoteSeen;
        break;
      }
      // The quote just seen closes the field or is the first half of a doubled one; the next byte
      // decides, even when it comes in a later piece. A CR leads to Unquoted, where the LF after
      // it still ends the record.
      case State::QuoteSeen:
        if (c == '"') state_ = State::Quoted;
        else if (c == sep_) state_ = State::FieldStart;
        else if (c == '\n') return state_ = State::FieldStart, i + 1;
        else state_ = State::Unquoted;
        break;
    }
  }
  return std::string_view::npos;
}

void split_csv_record(std::string_view record, char separator, std::vector<std::string>& out,
                      size_t* count) {
  if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  size_t n = 0;
  size_t i = 0;
  for (;;) {
    // Grown but never shrunk: entries from *count on may hold an earlier record's text.
    if (n == out.size()) out.emplace_back();
    std::string& field = out[n++];
    field.clear();
    if (i < record.size() && record[i] == '"') {
      ++i;
      // For "a""b"x,c this loop appends a, one quote and b, and stops after the closing quote; the
      // x is added below, so the field is a"bx.
      for (;;) {
        const size_t q = record.find('"', i);
        if (q == std::string_view::npos) {  // never closed: the rest is the field's
          field.append(record.substr(i));
          i = record.size();
          break;
        }
        field.append(record.substr(i, q - i));
        i = q + 1;
        if (i < record.size() && record[i] == '"') {
          field.push_back('"');
          ++i;
          continue;
        }
        break;
      }
      // Bytes after the closing quote up to the separator belong to the field.
      const size_t sep = record.find(separator, i);
      const size_t end = sep == std::string_view::npos ? record.size() : sep;
      field.append(record.substr(i, end - i));
      i = end;
    } else {
      const size_t sep = record.find(separator, i);
      const size_t end = sep == std::string_view::npos ? record.size() : sep;
      field.assign(record.substr(i, end - i));
      i = end;
    }
    // Tested before the separator is stepped over, so a record that ends in a separator gets a
    // last empty field. An empty record gives one empty field.
    if (i >= record.size()) break;
    ++i;  // the separator
  }
  *count = n;
}

namespace {

std::string folded(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string out(s);
  ascii::lower_in_place(out);
  return out;
}

// The leftmost of duplicate names wins. The search is bounded by count, since header may hold more
// strings than the record had fields.
int column_named(const std::vector<std::string>& header, size_t count, std::string_view name) {
  const std::string want = folded(name);
  for (size_t i = 0; i < count; ++i)
    if (folded(header[i]) == want) return static_cast<int>(i);
  return -1;
}

// The column named in the options, or the first of the usual names.
bool pick(const std::vector<std::string>& header, size_t count, const std::string& asked,
          std::initializer_list<std::string_view> usual, int* out, std::string* why) {
  if (!asked.empty()) {
    *out = column_named(header, count, asked);
    if (*out < 0) *why = "no column named '" + asked + "' in the header";
    return *out >= 0;
  }
  // The order of the names decides, not that of the columns: for the header body,text the text
  // column is index 1.
  for (std::string_view name : usual) {
    *out = column_named(header, count, name);
    if (*out >= 0) return true;
  }
  // No usual name was found, which is still a success: *out is -1 and the caller decides whether
  // that matters.
  return true;
}

}  // namespace

bool choose_columns(const std::vector<std::string>& header, size_t count,
                    const ReadOptions& options, CsvColumns* out, std::string* why) {
  *out = CsvColumns{};
  // The chain stops at the first column that was asked for but is absent, with its reason in *why.
  // The id is never asked for by name, so its pick cannot fail.
  if (!pick(header, count, options.text_column, {"text", "full_text", "content", "tweet", "body"},
            &out->text, why) ||
      !pick(header, count, options.date_column, {"created_at", "date"}, &out->date, why) ||
      !pick(header, count, options.lang_column, {"lang", "language"}, &out->lang, why) ||
      !pick(header, count, options.author_column, {"author.username", "username", "user"},
            &out->author, why) ||
      !pick(header, count, "", {"id", "id_str"}, &out->id, why))
    return false;
  if (out->text < 0) {
    *why =
        "no text column in the header (text, full_text, content, tweet or body; "
        "--text-column names another)";
    return false;
  }
  return true;
}

void csv_post(const std::vector<std::string>& fields, size_t count, const CsvColumns& columns,
              Post& post) {
  // Null for an absent column or a record too short to reach it; the post's member then stays as
  // it came in.
  auto field = [&](int c) -> const std::string* {
    return c >= 0 && static_cast<size_t>(c) < count ? &fields[static_cast<size_t>(c)] : nullptr;
  };
  post.source = PostSource::Csv;
  if (const std::string* t = field(columns.text)) post.text.assign(*t);
  flatten_breaks(post.text);
  if (const std::string* d = field(columns.date)) post.time = parse_post_time(*d);
  if (const std::string* l = field(columns.lang)) post.lang.assign(*l);
  if (const std::string* a = field(columns.author)) post.author.assign(*a);
  if (const std::string* i = field(columns.id)) post.id.assign(*i);
}

}  // namespace zb
