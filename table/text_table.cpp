/*
 * Lays out fixed-width records and moves them as lines between a table and a text file. TextRecord
 * holds one record buffer that both directions share through rec_. In an export, create() must
 * come first, then append() opens a record, the put calls fill it, and the line is formatted only
 * at the next append() or at commit(), which close() calls. An import runs the other way: open()
 * goes to the top, and load() refills the record for go_top() and each skip() until a read yields
 * no line.
 */
#include "table/text_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/settings.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"

namespace zb {

namespace {

bool is_true_byte(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

void copy_padded(char* dst, size_t width, std::string_view src) {
  size_t n = field_cut(src, width, g_settings.utf8);
  if (n) std::memcpy(dst, src.data(), n);
  if (n < width) std::memset(dst + n, ' ', width - n);
}

}  // namespace

// ---- TextRecord ---------------------------------------------------------------

bool TextRecord::init(const std::vector<FieldDesc>& fields) {
  fields_.clear();
  whole_ = true;
  // Offsets count from the start of the buffer, whose byte 0 is the leading blank. Fields C 10, D,
  // L get offsets 1, 11 and 19, giving a record length of 19 in a 20-byte buffer. The sum is
  // 64-bit so that large widths cannot wrap before the limit is tested.
  uint64_t offset = 1;
  for (const FieldDesc& src : fields) {
    FieldDesc f = src;
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
    uint32_t width = f.len;
    switch (f.type) {
      case 'D': width = 8; break;
      case 'L': width = 1; break;
      case 'M': width = 0; break;
      default: break;  // C, N and anything else keep their width
    }
    if (width != f.len) whole_ = false;
    f.len = width;
    if (f.type != 'N') f.dec = (f.type == 'C') ? 0 : f.dec;
    f.offset = static_cast<uint32_t>(offset);
    offset += width;
    fields_.push_back(std::move(f));
  }
  if (offset - 1 > 65535) {
    fields_.clear();
    reclen_ = 0;
    return false;
  }
  reclen_ = static_cast<uint32_t>(offset - 1);
  buf_.assign(reclen_ + 1, ' ');
  return true;
}

void TextRecord::blank() { std::memset(buf_.data(), ' ', buf_.size()); }

void TextRecord::set_record(std::string_view rec) {
  // The first byte is dropped, so a table's deletion flag never reaches the buffer and byte 0
  // stays blank.
  std::string_view body = rec.empty() ? rec : rec.substr(1);
  copy_padded(bytes(), reclen_, body);
}

TextRecord::Put TextRecord::put(int f, const Value& v) {
  const FieldDesc& fd = fields_[f];
  char* dst = buf_.data() + fd.offset;
  // This comes before the kind checks, so a zero-width field accepts a value of any type.
  if (fd.len == 0) return Put::Ok;  // a memo takes no room and no data
  switch (fd.type) {
    case 'N': {
      if (!v.is_number()) return Put::Type;
      std::string text;
      bool fits = format_number(v, static_cast<int>(fd.len), static_cast<int>(fd.dec), text);
      // The length is compared as well because the copy below takes exactly fd.len bytes from
      // text.
      if (!fits || text.size() != fd.len) {
        std::memset(dst, '*', fd.len);
        return Put::Width;
      }
      std::memcpy(dst, text.data(), fd.len);
      return Put::Ok;
    }
    case 'D': {
      if (!v.is_date()) return Put::Type;
      // A zero date is stored as eight blanks, which get() turns back into zero because they are
      // not digits.
      if (v.date == 0) {
        std::memset(dst, ' ', 8);
      } else {
        char tmp[16];
        // The date is a yyyymmdd number: 20240307 becomes "20240307", and the zero padding keeps
        // years below 1000 at eight characters.
        std::snprintf(tmp, sizeof tmp, "%08d", static_cast<int>(v.date));
        std::memcpy(dst, tmp, 8);
      }
      return Put::Ok;
    }
    case 'L':
      if (!v.is_logical()) return Put::Type;
      *dst = v.log ? 'T' : 'F';
      return Put::Ok;
    default:  // C, and any other kind laid out as bytes
      if (!v.is_string()) return Put::Type;
      copy_padded(dst, fd.len, v.s);
      return Put::Ok;
  }
}

Value TextRecord::get(int f) const {
  const FieldDesc& fd = fields_[f];
  std::string_view b = field(f);
  switch (fd.type) {
    case 'N': {
      Value n = VAL(b);
      int w = static_cast<int>(fd.len);
      int d = static_cast<int>(fd.dec);
      if (d == 0) {
        if (n.is_int) return Value::integer(n.i, w);
        return Value::number(n.d, w, 0);
      }
      // The width passed on is that of the whole part, without the point and decimals: N 8,2 gives
      // 5. N 3,2 would give 0 and is raised to 1.
      return Value::number(n.as_double(), std::max(w - d - 1, 1), d);
    }
    case 'D': {
      int32_t ymd = 0;
      // Unless all eight bytes are digits, ymd stays 0 and the field reads as an empty date.
      bool digits = b.size() == 8;
      for (char c : b) digits = digits && c >= '0' && c <= '9';
      if (digits) {
        for (char c : b) ymd = ymd * 10 + (c - '0');
      }
      return Value::date_ymd(ymd);
    }
    case 'L': return Value::logical(!b.empty() && is_true_byte(b[0]));
    case 'M': return Value::string("");
    default: return Value::string(b);
  }
}

// ---- TextExport ---------------------------------------------------------------

TextExport::~TextExport() = default;

Status TextExport::create(const std::string& name, const std::vector<FieldDesc>& fields) {
  std::string file = text_file_name(name);
  // The layout is checked before the file is touched, so a record that is too long neither creates
  // nor truncates anything.
  if (!rec_.init(fields)) return ErrorBuilder(subsystem_, fail::kCreateFieldWidth).file(file);
  if (Status s = out_.create(file, subsystem_); !s.ok()) return s;
  line_room_ = max_line();
  changed_ = false;
  written_since_commit_ = false;
  lines_ = 0;
  rec_.blank();
  return Status::OK();
}

Status TextExport::write_pending() {
  if (!changed_) return Status::OK();
  // Cleared before room is requested, so a line that fails here is not tried again by a later
  // commit() or close().
  changed_ = false;
  char* dst = nullptr;
  if (Status s = out_.room(line_room_, &dst); !dst) return s;
  out_.added(format_line(dst));
  written_since_commit_ = true;
  return Status::OK();
}

Status TextExport::append() {
  if (Status s = write_pending(); !s.ok()) return s;
  changed_ = true;
  // The record is counted when it is opened, not when its line is written; discard() takes the
  // count back.
  ++lines_;
  rec_.blank();
  return Status::OK();
}

Status TextExport::put(int f, const Value& v) {
  if (!changed_) return Status::OK();  // not on an appended record: nothing to store
  if (f < 0 || f >= static_cast<int>(rec_.fields().size())) return Status::OK();
  TextRecord::Put r = rec_.put(f, v);
  if (r == TextRecord::Put::Ok) return Status::OK();
  bool width = r == TextRecord::Put::Width;
  return ErrorBuilder(subsystem_, width ? fail::kFieldWidth : fail::kFieldType)
      .file(filename())
      .operation(rec_.fields()[f].name)
      .default_allowed();
}

bool TextExport::put_record(std::string_view rec) {
  if (changed_) rec_.set_record(rec);
  return true;
}

bool TextExport::put_bytes(int f, std::string_view bytes) {
  if (!changed_) return true;
  if (f < 0 || f >= static_cast<int>(rec_.fields().size())) return false;
  const FieldDesc& fd = rec_.fields()[f];
  // fd.offset includes the leading blank, which bytes() has already skipped, hence the minus one.
  copy_padded(rec_.bytes() + fd.offset - 1, fd.len, bytes);
  return true;
}

void TextExport::discard() {
  // Once write_pending() has run, the line is already in the output and can no longer be
  // withdrawn, so the count must stay.
  if (!changed_) return;
  changed_ = false;
  --lines_;
  rec_.blank();
}

Status TextExport::commit() {
  // This has to run first, as it may set the flag passed to out_.commit(). Afterwards no record is
  // pending, and puts store nothing until the next append().
  Status ok = write_pending();
  ok.update(out_.commit(written_since_commit_));
  written_since_commit_ = false;
  return ok;
}

Status TextExport::close() {
  if (!out_.is_open()) return Status::OK();
  // The file is closed whatever commit() returns, and a second close() finds it closed and returns
  // OK.
  Status ok = commit();
  out_.close();
  return ok;
}

// ---- TextImport ---------------------------------------------------------------

TextImport::~TextImport() = default;

Status TextImport::open(const std::string& name, const std::vector<FieldDesc>& fields) {
  std::string file = text_file_name(name);
  if (!rec_.init(fields)) return ErrorBuilder(subsystem_, fail::kOpen).file(file);
  if (Status s = in_.open(file, subsystem_); !s.ok()) return s;
  return go_top();
}

Status TextImport::append() { return ErrorBuilder(subsystem_, fail::kReadOnly).file(filename()); }

Status TextImport::load() {
  rec_.blank();
  const LineRead r = read_line();
  // A failed read also counts as the end, so a loop that tests only eof() still stops; the failure
  // itself travels in the returned status.
  eof_ = r != LineRead::Line;
  // Blanked again because read_line() may have put something in the record before it found no
  // line.
  if (eof_) rec_.blank();
  return r == LineRead::Failed ? in_.failure() : Status::OK();
}

Status TextImport::go_top() {
  in_.rewind();
  recno_ = 1;
  return load();
}

Status TextImport::skip() {
  // The record number stops one past the last line: with three lines, the third skip() reaches 4
  // and sets eof_, and further calls leave it at 4.
  if (eof_) return Status::OK();
  ++recno_;
  return load();
}

}  // namespace zb
