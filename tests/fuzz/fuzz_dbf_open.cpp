// Fuzz target: any byte string opened as a table file.
//
// The bytes are written to t.dbf and opened, with an error handler that
// answers Default to everything.  When the open succeeds the table must
// agree with the bytes (field list, record count from the file size, every
// field of every record), and a work area over it must walk, append, pack
// and close into a file of the exact expected size.  An index on the first
// field is built and walked too.  Nothing may crash, hang or allocate
// without bound.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
#include "support/table_commands.h"
#include "table/dbf.h"
#include "table/ntx.h"
#include "table/transfer.h"
#include "table/workarea.h"

using zbfuzz::read_bytes;
using zbfuzz::show;
using zbfuzz::write_bytes;

namespace {

std::string kFile;  // t.dbf in the scratch directory
std::string kIndex;

uint32_t u16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
uint32_t u32(std::string_view b, size_t at) {
  return u16(b, at) | (u16(b, at + 2) << 16);
}

// The table read straight through DbfTable, checked against the bytes.
// Returns the number of live records, or -1 when the open was refused.
int64_t check_table(std::string_view bytes) {
  std::unique_ptr<zb::DbfTable> t = zbtest::open_table(kFile, true, true);
  if (!t) return -1;
  const auto& fields = t->fields();
  ZBFUZZ_CHECK(!fields.empty(), "");
  ZBFUZZ_CHECK(bytes.size() >= 32 && static_cast<uint8_t>(bytes[0]) == 0x03, "");
  const uint32_t hdr = u16(bytes, 8);
  ZBFUZZ_CHECK(t->header_length() == hdr, std::to_string(t->header_length()));
  uint64_t rec_len = 1;
  for (const auto& f : fields) {
    ZBFUZZ_CHECK(!f.name.empty() && f.name.size() <= 10, show(f.name));
    ZBFUZZ_CHECK(f.offset == rec_len, f.name);
    rec_len += f.len;
  }
  ZBFUZZ_CHECK(t->record_length() == rec_len && rec_len <= 65535, std::to_string(rec_len));
  const uint64_t want_count = bytes.size() > hdr ? (bytes.size() - hdr) / rec_len : 0;
  ZBFUZZ_CHECK(t->record_count() == want_count, std::to_string(t->record_count()));

  int64_t live = 0;
  for (uint32_t n = 1; n <= t->record_count(); ++n) {
    ZBFUZZ_CHECK(t->go_to(n), "");
    std::string_view rec = bytes.substr(hdr + static_cast<uint64_t>(n - 1) * rec_len, rec_len);
    ZBFUZZ_CHECK(t->record_bytes() == rec, "record " + std::to_string(n));
    bool deleted = rec[0] == '*';
    ZBFUZZ_CHECK(t->is_deleted() == deleted, "");
    if (!deleted) ++live;
    for (size_t f = 0; f < fields.size(); ++f) {
      const zb::FieldDesc& d = fields[f];
      std::string_view raw = rec.substr(d.offset, d.len);
      ZBFUZZ_CHECK(t->field_bytes(static_cast<int>(f)) == raw, d.name);
      zb::Value v = t->get(static_cast<int>(f));
      switch (d.type) {
        case 'C':
          ZBFUZZ_CHECK(v.is_string() && v.s == raw, d.name);
          break;
        case 'N':
          ZBFUZZ_CHECK(v.is_number(), d.name);
          break;
        case 'L':
          ZBFUZZ_CHECK(v.is_logical() && v.log == (raw == "T" || raw == "t" || raw == "Y" ||
                                                   raw == "y"),
                       d.name);
          break;
        case 'D':
          ZBFUZZ_CHECK(v.is_date(), d.name);
          break;
        default:
          zbfuzz::fail("field kind", std::string(1, d.type));
      }
    }
  }
  // The phantom record reads as blanks.
  zbtest::reported(t->go_phantom());
  ZBFUZZ_CHECK(!t->positioned() && t->recno() == t->record_count() + 1, "");
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].type == 'C') {
      zb::Value v = t->get(static_cast<int>(f));
      ZBFUZZ_CHECK(v.s == std::string(fields[f].len, ' '), fields[f].name);
    }
  }
  zbtest::reported(t->close());
  return live;
}

zb::Value sample_value(char type) {
  switch (type) {
    case 'C':
      return zb::Value::string("xy");
    case 'N':
      return zb::Value::integer(7);
    case 'L':
      return zb::Value::logical(true);
    default:
      return zb::Value::date_ymd(20240131);
  }
}

// The same file through a work area: walk, index, append, pack, close.
void check_area(int64_t live) {
  zb::DBCLOSEALL();
  zb::select_area_number(1);
  if (!zb::DBUSEAREA(false, zb::Value::absent(), kFile, zb::Value::absent(),
                     zb::Value::logical(false), false)) {
    return;
  }
  const uint32_t count = zb::LASTREC();
  uint32_t seen = 0;
  zb::DBGOTOP();
  while (!zb::DBEOF()) {
    ZBFUZZ_CHECK(++seen <= count, "walk passes the last record");
    for (int f = 1; f <= static_cast<int>(zb::current_area().table->fields().size()); ++f) {
      (void)zb::FIELDGET(f);
    }
    (void)zb::DELETED();
    zb::DBSKIP(1);
  }
  ZBFUZZ_CHECK(seen == count, std::to_string(seen) + " of " + std::to_string(count));
  zb::DBGOBOTTOM();
  zb::DBSKIP(-1);
  zb::DBSKIP(-1);
  zb::DBGOTO(count / 2 + 1);
  zb::DBSKIP(2);

  const std::vector<zb::FieldDesc> fields = zb::current_area().table->fields();
  const uint32_t rec_len = zb::current_area().table->record_length();
  const uint32_t hdr = zb::current_area().table->header_length();

  // Copies of every record: to a table (deleted ones stay, marked), to
  // fixed-width text (deleted ones dropped; one line per live record) and
  // to delimited text.
  const std::string copy = zbfuzz::scratch_dir() + "/copy.dbf";
  const std::string sdf = zbfuzz::scratch_dir() + "/out.txt";
  const std::string delim = zbfuzz::scratch_dir() + "/out_d.txt";
  zb::DBGOTOP();
  if (zb::__DBCOPY(zb::Value::string(copy))) {
    std::unique_ptr<zb::DbfTable> c = zbtest::open_table(copy, true, true);
    // (A record length of 1 makes the end marker count as a record.)
    if (c && rec_len > 1) {
      ZBFUZZ_CHECK(c->record_count() == count, std::to_string(c->record_count()));
    }
  }
  zb::DBGOTOP();
  if (zb::__DBSDF(true, zb::Value::string(sdf))) {
    const uint64_t lines = static_cast<uint64_t>(live);
    const uint64_t want = lines * (rec_len + 1) + (lines ? 1 : 0);
    ZBFUZZ_CHECK(read_bytes(sdf).size() == want,
                 std::to_string(read_bytes(sdf).size()) + " want " + std::to_string(want));
  }
  zb::DBGOTOP();
  zb::__DBDELIM(true, zb::Value::string(delim));
  std::remove(copy.c_str());
  std::remove(sdf.c_str());
  std::remove(delim.c_str());

  // An index on the first field orders every record once.
  const std::string first = fields[0].name;
  if (zb::DBCREATEINDEX(kIndex, zb::Value::string(first),
                        [first] { return zb::FIELDGET(first); })) {
    uint32_t in_order = 0;
    zb::DBGOTOP();
    while (!zb::DBEOF()) {
      ZBFUZZ_CHECK(++in_order <= count, "index walk passes the last record");
      zb::DBSKIP(1);
    }
    ZBFUZZ_CHECK(in_order == count, std::to_string(in_order) + " of " + std::to_string(count));
  }

  // One appended record, every field assigned, then pack.
  if (zb::DBAPPEND()) {
    for (size_t f = 0; f < fields.size(); ++f) {
      zb::FIELDPUT(static_cast<int>(f) + 1, sample_value(fields[f].type));
    }
  }
  zb::__DBPACK();
  ZBFUZZ_CHECK(zb::LASTREC() == static_cast<uint32_t>(live + 1),
               std::to_string(zb::LASTREC()) + " live " + std::to_string(live));
  zb::DBCLOSEALL();

  std::string after = read_bytes(kFile);
  const uint64_t want = hdr + static_cast<uint64_t>(live + 1) * rec_len + 1;
  ZBFUZZ_CHECK(after.size() == want,
               std::to_string(after.size()) + " want " + std::to_string(want));
  ZBFUZZ_CHECK(after.back() == 0x1A, "");
  ZBFUZZ_CHECK(u32(after, 4) == static_cast<uint32_t>(live + 1), "");

  std::unique_ptr<zb::DbfTable> t = zbtest::open_table(kFile, true, true);
  ZBFUZZ_CHECK(t != nullptr, "the written table does not open again");
  // With a record length of 1 (fields of width 0 only) the end-of-file
  // marker itself counts as one more record: the count comes from the size.
  ZBFUZZ_CHECK(t->record_count() == static_cast<uint32_t>(live + 1 + (rec_len == 1 ? 1 : 0)),
               "");
  zbtest::reported(t->go_to(t->record_count()));
  ZBFUZZ_CHECK(!t->is_deleted(), "");
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].type == 'C') {
      std::string want_c = std::string("xy").substr(0, fields[f].len);
      want_c.resize(fields[f].len, ' ');
      ZBFUZZ_CHECK(t->get(static_cast<int>(f)).s == want_c, fields[f].name);
    }
  }
  zbtest::reported(t->close());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    kFile = zbfuzz::scratch_dir() + "/t.dbf";
    kIndex = zbfuzz::scratch_dir() + "/t.ntx";
    zb::set_error_handler([](const zb::RtError&) { return zb::ErrorAnswer::Default; });
    return true;
  }();
  (void)init;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  write_bytes(kFile, bytes);
  int64_t live = check_table(bytes);
  if (live >= 0) check_area(live);
  zb::DBCLOSEALL();
  std::remove(kIndex.c_str());
  return 0;
}
