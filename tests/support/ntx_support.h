// Helpers of the index tests: an index-file reader written from the file
// layout alone (it shares no code with the engine), a tree walker that
// checks the page invariants, and a fixture with a recording error
// handler and small tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/table_commands.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "support/table_fixture.h"
#include "support/test_support.h"
#include "table/dbf.h"
#include "table/ntx.h"
#include "table/workarea.h"

namespace ntxtest {

// The low byte comes first: 0x34 0x12 reads as 0x1234. The casts to uint8_t matter because a
// signed char of 0x80 or more would otherwise spread its sign over the upper bits. The offset is
// not checked here, so off + 1 must lie inside b.
inline uint32_t rd16(const std::string& b, size_t off) {
  return static_cast<uint8_t>(b[off]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[off + 1])) << 8);
}
inline uint32_t rd32(const std::string& b, size_t off) {
  return rd16(b, off) | (rd16(b, off + 2) << 16);
}

// The key is the raw text of key_len bytes, padding included. Equality needs the record number
// too, so the same key from two records makes two different entries.
struct Entry {
  std::string key;
  uint32_t recno;
  bool operator==(const Entry& o) const { return key == o.key && recno == o.recno; }
};

struct PageInfo {
  uint32_t addr;
  int n;
  int depth;
  std::vector<Entry> items;
  std::vector<uint32_t> children;   // n + 1
};

// Reads a whole index file and walks it.  problems collects every broken
// rule; entries are the keys in tree order.
struct IndexFile {
  std::string bytes;
  uint32_t signature = 0, version = 0, root = 0, free_head = 0;
  uint32_t item_size = 0, key_len = 0, key_dec = 0, max_keys = 0, half = 0;
  std::string key_expr;
  int unique = 0;
  std::vector<Entry> entries;
  std::vector<PageInfo> pages;   // in walk order
  std::vector<uint32_t> free_pages;
  std::vector<std::string> problems;

  // Parsing happens at once, and broken rules go into problems instead of failing the test. Look
  // there before relying on the other members.
  explicit IndexFile(const std::string& name) : bytes(zbtest::read_file(name)) { parse(); }

  void problem(const std::string& s) { problems.push_back(s); }

  PageInfo read_page(uint32_t addr, int depth) {
    PageInfo p{addr, 0, depth, {}, {}};
    // The first 1024 bytes are the header, so a page starts at 1024 or a later multiple and must
    // end within the file.
    if (addr % 1024 != 0 || addr < 1024 || addr + 1024 > bytes.size()) {
      problem("bad page address " + std::to_string(addr));
      return p;
    }
    p.n = static_cast<int>(rd16(bytes, addr));
    if (p.n > static_cast<int>(max_keys)) {
      problem("page " + std::to_string(addr) + " holds too many keys");
      p.n = 0;
      return p;
    }
    // The loop includes slot n, which has a child but no key: n keys separate n + 1 subtrees.
    for (int i = 0; i <= p.n; ++i) {
      const uint32_t off = rd16(bytes, addr + 2 + 2 * i);
      // A page starts with a two-byte key count and max_keys + 1 two-byte offsets, together 2 *
      // (max_keys + 2) bytes, so no item may begin before that. With 50 keys the first possible
      // offset is 104.
      if (off < 2 * (max_keys + 2) || off + item_size > 1024) {
        problem("bad slot offset in page " + std::to_string(addr));
        return p;
      }
      p.children.push_back(rd32(bytes, addr + off));
      // An item holds the child address in its first four bytes, the record number in the next
      // four, and then the key.
      if (i < p.n) p.items.push_back({bytes.substr(addr + off + 8, key_len), rd32(bytes, addr + off + 4)});
    }
    return p;
  }

  // leaf_depth stays -1 until the first leaf sets it, and every later leaf is compared with it.
  // seen collects the addresses visited, for the checks on the free list and on lost pages.
  void walk(uint32_t addr, int depth, int& leaf_depth, std::set<uint32_t>& seen) {
    if (depth > 40 || !seen.insert(addr).second) {
      problem("cycle or runaway depth at " + std::to_string(addr));
      return;
    }
    PageInfo p = read_page(addr, depth);
    pages.push_back(p);
    if (p.children.empty()) return;
    const bool leaf = p.children[0] == 0;
    // The root may hold fewer keys than half, since a small tree has no more to give it.
    if (addr != root && p.n < static_cast<int>(half)) {
      problem("page " + std::to_string(addr) + " under half full: " + std::to_string(p.n));
    }
    for (uint32_t c : p.children) {
      // The first child decides whether the page is a leaf; zero means no subtree, and the other
      // children must agree.
      if ((c == 0) != leaf) problem("mixed leaf/inner children in page " + std::to_string(addr));
    }
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      else if (leaf_depth != depth) problem("leaves at different depths");
    }
    // Visiting subtree i before key i, and the last subtree after the final key, puts the entries
    // in ascending order if the tree is sound.
    for (int i = 0; i <= p.n; ++i) {
      if (!leaf) walk(p.children[i], depth + 1, leaf_depth, seen);
      if (i < p.n) entries.push_back(p.items[i]);
    }
  }

  void parse() {
    if (bytes.size() < 1024 || bytes.size() % 1024 != 0) {
      problem("file size " + std::to_string(bytes.size()));
      return;
    }
    signature = rd16(bytes, 0);
    version = rd16(bytes, 2);
    root = rd32(bytes, 4);
    free_head = rd32(bytes, 8);
    item_size = rd16(bytes, 12);
    key_len = rd16(bytes, 14);
    key_dec = rd16(bytes, 16);
    max_keys = rd16(bytes, 18);
    half = rd16(bytes, 20);
    key_expr = std::string(bytes.c_str() + 22, strnlen(bytes.c_str() + 22, 256));
    unique = static_cast<uint8_t>(bytes[278]);
    if (item_size != key_len + 8) problem("item size");
    // Each key costs its item of key_len + 8 bytes and a two-byte offset, out of the 1022 bytes
    // behind the count; one share is kept for the extra slot. Above 2 the result is made even. A
    // key length of 20 gives 1022 / 30 = 34, less one is 33, so 32 keys and a half of 16.
    int m = 1022 / (static_cast<int>(key_len) + 10) - 1;
    if (m > 2 && m % 2) --m;
    if (static_cast<int>(max_keys) != m || half != max_keys / 2) problem("max keys / half page");
    std::set<uint32_t> seen;
    int leaf_depth = -1;
    walk(root, 0, leaf_depth, seen);
    for (size_t i = 1; i < entries.size(); ++i) {
      // Equal neighbours are accepted, as several records may share a key.
      if (entries[i - 1].key > entries[i].key) problem("keys out of order at " + std::to_string(i));
    }
    for (uint32_t f = free_head; f != 0;) {
      // Using the same set as the walk exposes a page that is both free and in the tree, and it
      // ends a list that runs in a circle.
      if (!seen.insert(f).second || f % 1024 || f + 1024 > bytes.size()) {
        problem("bad free list");
        break;
      }
      free_pages.push_back(f);
      if (rd16(bytes, f) != 0) problem("free page with keys");
      // The link to the next free page sits where the first slot's child address would be.
      const uint32_t off = rd16(bytes, f + 2);
      f = rd32(bytes, f + off);
    }
    // After the walk and the free list, every page but the header must have been seen once.
    if (seen.size() != bytes.size() / 1024 - 1) problem("pages neither in the tree nor free");
  }

  // The pointer leads into pages and stays valid only while that vector is unchanged. Free pages
  // are not found here.
  const PageInfo* page_at(uint32_t addr) const {
    for (const auto& p : pages) {
      if (p.addr == addr) return &p;
    }
    return nullptr;
  }
};

// The table fixture (scratch directory, recording error handler), which
// also walks every index file a test leaves behind.
class NtxTest : public zbtest::TableTest {
 protected:
  // Every index file a test leaves behind must be a sound tree.
  void TearDown() override {
    // The base class closes all tables first, so that the files are read after the engine has let
    // go of them.
    zbtest::TableTest::TearDown();
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      if (!e.is_regular_file() || e.path().extension() != ".ntx") continue;
      IndexFile f(e.path().filename().string());
      // The streamed text is evaluated only on failure, so problems[0] is not touched when the
      // list is empty.
      EXPECT_TRUE(f.problems.empty()) << e.path() << ": " << f.problems[0];
    }
  }

  static zb::FieldDesc field(const char* name, char type, uint32_t len, uint32_t dec = 0) {
    return zbtest::field(name, type, len, dec);
  }

  // Creates a table and opens it in the current area.
  void make_table(const std::string& name, const std::vector<zb::FieldDesc>& fields) {
    auto t = zbtest::create_table(name, fields);
    ASSERT_TRUE(t);
    // The new table is closed before it is opened by name. A failed ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(zbtest::reported(t->close()));
    ASSERT_TRUE(zb::DBUSEAREA(false, zb::Value::absent(), name));
  }

  void append(const char* fieldname, const zb::Value& v) {
    ASSERT_TRUE(zb::DBAPPEND());
    zb::FIELDPUT(fieldname, v);
  }

  // Record numbers in the controlling order, from the top.
  static std::vector<uint32_t> order_walk() {
    // The walk moves the current record and leaves the area at the end of the table.
    std::vector<uint32_t> r;
    zb::DBGOTOP();
    while (!zb::DBEOF()) {
      r.push_back(zb::RECNO());
      zb::DBSKIP(1);
    }
    return r;
  }

  static zb::Block field_block(const char* name) {
    // The block keeps its own copy of the name, so it can outlive the pointer, and it reads the
    // field of whichever record is current when it is called.
    std::string n = name;
    return [n] { return zb::FIELDGET(n); };
  }
};

// Longer texts are cut and shorter ones filled: for 4, "ABCDE" gives "ABCD" and "AB" gives "AB"
// with two blanks.
inline std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// A short text: prefix and number ("W17").
inline std::string numbered(const char* prefix, long n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%ld", prefix, n);
  return buf;
}

inline std::vector<uint32_t> recnos(const std::vector<Entry>& es) {
  std::vector<uint32_t> r;
  for (const auto& e : es) r.push_back(e.recno);
  return r;
}

}  // namespace ntxtest
