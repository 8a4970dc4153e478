// Fuzz target: an index kept up to date through a sequence of operations.
//
// A table with one character field K is indexed on K, then the input
// drives appends, key changes, deletions, packs and seeks.  Keys come from
// a three-letter alphabet so that runs of equal keys and page splits are
// common.  After the operations the index, walked forwards and backwards,
// must give exactly the order of a reference list: a build sorts by key
// bytes, equal keys in ascending record number; an appended record or a
// record whose key changed goes after every entry with an equal key; a
// pack builds again.  Every seek must land on the first entry of its key,
// or fail when no record has it.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/error.h"
#include "support/table_commands.h"
#include "table/dbf.h"
#include "table/ntx.h"
#include "table/workarea.h"

using zbfuzz::show;

namespace {

struct Row {
  std::string key;
  bool deleted = false;
};

std::string make_key(zbfuzz::Input& in, size_t width) {
  static const char kAlphabet[] = {'A', 'B', ' '};
  size_t len = in.byte() % (width + 1);
  std::string k;
  for (size_t i = 0; i < len; ++i) k.push_back(kAlphabet[in.byte() % 3]);
  k.resize(width, ' ');
  return k;
}

// The order of a fresh build: key bytes, then record number.
std::vector<uint32_t> built_order(const std::vector<Row>& rows) {
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < rows.size(); ++i) order[i] = i + 1;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return rows[a - 1].key < rows[b - 1].key;  // ASCII only: byte order
  });
  return order;
}

// Puts record n after every entry whose key is not greater than its own.
void insert_entry(std::vector<uint32_t>& order, const std::vector<Row>& rows, uint32_t n) {
  auto pos = std::upper_bound(order.begin(), order.end(), n, [&](uint32_t a, uint32_t b) {
    return rows[a - 1].key < rows[b - 1].key;
  });
  order.insert(pos, n);
}

std::string show_order(const std::vector<uint32_t>& o) {
  std::string s;
  for (size_t i = 0; i < o.size() && i < 40; ++i) s += std::to_string(o[i]) + " ";
  return s;
}

void check_walk(const std::vector<Row>& rows, const std::vector<uint32_t>& want) {
  std::vector<uint32_t> got;
  zb::DBGOTOP();
  while (!zb::DBEOF() && got.size() <= rows.size()) {
    got.push_back(zb::RECNO());
    zb::DBSKIP(1);
  }
  ZBFUZZ_CHECK(got == want, "forward got " + show_order(got) + "\nwant " + show_order(want));
  std::vector<uint32_t> back;
  zb::DBGOBOTTOM();
  while (!zb::BOF() && !zb::DBEOF() && back.size() <= rows.size()) {
    back.push_back(zb::RECNO());
    zb::DBSKIP(-1);
  }
  std::reverse(back.begin(), back.end());
  ZBFUZZ_CHECK(back == want, "backward got " + show_order(back) + "\nwant " + show_order(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    zbfuzz::scratch_dir();
    zb::set_error_handler([](const zb::RtError& e) -> zb::ErrorAnswer {
      zbfuzz::fail("unexpected run-time error", zb::error_message(e));
    });
    return true;
  }();
  (void)init;
  zbfuzz::Input in(data, size);
  const size_t width = 1 + in.byte() % 12;
  const std::string dir = zbfuzz::scratch_dir();

  zb::DBCLOSEALL();
  zb::select_area_number(1);
  zb::FieldDesc k;
  k.name = "K";
  k.type = 'C';
  k.len = static_cast<uint32_t>(width);
  auto t = zbtest::create_table(dir + "/k.dbf", {k});
  ZBFUZZ_CHECK(t != nullptr, "create");
  ZBFUZZ_CHECK(zb::area_attach(zb::current_area(), std::move(t), "KEYS"), "attach");

  std::vector<Row> rows;
  // Some records before the index is built, the rest after.
  const size_t before = in.byte() % 40;
  for (size_t i = 0; i < before; ++i) {
    zb::DBAPPEND();
    Row r{make_key(in, width)};
    zb::FIELDPUT(1, zb::Value::string(r.key));
    rows.push_back(r);
  }
  ZBFUZZ_CHECK(zb::DBCREATEINDEX(dir + "/k.ntx", zb::Value::string("K"),
                                 [] { return zb::FIELDGET(1); }),
               "index");
  std::vector<uint32_t> order = built_order(rows);

  while (in.left() > 0) {
    const uint8_t op = in.byte() % 16;
    if (op < 9) {  // append, often several in a row
      int n = 1 + (op == 8 ? in.byte() % 32 : 0);
      for (int i = 0; i < n; ++i) {
        zb::DBAPPEND();
        Row r{make_key(in, width)};
        zb::FIELDPUT(1, zb::Value::string(r.key));
        rows.push_back(r);
        insert_entry(order, rows, static_cast<uint32_t>(rows.size()));
      }
    } else if (op < 12 && !rows.empty()) {  // change a key
      uint32_t n = 1 + static_cast<uint32_t>(in.range(0, 65535) % rows.size());
      zb::DBGOTO(n);
      std::string key = make_key(in, width);
      zb::FIELDPUT(1, zb::Value::string(key));
      // An unchanged key leaves its entry where it is.
      if (key != rows[n - 1].key) {
        order.erase(std::find(order.begin(), order.end(), n));
        rows[n - 1].key = key;
        insert_entry(order, rows, n);
      }
    } else if (op == 12 && !rows.empty()) {  // delete a record
      uint32_t n = 1 + static_cast<uint32_t>(in.range(0, 65535) % rows.size());
      zb::DBGOTO(n);
      zb::DBDELETE();
      rows[n - 1].deleted = true;
    } else if (op == 13) {  // pack
      zb::__DBPACK();
      rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.deleted; }),
                 rows.end());
      order = built_order(rows);
      ZBFUZZ_CHECK(zb::LASTREC() == rows.size(), std::to_string(zb::LASTREC()));
    } else if (op == 14) {  // seek a key
      // The whole key, or a part of it: a shorter value matches the first
      // key that begins with it.
      std::string key = make_key(in, width);
      uint8_t cut = in.byte();
      if (cut & 1) key.resize(1 + (cut >> 1) % width);
      bool found = zb::DBSEEK(zb::Value::string(key));
      uint32_t first = 0;
      for (uint32_t n : order) {
        if (rows[n - 1].key.compare(0, key.size(), key) == 0) {
          first = n;
          break;
        }
      }
      ZBFUZZ_CHECK(found == (first != 0), show(key));
      if (found) ZBFUZZ_CHECK(zb::RECNO() == first, show(key) + " at " + std::to_string(zb::RECNO()));
    } else if (in.byte() & 1) {
      check_walk(rows, order);
    } else {  // skip several entries at once, from the top and from the bottom
      const int64_t k = in.range(1, 40);
      zb::DBGOTOP();
      zb::DBSKIP(k);
      if (static_cast<size_t>(k) < order.size()) {
        ZBFUZZ_CHECK(!zb::DBEOF() && zb::RECNO() == order[static_cast<size_t>(k)],
                     "skip " + std::to_string(k) + " at " + std::to_string(zb::RECNO()));
      } else {
        ZBFUZZ_CHECK(zb::DBEOF(), "skip " + std::to_string(k) + " past the end");
      }
      zb::DBGOBOTTOM();
      zb::DBSKIP(-k);
      if (static_cast<size_t>(k) < order.size()) {
        ZBFUZZ_CHECK(zb::RECNO() == order[order.size() - 1 - static_cast<size_t>(k)],
                     "skip -" + std::to_string(k) + " at " + std::to_string(zb::RECNO()));
      } else if (!order.empty()) {
        ZBFUZZ_CHECK(zb::BOF() && zb::RECNO() == order[0], "skip -" + std::to_string(k));
      }
    }
  }
  ZBFUZZ_CHECK(zb::LASTREC() == rows.size(), "");
  check_walk(rows, order);
  zb::DBCLOSEALL();
  return 0;
}
