// The index file layout, the sort, the bottom-up build and the B-tree
// operations, on (key, record number) entries without a table.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <random>

#include "runtime/os_file.h"
#include "support/engine_limits.h"
#include "support/fault_injector.h"
#include "support/ntx_support.h"
#include "table/ntx_format.h"
#include "table/ntx_sort.h"
#include "table/ntx_tree.h"

using namespace zb;
using ntxtest::Entry;
using ntxtest::IndexFile;
using ntxtest::pad;

namespace {

std::unique_ptr<NtxTree> new_tree(const std::string& name, int key_len) {
  int err = 0;
  int fd = os::create(name, os::Share::Exclusive, &err);
  EXPECT_GE(fd, 0);
  NtxHeader h;
  h.key_len = static_cast<uint16_t>(key_len);
  h.key_expr = "key";
  return std::make_unique<NtxTree>(fd, name, h);
}

void build(NtxTree& t, const std::vector<Entry>& in_recno_order, bool unique = false) {
  KeySorter s(t.key_len());
  for (const auto& e : in_recno_order) ASSERT_TRUE(s.add(e.key.data(), e.recno));
  ASSERT_TRUE(s.finish());
  ASSERT_TRUE(t.build(s, unique));
}

std::string key_of(int i, int len) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "e%02d", i);
  return pad(buf, static_cast<size_t>(len));
}

std::vector<std::string> tmp_files() {
  std::vector<std::string> r;
  DIR* d = opendir(".");
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n.find(".ntx") == std::string::npos) r.push_back(n);
  }
  closedir(d);
  return r;
}

class TreeTest : public ntxtest::NtxTest {};

}  // namespace

TEST(NtxFormat, MaxKeysPerKeyLength) {
  const std::vector<std::pair<int, int>> cases = {{8, 54}, {10, 50}, {100, 8}, {256, 2}, {1, 90}, {20, 32}};
  for (auto [len, want] : cases) {
    EXPECT_EQ(ntx_max_keys(len), want) << "key length " << len;
    EXPECT_EQ(PageGeom::for_key_len(len).half, want / 2);
  }
}

TEST(NtxFormat, NumericKeyTexts) {
  const KeyShape shape{'N', 10, 0};
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {5, "0000000005"}, {0, "0000000000"}, {-5, ",,,,,,,,,'"}, {-10, ",,,,,,,,+,"}, {-123, ",,,,,,,+*)"}};
  std::string out;
  for (const auto& [n, want] : cases) {
    ntx_key_text(Value::integer(n), shape, out);
    EXPECT_EQ(out, want) << n;
  }
  // Byte order is numeric order.
  std::vector<int64_t> nums = {-999, -100, -12, -5, -1, 0, 1, 7, 42, 1000};
  std::string prev;
  for (int64_t n : nums) {
    ntx_key_text(Value::integer(n), shape, out);
    if (!prev.empty()) {
      EXPECT_LT(prev, out) << n;
    }
    prev = out;
  }
}

TEST(NtxFormat, KeyShapesAndTexts) {
  KeyShape s;
  EXPECT_EQ(ntx_key_shape(Value::string(std::string(10, ' ')), s), KeyShapeResult::Usable);
  EXPECT_EQ(s.type, 'C');
  EXPECT_EQ(s.len, 10);
  EXPECT_EQ(ntx_key_shape(Value::string(std::string(300, ' ')), s), KeyShapeResult::Usable);
  EXPECT_EQ(s.len, 256);
  EXPECT_EQ(ntx_key_shape(Value::integer(0), s), KeyShapeResult::Usable);
  EXPECT_EQ(s.type, 'N');
  EXPECT_EQ(s.len, 10);
  EXPECT_EQ(ntx_key_shape(Value::number(0, 8, 2), s), KeyShapeResult::Usable);
  EXPECT_EQ(s.len, 11);
  EXPECT_EQ(s.dec, 2);
  EXPECT_EQ(ntx_key_shape(Value::logical(false), s), KeyShapeResult::Usable);
  EXPECT_EQ(s.len, 1);
  EXPECT_EQ(ntx_key_shape(Value::date_ymd(0), s), KeyShapeResult::Usable);
  EXPECT_EQ(s.len, 8);
  EXPECT_EQ(ntx_key_shape(Value::string(""), s), KeyShapeResult::NoWidth);
  EXPECT_EQ(ntx_key_shape(Value::array(), s), KeyShapeResult::WrongType);
  EXPECT_EQ(ntx_key_shape(Value::absent(), s), KeyShapeResult::WrongType);

  std::string out;
  ntx_key_text(Value::string("ABCDEFGHIJKL"), KeyShape{'C', 5, 0}, out);
  EXPECT_EQ(out, "ABCDE");
  ntx_key_text(Value::string("AB"), KeyShape{'C', 5, 0}, out);
  EXPECT_EQ(out, "AB   ");
  ntx_search_key(Value::string("AB"), KeyShape{'C', 5, 0}, out);
  EXPECT_EQ(out, "AB");
  ntx_key_text(Value::date_ymd(20240131), KeyShape{'D', 8, 0}, out);
  EXPECT_EQ(out, "20240131");
  ntx_key_text(Value::logical(true), KeyShape{'L', 1, 0}, out);
  EXPECT_EQ(out, "T");
}

TEST(NtxFormat, PageInsertMovesOnlyTheOffsetTable) {
  const PageGeom g = PageGeom::for_key_len(10);
  uint8_t img[kNtxBlock] = {};
  PageRef p(img, g);
  p.init_fresh();
  const int start = g.slots_start();
  EXPECT_EQ(start, 2 * 52);
  EXPECT_EQ(p.slot_offset(3), start + 3 * 18);
  const std::string a = pad("A", 10), b = pad("B", 10), c = pad("C", 10);
  p.insert(0, 0, 1, reinterpret_cast<const uint8_t*>(c.data()));
  p.insert(0, 0, 2, reinterpret_cast<const uint8_t*>(a.data()));
  p.insert(1, 0, 3, reinterpret_cast<const uint8_t*>(b.data()));
  ASSERT_EQ(p.count(), 3);
  EXPECT_EQ(p.key_view(0), a);
  EXPECT_EQ(p.key_view(1), b);
  EXPECT_EQ(p.key_view(2), c);
  // Each new item took the spare slot after entry n and no item moved: C
  // is in slot 1, A in slot 2, B in slot 3, and slot 0, which held the
  // right-most child of the fresh page, still does.
  EXPECT_EQ(p.slot_offset(0), start + 2 * 18);
  EXPECT_EQ(p.slot_offset(1), start + 3 * 18);
  EXPECT_EQ(p.slot_offset(2), start + 1 * 18);
  EXPECT_EQ(p.slot_offset(3), start + 0 * 18);
  p.remove(1);
  EXPECT_EQ(p.count(), 2);
  EXPECT_EQ(p.key_view(1), c);
  EXPECT_TRUE(p.sane());
}

TEST_F(TreeTest, EmptyBuildIsHeaderAndOneEmptyPage) {
  auto t = new_tree("e.ntx", 10);
  build(*t, {});
  ASSERT_TRUE(t->close());
  IndexFile f("e.ntx");
  EXPECT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(f.bytes.size(), 2048u);
  EXPECT_EQ(f.signature, 6u);
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.root, 1024u);
  EXPECT_EQ(f.free_head, 0u);
  EXPECT_EQ(ntxtest::rd16(f.bytes, 1024), 0u);
  EXPECT_TRUE(f.entries.empty());
}

TEST_F(TreeTest, TwentyEntriesAtKeyLength100) {
  std::vector<Entry> in;
  for (int i = 1; i <= 20; ++i) in.push_back({key_of(i, 100), static_cast<uint32_t>(i)});
  auto t = new_tree("x.ntx", 100);
  build(*t, in);
  ASSERT_TRUE(t->close());
  IndexFile f("x.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(f.bytes.size(), 5u * 1024);
  EXPECT_EQ(f.root, 4096u);
  EXPECT_EQ(f.max_keys, 8u);
  EXPECT_EQ(f.half, 4u);
  EXPECT_EQ(f.item_size, 108u);
  const auto* root = f.page_at(4096);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->n, 2);
  EXPECT_EQ(root->items[0].key, key_of(9, 100));
  EXPECT_EQ(root->items[1].key, key_of(15, 100));
  EXPECT_EQ(root->children, (std::vector<uint32_t>{1024, 2048, 3072}));
  const std::vector<std::pair<uint32_t, std::pair<int, int>>> leaves = {
      {1024, {1, 8}}, {2048, {10, 14}}, {3072, {16, 20}}};
  for (const auto& [addr, range] : leaves) {
    const auto* p = f.page_at(addr);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->n, range.second - range.first + 1) << addr;
    for (int i = 0; i < p->n; ++i) {
      EXPECT_EQ(p->items[i].key, key_of(range.first + i, 100));
      EXPECT_EQ(p->items[i].recno, static_cast<uint32_t>(range.first + i));
    }
  }
  EXPECT_EQ(f.entries, in);
}

TEST_F(TreeTest, BuildsOfManySizesWalkInOrder) {
  // Sizes around the page and level boundaries of max keys 8.
  for (int n : {1, 7, 8, 9, 16, 17, 18, 72, 73, 80, 81, 82, 647, 648, 649, 700}) {
    std::vector<Entry> in;
    for (int i = 1; i <= n; ++i) in.push_back({pad(std::to_string(100000 + (i * 7919) % 100003), 100), static_cast<uint32_t>(i)});
    auto t = new_tree("m.ntx", 100);
    build(*t, in);
    ASSERT_TRUE(t->close());
    IndexFile f("m.ntx");
    ASSERT_TRUE(f.problems.empty()) << n << ": " << f.problems[0];
    std::stable_sort(in.begin(), in.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    EXPECT_EQ(f.entries, in) << n;
  }
}

TEST_F(TreeTest, UniqueBuildKeepsTheFirstOfEqualKeys) {
  std::vector<Entry> in = {{pad("B", 4), 1}, {pad("A", 4), 2}, {pad("B", 4), 3}, {pad("A", 4), 4}};
  auto t = new_tree("u.ntx", 4);
  build(*t, in, true);
  ASSERT_TRUE(t->close());
  IndexFile f("u.ntx");
  EXPECT_EQ(f.entries, (std::vector<Entry>{{pad("A", 4), 2}, {pad("B", 4), 1}}));
}

TEST_F(TreeTest, SplitOnThe51stKeyAtKeyLength10) {
  auto t = new_tree("s.ntx", 10);
  build(*t, {});
  for (int i = 1; i <= 51; ++i) t->insert(pad(ntxtest::numbered("k", 1000 + i), 10), static_cast<uint32_t>(i));
  ASSERT_TRUE(t->close());
  IndexFile f("s.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(f.root, 3072u);
  const auto* root = f.page_at(3072);
  ASSERT_EQ(root->n, 1);
  EXPECT_EQ(root->items[0].recno, 26u);
  EXPECT_EQ(root->children, (std::vector<uint32_t>{2048, 1024}));
  EXPECT_EQ(f.page_at(2048)->n, 25);   // the new page holds the first half
  EXPECT_EQ(f.page_at(1024)->n, 25);
  EXPECT_EQ(f.page_at(2048)->items[0].recno, 1u);
  EXPECT_EQ(f.page_at(1024)->items[24].recno, 51u);
  EXPECT_EQ(f.entries.size(), 51u);
}

TEST_F(TreeTest, InsertBalancesWithTheRightNeighbourFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "peeks at a file the engine holds exclusively, which Windows refuses";
#endif
  // Two leaves of max keys 8 built from 10 entries: 5 and 4 after the
  // right-edge balance; filling the left one to 8 and adding a ninth key
  // balances instead of splitting.
  std::vector<Entry> in;
  for (int i = 0; i < 10; ++i) in.push_back({pad(std::string(1, static_cast<char>('a' + 2 * i)), 100), static_cast<uint32_t>(i + 1)});
  auto t = new_tree("b.ntx", 100);
  build(*t, in);
  // Keys between the first ones go into the left leaf.
  uint32_t rn = 100;
  for (char c : {'b', 'd', 'f', 'h'}) t->insert(pad(std::string(1, c), 100), rn++);
  ASSERT_TRUE(t->flush());
  IndexFile before("b.ntx");
  const size_t pages_before = before.bytes.size() / 1024;
  t->insert(pad("c", 100), rn++);
  ASSERT_TRUE(t->close());
  IndexFile f("b.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(f.bytes.size() / 1024, pages_before);   // no new page
  EXPECT_EQ(f.entries.size(), 15u);
}

TEST_F(TreeTest, EqualKeysInsertedLaterFollowEarlierOnes) {
  auto t = new_tree("q.ntx", 3);
  std::vector<Entry> in;
  for (uint32_t i = 1; i <= 300; ++i) in.push_back({pad(i % 3 ? "AA" : "BB", 3), i});
  build(*t, in);
  for (uint32_t i = 301; i <= 600; ++i) t->insert(pad(i % 2 ? "AA" : "BB", 3), i);
  ASSERT_TRUE(t->close());
  IndexFile f("q.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  uint32_t last_a = 0, last_b = 0;
  for (const auto& e : f.entries) {
    uint32_t& last = e.key[0] == 'A' ? last_a : last_b;
    EXPECT_GT(e.recno, last);
    last = e.recno;
  }
  EXPECT_EQ(f.entries.size(), 600u);
}

TEST_F(TreeTest, RandomInsertsAndRemovesMatchASortedModel) {
#ifdef _WIN32
  GTEST_SKIP() << "peeks at a file the engine holds exclusively, which Windows refuses";
#endif
  // Small keys give small pages (max keys 2 at length 256 down to 90 at
  // length 1); every step is checked against the model and by the walker.
  // Length 100 (max keys 8) grows four levels, so balancing and splitting
  // of inner pages take part too.
  for (int len : {1, 256, 6, 100}) {
    SCOPED_TRACE(len);
    std::mt19937 rng(1234 + len);
    auto t = new_tree("r.ntx", len);
    t->set_cache_pages(16);   // evictions in the middle of the work
    build(*t, {});
    std::vector<Entry> model;   // in index order
    uint32_t next_rec = 1;
    const int steps = len == 6 ? 1500 : len == 100 ? 4000 : 400;
    const int check_every = len == 6 ? 25 : len == 100 ? 100 : 1;
    for (int step = 0; step < steps; ++step) {
      const bool add = model.empty() || rng() % 100 < (len == 100 ? 70 : 60);
      if (add) {
        std::string k = pad(std::string(1, static_cast<char>('A' + rng() % 20)) + std::to_string(rng() % 7), static_cast<size_t>(len));
        const uint32_t rn = next_rec++;
        t->insert(k, rn);
        auto it = std::upper_bound(model.begin(), model.end(), k,
                                   [](const std::string& a, const Entry& e) { return a < e.key; });
        model.insert(it, Entry{k, rn});
      } else {
        const size_t i = rng() % model.size();
        ASSERT_TRUE(t->remove(model[i].key, model[i].recno));
        model.erase(model.begin() + static_cast<long>(i));
      }
      if (step % check_every == 0 || step == steps - 1) {
        ASSERT_TRUE(t->flush());
        IndexFile f("r.ntx");
        ASSERT_TRUE(f.problems.empty()) << "step " << step << ": " << f.problems[0];
        ASSERT_EQ(f.entries, model) << "step " << step;
        if (step == steps - 1 && len == 100) {
          int depth = 0;
          for (const auto& p : f.pages) depth = std::max(depth, p.depth);
          EXPECT_GE(depth, 3);
          EXPECT_FALSE(f.free_pages.empty());
        }
      }
    }
    EXPECT_FALSE(t->remove(pad("nothing", static_cast<size_t>(len)), 99999));
    // Navigation over the same tree: forward and backward.
    NtxCursor c;
    std::vector<Entry> fwd;
    for (bool ok = t->first(c); ok; ok = t->next(c)) fwd.push_back({std::string(t->key_at(c)), t->recno_at(c)});
    EXPECT_EQ(fwd, model);
    std::vector<Entry> back;
    for (bool ok = t->last(c); ok; ok = t->prev(c)) back.push_back({std::string(t->key_at(c)), t->recno_at(c)});
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, model);
    for (const auto& e : model) {
      ASSERT_TRUE(t->find(c, e.key, e.recno));
      EXPECT_EQ(t->recno_at(c), e.recno);
    }
    ASSERT_TRUE(t->close());
    std::remove("r.ntx");
  }
}

TEST_F(TreeTest, SortSpillsRunsAndKeepsEqualKeysInRecordOrder) {
  ntx_set_sort_budget(64 * 1024);   // a few hundred entries per run
  const int len = 100;
  const uint32_t n = 20000;
  std::vector<Entry> in;
  std::mt19937 rng(7);
  for (uint32_t i = 1; i <= n; ++i) in.push_back({pad(ntxtest::numbered("W", static_cast<long>(rng() % 50)), len), i});
  {
    KeySorter s(len);
    for (const auto& e : in) ASSERT_TRUE(s.add(e.key.data(), e.recno));
    ASSERT_TRUE(s.finish());
    EXPECT_TRUE(s.spilled());
    EXPECT_GT(s.run_count(), 4u);
#ifndef _WIN32
    EXPECT_TRUE(tmp_files().empty());   // removed as soon as it was made
#endif
    auto t = new_tree("big.ntx", len);
    ASSERT_TRUE(t->build(s, false));
    ASSERT_TRUE(t->close());
  }
  ntx_set_sort_budget(0);
  IndexFile f("big.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  std::stable_sort(in.begin(), in.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  EXPECT_EQ(f.entries, in);
  EXPECT_TRUE(tmp_files().empty());
}

TEST_F(TreeTest, WriteFailureIsReportedAndCloseStillEnds) {
  auto t = new_tree("w.ntx", 10);
  build(*t, {});
  t->insert(pad("A", 10), 1);
  os::reset_op_counts();
  os::set_fault({os::Op::Write, 1, ENOSPC, false, true});
  // The tree asks no one: the flush stops at the write, which the caller
  // may give up.
  EXPECT_FALSE(t->flush());
  EXPECT_TRUE(errors.empty());
  ASSERT_TRUE(t->write_failed());
  Status s = t->take_status();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().subcode, 1011);
  EXPECT_EQ(s.error().gencode, EG_WRITE);
  EXPECT_EQ(s.error().filename, "w.ntx");
  EXPECT_TRUE(s.error().can_retry && s.error().can_default);
  t->answer_write(false);
  os::clear_fault();
  EXPECT_TRUE(t->close());
}

TEST_F(TreeTest, ShortPageReadFailsTheOperation) {
  std::vector<Entry> in;
  for (int i = 1; i <= 200; ++i) in.push_back({key_of(i, 100), static_cast<uint32_t>(i)});
  auto t = new_tree("r.ntx", 100);
  build(*t, in);
  ASSERT_TRUE(t->flush());
  t->set_cache_pages(16);
  NtxCursor c;
  // Push every page out of the cache, then make the next read come up short.
  for (bool ok = t->first(c); ok; ok = t->next(c)) {
  }
  for (int i = 0; i < 40; ++i) t->trim_cache();
  os::reset_op_counts();
  os::set_fault({os::Op::Read, 1, EIO, true, true});
  EXPECT_FALSE(t->seek(c, key_of(1, 100), false));
  os::clear_fault();
  EXPECT_FALSE(t->write_failed());
  Status s = t->take_status();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().subcode, 1010);
  EXPECT_TRUE(t->seek(c, key_of(1, 100), false));
}

TEST_F(TreeTest, SortOrdersBlankFilledKeysByteForByte) {
  // Keys with inner blanks, bytes below and above the blank, and trailing
  // blanks of every length, in memory and spilled.
  const char alphabet[] = {' ', '\x01', 'A', 'B', '\xff'};
  // Also with a size hint far below the real count: the runs fill early.
  const std::vector<std::pair<size_t, uint64_t>> configs = {{0, 0}, {16 * 1024, 0}, {0, 100}};
  for (auto [budget, hint] : configs) {
    SCOPED_TRACE(budget + hint);
    ntx_set_sort_budget(budget);
    std::mt19937 rng(11);
    const int len = 12;
    std::vector<Entry> in;
    for (uint32_t i = 1; i <= 4000; ++i) {
      std::string k;
      const size_t n = rng() % (len + 1);
      for (size_t j = 0; j < n; ++j) k += alphabet[rng() % 5];
      in.push_back({pad(k, len), i});
    }
    KeySorter s(len, hint);
    for (const auto& e : in) ASSERT_TRUE(s.add(e.key.data(), e.recno));
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.spilled(), budget != 0 || hint != 0);
    std::vector<Entry> got;
    const char* k;
    uint32_t r;
    while (s.next(k, r)) got.push_back({std::string(k, len), r});
    std::stable_sort(in.begin(), in.end(), [](const Entry& a, const Entry& b) {
      return std::memcmp(a.key.data(), b.key.data(), a.key.size()) < 0;
    });
    EXPECT_EQ(got, in);
  }
  ntx_set_sort_budget(0);
}

// A write that fails stops the operation at it; the caller answers and
// runs the operation again, which goes on from there.  For every write of
// a build (batches, the flush, the header), inserts and removals with
// pages pushed out of a small cache, and the close: answered Retry, the
// file is the one written without a fault and the build visits every
// entry once, in order; answered Default, the write is not asked again
// and the operations still end.
TEST_F(TreeTest, FailedWritesAreRetriedOrGivenUpWhereTheyStopped) {
  // Keys of 100 bytes: 8 to a page, so that 600 entries fill a batch.
  const int len = 100;
  std::vector<Entry> in;
  for (uint32_t i = 1; i <= 600; ++i) in.push_back({pad(ntxtest::numbered("K", (i * 7919) % 601), len), i});
  std::vector<Entry> sorted = in;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

  struct Outcome {
    std::string bytes;
    std::vector<Entry> visited;
    int asked = 0;
    uint64_t writes = 0;
  };
  auto scenario = [&](uint64_t fail_at, bool retry) {
    Outcome out;
    auto t = new_tree("f.ntx", len);
    t->set_cache_pages(16);
    os::set_fault({os::Op::Write, fail_at, ENOSPC, false, false});
    // As the index order does: a failed write is answered and the
    // operation run again; any other failure ends the operation (pages a
    // given-up write held read back damaged).
    auto run = [&](auto op) {
      for (;;) {
        op();
        if (!t->failed()) return;
        const bool write = t->write_failed();
        const Status failure = t->take_status();
        if (!write) {
          EXPECT_FALSE(retry) << error_message(failure.error());
          return;
        }
        EXPECT_EQ(failure.error().subcode, 1011);
        ++out.asked;
        t->answer_write(retry);
      }
    };
    KeySorter s(len);
    for (const auto& e : in) EXPECT_TRUE(s.add(e.key.data(), e.recno));
    EXPECT_TRUE(s.finish());
    run([&] {
      t->build(s, false, [&](std::string_view k, uint32_t r) { out.visited.push_back({std::string(k), r}); });
    });
    for (uint32_t i = 1; i <= 120; ++i) {
      run([&] { t->insert(pad(ntxtest::numbered("J", i % 37), len), 600 + i); });
      t->end_change();
    }
    for (uint32_t i = 1; i <= 600; i += 4) {
      run([&] { t->remove(in[i - 1].key, i); });
      t->end_change();
    }
    run([&] { t->flush(); });
    run([&] { t->close(); });
    out.writes = os::op_count(os::Op::Write);
    os::clear_fault();
    out.bytes = zbtest::read_file("f.ntx");
    std::remove("f.ntx");
    return out;
  };
  const Outcome clean = scenario(0, true);
  EXPECT_EQ(clean.asked, 0);
  EXPECT_EQ(clean.visited, sorted);
  ASSERT_GT(clean.writes, 50u);
  for (uint64_t n = 1; n <= clean.writes; ++n) {
    SCOPED_TRACE(n);
    const Outcome retried = scenario(n, true);
    EXPECT_EQ(retried.asked, 1);
    EXPECT_TRUE(retried.bytes == clean.bytes);
    EXPECT_EQ(retried.visited, sorted);
    const Outcome given_up = scenario(n, false);
    EXPECT_EQ(given_up.asked, 1);
    EXPECT_EQ(given_up.visited, sorted);
    if (HasFailure()) break;
  }
}
