// Index commands on tables: creation and its errors, key order, seek,
// navigation, and key maintenance at write back, pack and close.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <random>

#include "runtime/os_file.h"
#include "runtime/settings.h"
#include "runtime/strings.h"
#include "support/engine_limits.h"
#include "support/fault_injector.h"
#include "support/ntx_support.h"
#include "table/ntx_index.h"
#include "table/ntx_sort.h"
#include "table/ntx_tree.h"

using namespace zb;
using ntxtest::Entry;
using ntxtest::IndexFile;
using ntxtest::pad;

namespace {

class IndexTest : public ntxtest::NtxTest {
 protected:
  // A table with one character field W of width len holding the words.
  void word_table(const std::vector<std::string>& words, uint32_t len = 100) {
    make_table("w", {field("W", 'C', len)});
    for (const auto& w : words) append("W", Value::string(w));
    DBGOTOP();
  }
  bool index_on_w(const std::string& file = "w") {
    return DBCREATEINDEX(file, Value::string("w"), field_block("W"));
  }
  // The index file's entries must be the table's keys in index order.
  void expect_file_matches_table(const std::string& file, const Block& key, int key_len) {
    current_area().controlling->flush();   // changed pages to the file
    IndexFile f(file);
    ASSERT_TRUE(f.problems.empty()) << f.problems[0];
    std::vector<Entry> want;
    const uint32_t n = LASTREC();
    KeyShape shape;
    shape.len = key_len;
    for (uint32_t r = 1; r <= n; ++r) {
      DBGOTO(r);
      Value v = key();
      shape.type = v.is_number() ? 'N' : 'C';
      std::string k;
      ntx_key_text(v, shape, k);
      want.push_back({k, r});
    }
    std::stable_sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Equal keys: the file order must be the table walk's order.
    std::vector<Entry> got = f.entries;
    auto by_key = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    std::stable_sort(got.begin(), got.end(), by_key);
    EXPECT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
      ASSERT_EQ(got[i].key, want[i].key) << i;
    }
    EXPECT_EQ(ntxtest::recnos(f.entries), order_walk());
  }
};

}  // namespace

TEST_F(IndexTest, EmptyTableGivesTwoBlocksAndEofAtTop) {
  word_table({});
  ASSERT_TRUE(index_on_w());
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(BOF());
  DBCLOSEAREA();
  const std::string b = zbtest::read_file("w.ntx");
  ASSERT_EQ(b.size(), 2048u);
  IndexFile f("w.ntx");
  EXPECT_TRUE(f.problems.empty());
  EXPECT_EQ(f.signature, 6u);
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.root, 1024u);
  EXPECT_EQ(f.key_len, 100u);
  EXPECT_EQ(f.key_expr, "w");
  EXPECT_EQ(f.unique, 0);
  EXPECT_EQ(std::string(b.data() + 538, 12), std::string(12, '\0'));
  EXPECT_EQ(ntxtest::rd16(b, 1024), 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(IndexTest, NegatedNumberOrdersByFallingValue) {
  make_table("n", {field("NR", 'N', 10)});
  for (int v : {5, 3, 5, 1}) append("NR", Value::integer(v));
  ASSERT_TRUE(DBCREATEINDEX("freq", Value::string("-nr"), [] { return value_neg(FIELDGET("NR")); }));
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{1, 3, 2, 4}));
  DBCLOSEAREA();
  IndexFile f("freq.ntx");
  EXPECT_EQ(f.key_len, 10u);
  EXPECT_EQ(ntxtest::recnos(f.entries), (std::vector<uint32_t>{1, 3, 2, 4}));
  EXPECT_EQ(f.entries[0].key, ",,,,,,,,,'");
}

TEST_F(IndexTest, KeyTextWithoutBlockNamesAField) {
  make_table("n", {field("NR", 'N', 10)});
  for (int v : {5, 3, 5, 1}) append("NR", Value::integer(v));
  ASSERT_TRUE(DBCREATEINDEX("a", Value::string("nr"), Block{}));
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{4, 2, 1, 3}));
  ASSERT_TRUE(DBCREATEINDEX("b", Value::string("-nr"), Block{}));
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{1, 3, 2, 4}));
}

TEST_F(IndexTest, EqualWordsKeepRecordOrder) {
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back(i % 3 == 0 ? "THE" : (i % 3 == 1 ? "A" : "ZOO"));
  word_table(words);
  ASSERT_TRUE(index_on_w());
  std::vector<uint32_t> walk = order_walk();
  ASSERT_EQ(walk.size(), 3000u);
  for (size_t i = 1; i < walk.size(); ++i) {
    const bool same = words[walk[i] - 1] == words[walk[i - 1] - 1];
    if (same) {
      EXPECT_LT(walk[i - 1], walk[i]);
    }
  }
  expect_file_matches_table("w.ntx", field_block("W"), 100);
}

TEST_F(IndexTest, SeekFollowsThePrefixRule) {
  struct Case {
    std::vector<std::string> words;
    std::string seek;
    bool found;
    uint32_t recno;   // 0: the phantom record
  };
  const std::vector<Case> cases = {
      {{"THEY", "THE", "THEM"}, "THE", true, 2},
      {{"THEY", "THEM"}, "THE", true, 2},
      {{"THEY", "THE", "THEM"}, "THEN", false, 0},
      {{"THEY", "THE", "THEM"}, "", true, 2},
      {{"THEY", "THE", "THEM"}, "ZZZ", false, 0},
      {{"B", "A", "B"}, "B", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seek);
    word_table(c.words);
    ASSERT_TRUE(index_on_w());
    EXPECT_EQ(DBSEEK(Value::string(c.seek)), c.found);
    EXPECT_EQ(FOUND(), c.found);
    EXPECT_FALSE(BOF());
    if (c.recno) {
      EXPECT_EQ(RECNO(), c.recno);
      EXPECT_FALSE(DBEOF());
    } else {
      EXPECT_TRUE(DBEOF());
      EXPECT_EQ(RECNO(), LASTREC() + 1);
    }
    DBCLOSEAREA();
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(IndexTest, SoftSeekAndLast) {
  word_table({"B", "D", "B", "F"});
  ASSERT_TRUE(index_on_w());
  EXPECT_FALSE(DBSEEK(Value::string("C"), Value::logical(true)));
  EXPECT_EQ(RECNO(), 2u);   // D, the first greater key
  EXPECT_FALSE(FOUND());
  EXPECT_FALSE(DBSEEK(Value::string("G"), Value::logical(true)));
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(DBSEEK(Value::string("B"), Value::absent(), Value::logical(true)));
  EXPECT_EQ(RECNO(), 3u);   // the last B
  EXPECT_TRUE(DBSEEK(Value::string("F"), Value::absent(), Value::logical(true)));
  EXPECT_EQ(RECNO(), 4u);
  EXPECT_FALSE(DBSEEK(Value::string("C"), Value::logical(true), Value::logical(true)));
  EXPECT_EQ(RECNO(), 2u);
  // After a seek, skipping goes on in key order: B(1) B(3) D(2) F(4).
  EXPECT_TRUE(DBSEEK(Value::string("B")));
  EXPECT_EQ(RECNO(), 1u);
  DBSKIP(1);
  EXPECT_EQ(RECNO(), 3u);
  DBSKIP(1);
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_FALSE(FOUND());   // a move clears found
}

TEST_F(IndexTest, SeekOnEmptyTableAndNumbers) {
  word_table({});
  ASSERT_TRUE(index_on_w());
  EXPECT_FALSE(DBSEEK(Value::string("X")));
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(BOF());
  DBCLOSEAREA();
  make_table("n", {field("NR", 'N', 10)});
  for (int v : {5, 3, 50, 1}) append("NR", Value::integer(v));
  ASSERT_TRUE(DBCREATEINDEX("n", Value::string("nr"), field_block("NR")));
  EXPECT_TRUE(DBSEEK(Value::integer(50)));
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_FALSE(DBSEEK(Value::integer(4)));
  EXPECT_TRUE(DBEOF());
}

TEST_F(IndexTest, SeekRunsTheFilterStep) {
  word_table({"A", "B", "B", "C"});
  ASSERT_TRUE(index_on_w());
  DBSETFILTER([] { return Value::logical(RECNO() != 2); });
  EXPECT_TRUE(DBSEEK(Value::string("B")));   // record 3 still holds B
  EXPECT_EQ(RECNO(), 3u);
  DBSETFILTER([] { return Value::logical(RECNO() == 1 || RECNO() == 4); });
  EXPECT_FALSE(DBSEEK(Value::string("B")));  // the filter moved on to C
  EXPECT_EQ(RECNO(), 4u);
}

TEST_F(IndexTest, NavigationBackwardAndFromRecordNumbers) {
  word_table({"D", "B", "A", "C", "B"});
  ASSERT_TRUE(index_on_w());
  // Order: A(3) B(2) B(5) C(4) D(1).
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 1u);
  std::vector<uint32_t> back;
  while (!BOF()) {
    back.push_back(RECNO());
    DBSKIP(-1);
  }
  EXPECT_EQ(back, (std::vector<uint32_t>{1, 4, 5, 2, 3}));
  EXPECT_EQ(RECNO(), 3u);   // BOF stays on the first key
  // A pointer set by record number: the next skip starts from its entry.
  DBGOTO(5);
  DBSKIP(1);
  EXPECT_EQ(RECNO(), 4u);
  DBGOTO(5);
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), 2u);
  DBGOTO(2);
  DBSKIP(3);
  EXPECT_EQ(RECNO(), 1u);
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  EXPECT_FALSE(BOF());
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBSKIP(-1);   // from the phantom record: the last key
  EXPECT_EQ(RECNO(), 1u);
  DBGOTO(0);
  DBSKIP(-2);
  EXPECT_EQ(RECNO(), 4u);
}

TEST_F(IndexTest, CommandErrors) {
  struct Case {
    const char* what;
    std::function<bool()> call;
    const char* subsystem;
    int gencode;
    int subcode;
  };
  const std::vector<Case> no_table = {
      {"create", [] { return DBCREATEINDEX("x", Value::string("w"), Block{}); }, "DBCMD", EG_NOTABLE, 2001},
      {"seek", [] { return DBSEEK(Value::string("A")); }, "DBCMD", EG_NOTABLE, 2001},
  };
  for (const auto& c : no_table) {
    errors.clear();
    EXPECT_FALSE(c.call()) << c.what;
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].subsystem, c.subsystem);
    EXPECT_EQ(errors[0].subcode, c.subcode);
    EXPECT_EQ(errors[0].gencode, c.gencode);
  }
  EXPECT_FALSE(FOUND());
  word_table({"A", "B"});
  DBGOTO(2);
  const std::vector<Case> with_table = {
      {"not indexed", [] { return DBSEEK(Value::string("A")); }, "DBFNTX", EG_NOORDER, 1201},
      {"no names", [] { return DBCREATEINDEX("", Value::string("w"), Block{}); }, "DBCMD", EG_ARG, 1006},
      {"no key text", [] { return DBCREATEINDEX("x", Value::absent(), Block{}); }, "DBCMD", EG_ARG, 1006},
      {"key type", [] { return DBCREATEINDEX("x", Value::string("w"), [] { return Value::array(); }); }, "DBFNTX", EG_DATATYPE, 1026},
      {"key width", [] { return DBCREATEINDEX("x", Value::string("w"), [] { return Value::string(""); }); }, "DBFNTX", EG_DATAWIDTH, 1026},
  };
  for (const auto& c : with_table) {
    errors.clear();
    EXPECT_FALSE(c.call()) << c.what;
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].subsystem, c.subsystem) << c.what;
    EXPECT_EQ(errors[0].subcode, c.subcode) << c.what;
    EXPECT_EQ(errors[0].gencode, c.gencode) << c.what;
    EXPECT_EQ(RECNO(), 2u) << c.what;   // pointer unchanged
  }
  EXPECT_FALSE(zbtest::file_exists("x.ntx"));
  ASSERT_TRUE(index_on_w());
  errors.clear();
  EXPECT_FALSE(DBSEEK(Value::absent()));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subcode, 1001);
}

TEST_F(IndexTest, CreateErrorIsRetriedOnRequest) {
  word_table({"A"});
  ASSERT_EQ(mkdir("busy.ntx", 0755), 0);
  answers = {ErrorAnswer::Retry, ErrorAnswer::Default};
  EXPECT_FALSE(DBCREATEINDEX("busy", Value::string("w"), field_block("W")));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].subcode, 1006);
  EXPECT_EQ(errors[0].gencode, EG_CREATE);
  EXPECT_EQ(errors[0].filename, "busy.ntx");
  EXPECT_TRUE(errors[0].can_retry);
  EXPECT_NE(errors[0].oscode, 0);
  EXPECT_EQ(current_area().controlling, nullptr);
}

TEST_F(IndexTest, CreateReplacesAnExistingFile) {
  zbtest::write_file("w.ntx", std::string(50000, 'x'));
  word_table({"B", "A"});
  ASSERT_TRUE(index_on_w());
  ASSERT_TRUE(index_on_w("W.NTX"));   // the same file again, open in this area
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{2, 1}));
  DBCLOSEAREA();
  IndexFile f("w.ntx");
  EXPECT_TRUE(f.problems.empty());
  EXPECT_EQ(f.bytes.size(), 2048u);
  EXPECT_EQ(f.version, 1u);
}

TEST_F(IndexTest, AppendsGoAfterEqualKeysAndReachTheFile) {
  make_table("l", {field("NR", 'N', 10)});
  ASSERT_TRUE(DBCREATEINDEX("lotisk", Value::string("nr"), field_block("NR")));
  std::vector<int> vals;
  std::mt19937 rng(3);
  for (int i = 0; i < 600; ++i) {
    vals.push_back(static_cast<int>(rng() % 40));
    append("NR", Value::integer(vals.back()));
  }
  std::vector<uint32_t> want(vals.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint32_t>(i + 1);
  std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return vals[a - 1] < vals[b - 1]; });
  EXPECT_EQ(order_walk(), want);
  DBCLOSEAREA();
  IndexFile f("lotisk.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(ntxtest::recnos(f.entries), want);
  EXPECT_GT(f.version, 1u);
  // Reopened without its index, appends leave the file as it is.
  const std::string before = zbtest::read_file("lotisk.ntx");
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "l"));
  append("NR", Value::integer(1));
  DBCLOSEAREA();
  EXPECT_EQ(zbtest::read_file("lotisk.ntx"), before);
}

TEST_F(IndexTest, DeletionFlagAndOtherFieldsLeaveTheIndexAlone) {
  make_table("r", {field("LINE", 'C', 20), field("NR", 'C', 10)});
  for (int i = 1; i <= 30; ++i) {
    append("NR", Value::string(STR(i, 10)));
    FIELDPUT("LINE", Value::string("x"));
  }
  ASSERT_TRUE(DBCREATEINDEX("nr", Value::string("nr"), field_block("NR")));
  DBCLOSEAREA();
  const std::string built = zbtest::read_file("nr.ntx");
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "r"));
  ASSERT_TRUE(DBCREATEINDEX("nr", Value::string("nr"), field_block("NR")));
  DBEVAL([] {
    FIELDPUT("LINE", Value::string("changed"));
    if (RECNO() % 2) DBDELETE();
    return Value();
  });
  EXPECT_EQ(order_walk().size(), 30u);
  DBCLOSEAREA();
  EXPECT_EQ(zbtest::read_file("nr.ntx"), built);
}

TEST_F(IndexTest, PackRebuildsFromTheRemainingRecords) {
  make_table("r", {field("NR", 'C', 10)});
  for (int i = 1; i <= 500; ++i) append("NR", Value::string(STR(1000 - i, 10)));
  ASSERT_TRUE(DBCREATEINDEX("nr", Value::string("nr"), field_block("NR")));
  DBEVAL([] {
    if (RECNO() % 3 != 0) DBDELETE();
    return Value();
  });
  __DBPACK();
  EXPECT_EQ(LASTREC(), 166u);
  EXPECT_EQ(RECNO(), 166u);   // the smallest key
  DBCLOSEAREA();
  IndexFile f("nr.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.free_head, 0u);
  ASSERT_EQ(f.entries.size(), 166u);
  EXPECT_EQ(f.entries.front().recno, 166u);
  EXPECT_EQ(f.entries.back().recno, 1u);
  // Everything deleted: an empty index of two blocks.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "r"));
  ASSERT_TRUE(DBCREATEINDEX("nr", Value::string("nr"), field_block("NR")));
  DBEVAL([] {
    DBDELETE();
    return Value();
  });
  __DBPACK();
  EXPECT_TRUE(DBEOF());
  DBCLOSEAREA();
  EXPECT_EQ(zbtest::read_file("nr.ntx").size(), 2048u);
}

TEST_F(IndexTest, MissingEntryOfAChangedKeyIsCorruptionButTheNewKeyGoesIn) {
  word_table({"A", "B", "C"});
  ASSERT_TRUE(index_on_w());
  auto* o = dynamic_cast<NtxOrder*>(current_area().controlling);
  ASSERT_TRUE(o);
  ASSERT_TRUE(o->tree().remove(pad("B", 100), 2));
  DBGOTO(2);
  FIELDPUT("W", Value::string("Z"));
  DBSKIP(0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subcode, 1012);
  EXPECT_EQ(errors[0].gencode, EG_CORRUPTION);
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{1, 3, 2}));
}

TEST_F(IndexTest, RandomAppendsChangesAndPacksMatchAModel) {
  // Key length 20: max keys 32, so a few hundred rows give a tree of three
  // levels and changes exercise balancing, merging and the free list.
  make_table("mt", {field("K", 'C', 20), field("X", 'C', 1)});
  ASSERT_TRUE(DBCREATEINDEX("m", Value::string("k"), field_block("K")));
  std::mt19937 rng(99);
  std::vector<std::string> keys;   // by record number - 1
  std::vector<bool> deleted;
  // Changed keys go after their equals, so the model keeps an insertion
  // sequence number per record.
  std::vector<uint64_t> seq;
  uint64_t clock = 0;
  auto model_live_order = [&] {
    std::vector<uint32_t> r(keys.size());
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint32_t>(i + 1);
    std::sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) {
      if (keys[a - 1] != keys[b - 1]) return keys[a - 1] < keys[b - 1];
      return seq[a - 1] < seq[b - 1];
    });
    return r;
  };
  for (int step = 0; step < 300; ++step) {
    const unsigned op = rng() % 100;
    if (op < 55 || keys.empty()) {
      const int burst = 1 + static_cast<int>(rng() % 8);
      for (int b = 0; b < burst; ++b) {
        std::string k = pad("K" + std::to_string(rng() % 60), 20);
        append("K", Value::string(k));
        keys.push_back(k);
        deleted.push_back(false);
        seq.push_back(++clock);
      }
    } else if (op < 90) {
      const int burst = 1 + static_cast<int>(rng() % 10);
      for (int b = 0; b < burst; ++b) {
        const uint32_t r = 1 + static_cast<uint32_t>(rng() % keys.size());
        std::string k = pad("K" + std::to_string(rng() % 60), 20);
        DBGOTO(r);
        FIELDPUT("K", Value::string(k));
        if (rng() % 4 == 0) {
          DBDELETE();
          deleted[r - 1] = true;
        }
        DBSKIP(0);
        if (keys[r - 1] != k) seq[r - 1] = ++clock;
        keys[r - 1] = k;
      }
    } else {
      __DBPACK();
      std::vector<std::string> k2;
      for (size_t i = 0; i < keys.size(); ++i) {
        if (!deleted[i]) k2.push_back(keys[i]);
      }
      keys = k2;
      deleted.assign(keys.size(), false);
      seq.assign(keys.size(), 0);
      for (size_t i = 0; i < seq.size(); ++i) seq[i] = i;   // rebuilt: record order
    }
    ASSERT_EQ(order_walk(), model_live_order()) << "step " << step;
    current_area().controlling->flush();
    IndexFile f("m.ntx");
    ASSERT_TRUE(f.problems.empty()) << "step " << step << ": " << f.problems[0];
    ASSERT_EQ(ntxtest::recnos(f.entries), model_live_order()) << "step " << step;
  }
  EXPECT_TRUE(errors.empty());
  DBCLOSEAREA();
  IndexFile f("m.ntx");
  EXPECT_TRUE(f.problems.empty());
}

// A build that spills its runs to the sort's scratch file, with every
// create and every write failing in turn: each failure, the scratch file's
// included (it is written on the sort's own thread), reaches the handler
// at the command, and the table stays as it was.
TEST_F(IndexTest, FaultsOfASpillingBuildReachTheCommand) {
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back(ntxtest::numbered("W", (i * 7919) % 1000));
  word_table(words);
  ntx_set_sort_budget(64 * 1024);
  zb::os::reset_op_counts();
  ASSERT_TRUE(index_on_w("clean"));
  ASSERT_TRUE(errors.empty());
  const uint64_t creates = zb::os::op_count(zb::os::Op::Create);
  const uint64_t writes = zb::os::op_count(zb::os::Op::Write);
  ASSERT_GE(creates, 2u);   // the index file and the scratch file
  bool scratch_failed = false;
  for (const zb::os::Op op : {zb::os::Op::Create, zb::os::Op::Write}) {
    const uint64_t points = op == zb::os::Op::Create ? creates : writes;
    for (uint64_t nth = 1; nth <= points; ++nth) {
      SCOPED_TRACE((op == zb::os::Op::Create ? "create " : "write ") + std::to_string(nth));
      errors.clear();
      zb::os::Fault f;
      f.op = op;
      f.nth = nth;
      f.errnum = ENOSPC;
      zb::os::set_fault(f);
      index_on_w("faulty");
      zb::os::clear_fault();
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.front().subsystem, "DBFNTX");
      if (errors.front().filename.find("faulty") == std::string::npos) scratch_failed = true;
      DBCLOSEAREA();
      std::remove("faulty.ntx");
      ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "w"));
      ASSERT_EQ(LASTREC(), words.size());
    }
  }
  ntx_set_sort_budget(0);
  EXPECT_TRUE(scratch_failed);
}

TEST_F(IndexTest, LargeBuildSpillsAndMatchesTheTable) {
  ntx_set_sort_budget(256 * 1024);
  std::vector<std::string> words;
  std::mt19937 rng(5);
  for (int i = 0; i < 12000; ++i) words.push_back(ntxtest::numbered("W", static_cast<long>(rng() % 300)));
  word_table(words);
  ASSERT_TRUE(index_on_w());
  ntx_set_sort_budget(0);
  expect_file_matches_table("w.ntx", field_block("W"), 100);
  const std::vector<uint32_t> walk = order_walk();
  for (size_t i = 1; i < walk.size(); ++i) {
    if (words[walk[i] - 1] == words[walk[i - 1] - 1]) {
      ASSERT_LT(walk[i - 1], walk[i]);
    }
  }
  DBCLOSEAREA();
  // Only the table and the index are left in the directory.
  EXPECT_TRUE(zbtest::file_exists("w.dbf"));
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    if (n != "w.dbf" && n != "w.ntx") ++others;
  }
  EXPECT_EQ(others, 0);
}

TEST_F(IndexTest, UniqueIndexAndTagName) {
  word_table({"B", "A", "B", "A", "C"});
  ASSERT_TRUE(ORDCREATE("", "mytag", Value::string("w"), field_block("W"), Value::logical(true)));
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{2, 1, 5}));
  append("W", Value::string("A"));   // an equal key is not added
  append("W", Value::string("D"));
  EXPECT_EQ(order_walk(), (std::vector<uint32_t>{2, 1, 5, 7}));
  DBCLOSEAREA();
  IndexFile f("mytag.ntx");
  EXPECT_EQ(f.unique, 1);
  EXPECT_EQ(std::string(f.bytes.data() + 538, 6), std::string("MYTAG\0", 6));
  EXPECT_TRUE(errors.empty());
}

// The 4 GiB file limit, lowered: a build that cannot fit is refused before
// the table is read, one that meets it on a write stops there, and an
// append whose insert could pass it is refused before the tree changes.
// Each time the error names the limit and no index file is left damaged.
TEST_F(IndexTest, FileLimitIsNamedAndNeverDamagesTheIndex) {
  struct Case {
    const char* what;
    int records;
    uint64_t limit;
  };
  // 100-byte keys: 8 to a page, so 400 records take about 57 pages.
  const Case cases[] = {
      {"refused before reading", 4000, 16 * 1024},
      {"stopped at the write", 400, 40 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words;
    for (int i = 0; i < c.records; ++i) words.push_back(ntxtest::numbered("W", i));
    word_table(words);
    errors.clear();
    ntx_set_file_limit(c.limit);
    EXPECT_FALSE(index_on_w());
    ntx_set_file_limit(0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].subcode, 1015);
    EXPECT_NE(errors[0].description.find("Index file size limit (" + std::to_string(c.limit) +
                                         " bytes) reached"),
              std::string::npos)
        << errors[0].description;
    EXPECT_FALSE(zbtest::file_exists("w.ntx"));
    DBCLOSEAREA();
  }

  // Appends: the file grows page by page until the next insert could pass.
  word_table({});
  ASSERT_TRUE(index_on_w());
  errors.clear();
  ntx_set_file_limit(12 * 1024);
  int appended = 0;
  while (errors.empty() && appended < 1000) {
    append("W", Value::string(ntxtest::numbered("W", appended++)));
  }
  ntx_set_file_limit(0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subcode, 1015);
  EXPECT_GT(appended, 20);
  DBCLOSEAREA();
  IndexFile f("w.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  EXPECT_EQ(f.entries.size(), static_cast<size_t>(appended - 1));
  EXPECT_LE(zbtest::read_file("w.ntx").size(), 12u * 1024);
}

// Changed pages reach the file at close, not at every append, and the
// file then is what writing through after every append gave: the same
// pages and the same version counter.
TEST_F(IndexTest, AppendedKeysAreWrittenAtCloseWithTheSameVersion) {
  make_table("l", {field("NR", 'N', 10)});
  ASSERT_TRUE(DBCREATEINDEX("lotisk", Value::string("nr"), field_block("NR")));
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) append("NR", Value::integer(static_cast<int>(rng() % 500)));
  const std::string open_bytes = zbtest::read_file("lotisk.ntx");
  DBCLOSEAREA();
  const std::string closed = zbtest::read_file("lotisk.ntx");
  EXPECT_LT(open_bytes.size(), closed.size());   // pages waited for the close
  IndexFile f("lotisk.ntx");
  ASSERT_TRUE(f.problems.empty()) << f.problems[0];
  // The same appends with a flush after each write through as they go.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "l"));
  DBEVAL([] {
    DBDELETE();
    return Value();
  });
  __DBPACK();
  ASSERT_TRUE(DBCREATEINDEX("twin", Value::string("nr"), field_block("NR")));
  rng.seed(11);
  for (int i = 0; i < 2000; ++i) {
    append("NR", Value::integer(static_cast<int>(rng() % 500)));
    DBSKIP(0);   // write back: the key goes in
    current_area().controlling->flush();
  }
  DBCLOSEAREA();
  const std::string twin = zbtest::read_file("twin.ntx");
  ASSERT_EQ(twin.size(), closed.size());
  // Past the key expression and tag, the files agree byte for byte; the
  // version counter is bytes 2 and 3.
  EXPECT_EQ(twin.substr(1024), closed.substr(1024));
  EXPECT_EQ(twin.substr(0, 12), closed.substr(0, 12));
}

// Keys gathered beforehand give the file a build from the table gives, and
// the visitor sees the entries in key order, equal keys by record number;
// keys that do not fit the table (count or width) are passed over and the
// table is read.  A small sort budget makes the gathered keys spill.
TEST_F(IndexTest, GatheredKeysBuildTheSameFileAndVisitInKeyOrder) {
  std::vector<std::string> words;
  std::mt19937 rng(17);
  for (int i = 0; i < 3000; ++i) words.push_back(ntxtest::numbered("W", static_cast<long>(rng() % 200)));
  word_table(words);
  ASSERT_TRUE(index_on_w("plain"));
  DBCLOSEAREA();
  const std::string plain = zbtest::read_file("plain.ntx");

  struct Case {
    const char* what;
    size_t gathered;   // keys added
    int width;
  };
  const Case cases[] = {{"all keys", words.size(), 100},
                        {"one key short", words.size() - 1, 100},
                        {"other width", words.size(), 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ntx_set_sort_budget(64 * 1024);
    GatheredKeys keys(c.width);
    for (size_t i = 0; i < c.gathered; ++i) ASSERT_TRUE(keys.add(words[i]));
    ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "w"));
    std::vector<std::pair<std::string, uint32_t>> seen;
    IndexBuildAids aids;
    aids.visit = [&](std::string_view k, uint32_t r) { seen.emplace_back(std::string(k), r); };
    aids.keys = &keys;
    ASSERT_TRUE(DBCREATEINDEX("given", Value::string("w"), field_block("W"), Value::absent(), aids));
    ntx_set_sort_budget(0);
    DBCLOSEAREA();
    EXPECT_EQ(zbtest::read_file("given.ntx").substr(1024), plain.substr(1024));
    ASSERT_EQ(seen.size(), words.size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.front().first, pad(ntxtest::numbered("W", 0), 100));
  }
}
