// Fuzz target: the fixed-width import of arbitrary bytes.
//
// The first input byte picks a record layout and a read block size; the
// rest is the text file.  The file is imported with __DBSDF into a fresh
// table and also read directly through the import driver with a small
// read block, and both must give exactly the records of a plain
// reference splitter: one 0x1A that is the last byte of the file is not
// data, only CR LF ends a line, nothing follows a final CR LF, and each
// line is cut or blank-padded to the record length.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/error.h"
#include "support/table_commands.h"
#include "table/dbf.h"
#include "table/sdf.h"
#include "table/transfer.h"
#include "table/workarea.h"

using zbfuzz::show;
using zbfuzz::write_bytes;

namespace {

zb::FieldDesc field(const char* name, char type, uint32_t len, uint32_t dec = 0) {
  zb::FieldDesc f;
  f.name = name;
  f.type = type;
  f.len = len;
  f.dec = dec;
  return f;
}

// The line table's layout, two small windows that make most lines long,
// the stop-word layout, and one with a numeric field.
std::vector<zb::FieldDesc> layout(int pick) {
  switch (pick) {
    case 0:
      return {field("LINE", 'C', 1360), field("NR", 'C', 10)};
    case 1:
      return {field("A", 'C', 5), field("B", 'C', 3)};
    case 2:
      return {field("A", 'C', 1)};
    case 3:
      return {field("STOPWORD", 'C', 40)};
    default:
      return {field("A", 'C', 4), field("N", 'N', 5, 1)};
  }
}

// The records that the file holds, each cut or padded to width.
std::vector<std::string> reference_records(std::string_view file, size_t width) {
  if (!file.empty() && file.back() == '\x1A') file.remove_suffix(1);
  std::vector<std::string> lines;
  std::string cur;
  size_t i = 0;
  while (i < file.size()) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
      lines.push_back(cur);
      cur.clear();
      i += 2;
    } else {
      cur.push_back(file[i]);
      ++i;
    }
  }
  // A last line without CR LF still counts; after a final CR LF nothing.
  if (!cur.empty()) lines.push_back(cur);
  for (auto& l : lines) {
    l.resize(width < l.size() ? width : l.size());
    l.append(width - l.size(), ' ');
  }
  return lines;
}

bool has_numeric(const std::vector<zb::FieldDesc>& fields) {
  for (const auto& f : fields)
    if (f.type == 'N') return true;
  return false;
}

// The import through __DBSDF into a new table in area 1.
void check_transfer(const std::string& dir, const std::vector<zb::FieldDesc>& fields,
                    const std::vector<std::string>& want) {
  zb::DBCLOSEALL();
  zb::select_area_number(1);
  std::unique_ptr<zb::DbfTable> t = zbtest::create_table(dir + "/lines.dbf", fields);
  ZBFUZZ_CHECK(t != nullptr, "create");
  ZBFUZZ_CHECK(zb::area_attach(zb::current_area(), std::move(t), "LINES"), "attach");
  ZBFUZZ_CHECK(zb::__DBSDF(false, zb::Value::string(dir + "/in.txt")), "__DBSDF");
  zb::DbfTable& table = *zb::current_area().table;
  ZBFUZZ_CHECK(table.record_count() == want.size(),
               std::to_string(table.record_count()) + " records, want " +
                   std::to_string(want.size()));
  const bool numeric = has_numeric(fields);
  for (uint32_t n = 1; n <= table.record_count(); ++n) {
    zbtest::reported(table.go_to(n));
    std::string_view rec = table.record_bytes();
    ZBFUZZ_CHECK(rec[0] == ' ', "record " + std::to_string(n) + " is deleted");
    if (!numeric) {
      ZBFUZZ_CHECK(rec.substr(1) == want[n - 1],
                   "record " + std::to_string(n) + " " + show(rec.substr(1)) + " want " +
                       show(want[n - 1]));
    } else {
      // Character fields are copied byte for byte; numbers are rewritten.
      const zb::FieldDesc& c = table.fields()[0];
      ZBFUZZ_CHECK(rec.substr(c.offset, c.len) == std::string_view(want[n - 1]).substr(0, c.len),
                   "record " + std::to_string(n));
    }
  }
  zb::DBCLOSEALL();
}

// The import driver on its own, with a small read block.
void check_reader(const std::string& dir, const std::vector<zb::FieldDesc>& fields,
                  size_t block, const std::vector<std::string>& want) {
  zb::SdfImport in(block);
  ZBFUZZ_CHECK(in.open(dir + "/in.txt", fields), "open");
  size_t n = 0;
  while (!in.eof()) {
    ZBFUZZ_CHECK(n < want.size(), "more records than lines");
    std::string_view r = in.record().record();
    ZBFUZZ_CHECK(r[0] == ' ', "");
    ZBFUZZ_CHECK(r.substr(1) == want[n], "record " + std::to_string(n + 1) + " block " +
                                             std::to_string(block) + " " + show(r.substr(1)) +
                                             " want " + show(want[n]));
    ++n;
    ZBFUZZ_CHECK(in.skip(), "skip");
  }
  ZBFUZZ_CHECK(n == want.size(), std::to_string(n) + " records, want " +
                                     std::to_string(want.size()));
  in.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    zbfuzz::scratch_dir();
    // A number too wide for the numeric field keeps its asterisks; any
    // other error is a fault.
    zb::set_error_handler([](const zb::RtError& e) -> zb::ErrorAnswer {
      if (e.gencode == zb::EG_DATAWIDTH) return zb::ErrorAnswer::Default;
      zbfuzz::fail("unexpected run-time error", zb::error_message(e));
    });
    return true;
  }();
  (void)init;
  if (size == 0) return 0;
  const std::string& dir = zbfuzz::scratch_dir();
  const uint8_t mode = data[0];
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  write_bytes(dir + "/in.txt", file);

  std::vector<zb::FieldDesc> fields = layout(mode % 5);
  size_t width = 0;
  for (const auto& f : fields) width += f.len;
  std::vector<std::string> want = reference_records(file, width);

  check_transfer(dir, fields, want);
  check_reader(dir, fields, 1 + (mode >> 3), want);
  return 0;
}
