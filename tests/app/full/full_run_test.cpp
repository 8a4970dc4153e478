// End-to-end runs of the program: each test writes an input into a fresh
// directory, answers the dialogue through a pipe, and checks the files the
// run leaves: texts byte for byte, tables field by field (with their
// headers and sizes), indexes walked page by page, and the tables read
// again by an independent reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/mixed_lines.h"
#include "support/test_support.h"

namespace {

using zbtest::file_exists;
using zbtest::read_file;
using zbtest::write_file;

const std::string kBinary = ZB_BINARY_DIR "/zembar";

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs zembar in the current directory with the answer typed at the
// prompt; its screen output and error stream go outside the directory.
int run_zembar(const std::string& answer, std::string* err = nullptr) {
  char log[] = "/tmp/zb_e2e_log.XXXXXX";
  int fd = mkstemp(log);
  if (fd >= 0) close(fd);
  std::string cmd = "printf '\\n%s\\n' " + shell_quote(answer) + " | timeout 300 " +
                    shell_quote(kBinary) + " >/dev/null 2>" + log;
  int rc = std::system(cmd.c_str());
  if (err) {
    FILE* f = std::fopen(log, "rb");
    if (f) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) err->append(buf, n);
      std::fclose(f);
    }
  }
  std::remove(log);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::set<std::string> dir_files() {
  std::set<std::string> out;
  DIR* d = opendir(".");
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.insert(n);
  }
  if (d) closedir(d);
  return out;
}

// ---- a small table-file reader ---------------------------------------------

struct Field {
  std::string name;
  char type;
  int len, dec;
};

struct Table {
  uint32_t count = 0;
  uint16_t header_len = 0, rec_len = 0;
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> rows;  // field bytes
  std::vector<bool> deleted;
  size_t file_size = 0;
};

uint32_t u32(const std::string& b, size_t o) {
  return uint8_t(b[o]) | uint8_t(b[o + 1]) << 8 | uint8_t(b[o + 2]) << 16 |
         uint32_t(uint8_t(b[o + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t o) { return uint8_t(b[o]) | uint8_t(b[o + 1]) << 8; }

Table read_table(const std::string& name) {
  Table t;
  std::string b = read_file(name);
  t.file_size = b.size();
  if (b.size() < 32) return t;
  t.count = u32(b, 4);
  t.header_len = u16(b, 8);
  t.rec_len = u16(b, 10);
  for (size_t o = 32; o + 32 <= t.header_len && b[o] != 0x0D; o += 32) {
    Field f;
    f.name = std::string(b.data() + o, strnlen(b.data() + o, 11));
    f.type = b[o + 11];
    f.len = uint8_t(b[o + 16]);
    f.dec = uint8_t(b[o + 17]);
    if (f.type == 'C') f.len += 256 * f.dec, f.dec = 0;
    t.fields.push_back(f);
  }
  for (uint32_t r = 0; r < t.count; ++r) {
    size_t o = t.header_len + size_t(r) * t.rec_len;
    if (o + t.rec_len > b.size()) break;
    t.deleted.push_back(b[o] == '*');
    std::vector<std::string> row;
    size_t p = o + 1;
    for (const Field& f : t.fields) {
      row.push_back(b.substr(p, f.len));
      p += f.len;
    }
    t.rows.push_back(row);
  }
  return t;
}

// Header, size and end marker of a closed table.
void expect_sound_table(const Table& t, uint16_t header_len, uint16_t rec_len,
                        const std::string& name) {
  EXPECT_EQ(t.header_len, header_len) << name;
  EXPECT_EQ(t.rec_len, rec_len) << name;
  EXPECT_EQ(t.file_size, size_t(t.header_len) + size_t(t.count) * t.rec_len + 1) << name;
  EXPECT_EQ(t.rows.size(), t.count) << name;
  for (bool d : t.deleted) EXPECT_FALSE(d) << name;
}

// ---- a small index-file reader -----------------------------------------------

struct Key {
  uint32_t recno;
  std::string key;
};

std::vector<Key> walk_ntx(const std::string& name) {
  std::vector<Key> out;
  std::string b = read_file(name);
  if (b.size() < 1024) return out;
  const uint32_t root = u32(b, 4);
  const uint16_t item = u16(b, 12);
  std::function<void(uint32_t, int)> walk = [&](uint32_t page, int depth) {
    if (page == 0 || page + 1024 > b.size() || depth > 40) return;
    const uint16_t n = u16(b, page);
    for (uint16_t i = 0; i <= n; ++i) {
      const size_t slot = page + u16(b, page + 2 + 2 * i);
      walk(u32(b, slot), depth + 1);
      if (i < n) out.push_back({u32(b, slot + 4), b.substr(slot + 8, item - 8)});
    }
  };
  walk(root, 0);
  return out;
}

// ---- expected output --------------------------------------------------------

std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}
std::string num10(long n) {
  std::string s = std::to_string(n);
  return std::string(10 - s.size(), ' ') + s;
}

// A row of the frequency table: the count, the word, the column it is
// filed under ('#', '@', '&', 'W' word, 'L' link word) and the link text.
struct Row {
  long count;
  std::string word;
  char cat;
  std::string http;
};

std::vector<std::string> lotisk_fields(const Row& r) {
  return {num10(r.count),
          pad(r.word, 100),
          pad(r.cat == 'W' ? r.word : "", 100),
          pad(r.cat == '@' ? r.word : "", 100),
          pad(r.cat == '#' ? r.word : "", 100),
          pad(r.cat == '&' ? r.word : "", 100),
          pad(r.http, 100)};
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string lotisk_txt(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) {
    auto f = lotisk_fields(r);
    out += std::to_string(r.count);
    for (size_t i = 1; i < f.size(); ++i) out += ",\"" + trim(f[i]) + "\"";
    out += "\r\n";
  }
  if (!rows.empty()) out += '\x1a';
  return out;
}

struct Category {
  const char* name;
  const char* column;
  int lotisk_field;
};
const Category kCategories[] = {{"hashtag", "HASHTAG", 4},
                                {"atsign", "ATSIGN", 3},
                                {"a_sand", "A_SAND", 5},
                                {"word", "WORD", 2},
                                {"http", "HTTP", 6}};

// The (column value, count) rows of a category, in lotisk order.
std::vector<std::pair<std::string, long>> category_rows(const std::vector<Row>& rows,
                                                       const Category& c) {
  std::vector<std::pair<std::string, long>> out;
  for (const Row& r : rows) {
    std::string v = trim(lotisk_fields(r)[c.lotisk_field]);
    if (!v.empty()) out.push_back({v, r.count});
  }
  return out;
}

std::string category_txt(const std::vector<std::pair<std::string, long>>& rows) {
  std::string out;
  for (const auto& [v, n] : rows) out += pad(v, 100) + num10(n) + "\r\n";
  if (!rows.empty()) out += '\x1a';
  return out;
}

// Runs an independent reader over the output tables and returns one line
// per row: "<table>|<field>=<value>|...".
std::string dbfread_dump(const std::vector<std::string>& tables) {
  std::string script =
      "import sys\n"
      "from dbfread import DBF\n"
      "for name in sys.argv[1:]:\n"
      "    t = DBF(name, encoding='latin-1', char_decode_errors='strict')\n"
      "    for rec in t:\n"
      "        parts = [name]\n"
      "        for k, v in rec.items():\n"
      "            parts.append('%s=%s' % (k, '' if v is None else v))\n"
      "        print('|'.join(parts))\n";
  char py[] = "/tmp/zb_e2e_py.XXXXXX";
  int fd = mkstemp(py);
  if (fd >= 0) {
    ssize_t w = write(fd, script.data(), script.size());
    (void)w;
    close(fd);
  }
  std::string cmd = std::string("/usr/bin/python3 ") + py;
  for (const auto& t : tables) cmd += " " + t;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(py);
  return out;
}

std::string expected_dump(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) {
    auto f = lotisk_fields(r);
    out += "lotisk.dbf|NR=" + std::to_string(r.count) + "|ALLWORDS=" + trim(f[1]) +
           "|WORD=" + trim(f[2]) + "|ATSIGN=" + trim(f[3]) + "|HASHTAG=" + trim(f[4]) +
           "|A_SAND=" + trim(f[5]) + "|HTTP=" + trim(f[6]) + "\n";
  }
  for (const Category& c : kCategories) {
    for (const auto& [v, n] : category_rows(rows, c))
      out += std::string(c.name) + ".dbf|" + c.column + "=" + v + "|NR=" + std::to_string(n) +
             "\n";
  }
  return out;
}

// Every output of the run agrees with the expected frequency rows.
void expect_results(const std::vector<Row>& rows) {
  EXPECT_EQ(read_file("lotisk.txt"), lotisk_txt(rows));

  Table lot = read_table("lotisk.dbf");
  expect_sound_table(lot, 258, 611, "lotisk.dbf");
  ASSERT_EQ(lot.fields.size(), 7u);
  const char* names[] = {"NR", "ALLWORDS", "WORD", "ATSIGN", "HASHTAG", "A_SAND", "HTTP"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(lot.fields[i].name, names[i]);
    EXPECT_EQ(lot.fields[i].type, i == 0 ? 'N' : 'C');
    EXPECT_EQ(lot.fields[i].len, i == 0 ? 10 : 100);
    EXPECT_EQ(lot.fields[i].dec, 0);
  }
  ASSERT_EQ(lot.rows.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(lot.rows[r], lotisk_fields(rows[r])) << "lotisk row " << r + 1;

  Table temp = read_table("temp.dbf");
  expect_sound_table(temp, 258, 611, "temp.dbf");
  ASSERT_EQ(temp.rows.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(temp.rows[r], lot.rows[r]);

  for (const Category& c : kCategories) {
    auto want = category_rows(rows, c);
    EXPECT_EQ(read_file(std::string(c.name) + ".txt"), category_txt(want)) << c.name;
    Table t = read_table(std::string(c.name) + ".dbf");
    expect_sound_table(t, 98, 111, c.name);
    ASSERT_EQ(t.fields.size(), 2u);
    EXPECT_EQ(t.fields[0].name, c.column);
    EXPECT_EQ(t.fields[1].name, "NR");
    EXPECT_EQ(t.fields[1].type, 'N');
    ASSERT_EQ(t.rows.size(), want.size()) << c.name;
    for (size_t r = 0; r < want.size(); ++r) {
      EXPECT_EQ(t.rows[r][0], pad(want[r].first, 100));
      EXPECT_EQ(t.rows[r][1], num10(want[r].second));
    }
  }

  // freq2.ntx indexes the sorted table: its key order is the record order.
  auto keys = walk_ntx("freq2.ntx");
  ASSERT_EQ(keys.size(), rows.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].recno, i + 1);

  std::vector<std::string> tables = {"lotisk.dbf"};
  for (const Category& c : kCategories) tables.push_back(std::string(c.name) + ".dbf");
  EXPECT_EQ(dbfread_dump(tables), expected_dump(rows));
}

std::set<std::string> expected_files(const std::string& input, bool stop) {
  std::set<std::string> s = {input,       "t.txt",      "words.dbf",  "nr.ntx",
                             "word.ntx",  "lotisk.ntx", "freq.ntx",   "freq2.ntx",
                             "temp.dbf",  "lotisk.dbf", "lotisk.txt"};
  for (const Category& c : kCategories) {
    s.insert(std::string(c.name) + ".dbf");
    s.insert(std::string(c.name) + ".txt");
  }
  if (stop) s.insert({"stopword.txt", "stopw.txt", "stopword.dbf"});
  return s;
}

class RunTest : public ::testing::Test {
 protected:
  zbtest::ScratchDir dir_;
};

// ---- the typical line --------------------------------------------------------

TEST_F(RunTest, TypicalLine) {
  const std::string in = "see http://x/Ab #Tag, #tag\r\n";
  write_file("tw.txt", in);
  ASSERT_EQ(run_zembar("tw"), 0);
  EXPECT_EQ(read_file("t.txt"), in);
  EXPECT_EQ(read_file("tw.txt"), in);
  expect_results({{2, "#TAG", '#', ""}, {1, "HTTPXAB", 'L', "http://x/Ab"}, {1, "SEE", 'W', ""}});

  // The word table: one row per word in input order, with the line number.
  Table w = read_table("words.dbf");
  expect_sound_table(w, 258, 611, "words.dbf");
  const char* words[] = {"SEE", "HTTPXAB", "#TAG", "#TAG"};
  ASSERT_EQ(w.rows.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.rows[i][0], "       1  ");
    EXPECT_EQ(w.rows[i][1], pad(words[i], 100));
    EXPECT_EQ(w.rows[i][2], pad(words[i], 100));
    EXPECT_EQ(w.rows[i][6], pad(i == 1 ? "http://x/Ab" : "", 100));
  }
  EXPECT_EQ(dir_files(), expected_files("tw.txt", false));
}

// ---- the cases of cleaning, counting, stop words and export --------------------

using zbtest::mixed_input;

const std::string kBcLink = "http://a/Bc1 + https://d/e";

std::vector<Row> mixed_rows(bool stop) {
  std::vector<Row> r = {
      {2, "#TAG", '#', ""},
      {2, "@BOB", '@', ""},
      {2, "A", 'W', ""},
      {2, "HTTPTCOX", 'L', "http://t.co/X"},
      {2, "THE", 'W', ""},
      {1, "##TAG", '#', ""},
      {1, "&AMP", '&', ""},
      {1, "0", 'W', ""},
      {1, "00X", 'W', ""},
      {1, "1ST", 'W', ""},
      {1, "2024", 'W', ""},
      {1, "39S", 'W', ""},
      {1, "AND", 'W', ""},
      {1, "B", 'W', ""},
      {1, "CAF", 'W', ""},
      {1, "DONT", 'W', ""},
      {1, "GO", 'W', ""},
      {1, "HELLO", 'W', ""},
      {1, "HTT", 'W', ""},
      {1, "HTTPAB", 'L', ""},
      {1, "HTTPABC1", 'L', kBcLink},
      {1, "HTTPSDEMORE", 'L', kBcLink},
      {1, "IT", 'W', ""},
      {1, "ONE", 'W', ""},
      {1, "SEE", 'W', ""},
      {1, "SO", 'W', ""},
      {1, "THEATRE", 'W', ""},
      {1, "THEM", 'W', ""},
      {1, "WORLD", 'W', ""},
      {1, "YES", 'W', ""},
  };
  if (stop) {
    const std::set<std::string> gone = {"THE", "DONT", "HELLO", "2024", "1ST", "39S"};
    r.erase(std::remove_if(r.begin(), r.end(), [&](const Row& x) { return gone.count(x.word); }),
            r.end());
  }
  return r;
}

TEST_F(RunTest, MixedLinesWithoutStopWords) {
  write_file("mixed.txt", mixed_input("\r\n"));
  ASSERT_EQ(run_zembar("mixed"), 0);
  expect_results(mixed_rows(false));
  EXPECT_EQ(dir_files(), expected_files("mixed.txt", false));

  // The word table keeps the line numbers, with the gap of the blank line,
  // and each link word the link text of its own line.
  Table w = read_table("words.dbf");
  ASSERT_GE(w.rows.size(), 8u);
  EXPECT_EQ(w.rows[0][0], "       1  ");
  EXPECT_EQ(w.rows[2][0], "       3  ");
  EXPECT_EQ(w.rows[2][1], pad("SEE", 100));
  EXPECT_EQ(w.rows[3][6], pad(kBcLink, 100));
  EXPECT_EQ(w.rows[4][6], pad("", 100));
  EXPECT_EQ(w.rows[6][1], pad("HTTPAB", 100));
  EXPECT_EQ(w.rows[6][6], pad("", 100));
  long total = 0;
  for (const Row& r : mixed_rows(false)) total += r.count;
  EXPECT_EQ(long(w.rows.size()), total);

  // word.ntx orders the word table by word, ties by record number.
  auto keys = walk_ntx("word.ntx");
  ASSERT_EQ(keys.size(), w.rows.size());
  for (size_t i = 1; i < keys.size(); ++i) {
    ASSERT_TRUE(keys[i - 1].key < keys[i].key ||
                (keys[i - 1].key == keys[i].key && keys[i - 1].recno < keys[i].recno));
  }
  for (const Key& k : keys) EXPECT_EQ(k.key, w.rows[k.recno - 1][1]);
}

TEST_F(RunTest, MixedLinesWithStopWords) {
  const std::string stop =
      "the\r\nThe\r\n#tag\r\nnew york\r\ndon't\r\n\r\n and\r\nhello\r\nxyzzy\r\n!!!\n";
  write_file("mixed.txt", mixed_input("\r\n"));
  write_file("stopword.txt", stop);
  ASSERT_EQ(run_zembar("mixed"), 0);
  // An empty stop word (the blank line, "!!!") deletes nothing: ##TAG,
  // the first word in index order, stays.
  expect_results(mixed_rows(true));
  EXPECT_EQ(read_file("stopword.txt"), stop);
  EXPECT_EQ(dir_files(), expected_files("mixed.txt", true));

  // nr.ntx holds the eleven lines that are not blank; lotisk.ntx was built
  // with every distinct word and is not open when the stop words go;
  // freq.ntx orders the packed table (ascending words) by falling count.
  EXPECT_EQ(walk_ntx("nr.ntx").size(), 11u);
  EXPECT_EQ(walk_ntx("lotisk.ntx").size(), mixed_rows(false).size());
  auto rows = mixed_rows(true);
  std::vector<std::string> by_word;
  for (const Row& r : rows) by_word.push_back(r.word);
  std::sort(by_word.begin(), by_word.end());
  auto freq = walk_ntx("freq.ntx");
  ASSERT_EQ(freq.size(), rows.size());
  for (size_t i = 0; i < freq.size(); ++i) {
    ASSERT_LE(freq[i].recno, by_word.size());
    EXPECT_EQ(by_word[freq[i].recno - 1], rows[i].word) << i;
  }

  Table s = read_table("stopword.dbf");
  expect_sound_table(s, 66, 41, "stopword.dbf");
  const char* cleaned[] = {"THE", "THE", "#TAG", "NEW YORK", "DONT", "", " AND", "HELLO",
                           "XYZZY", ""};
  ASSERT_EQ(s.rows.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.rows[i][0], pad(cleaned[i], 40)) << i;
}

TEST_F(RunTest, EmptyStopListStillDropsNumbers) {
  write_file("mixed.txt", mixed_input("\r\n"));
  write_file("stopword.txt", "");
  ASSERT_EQ(run_zembar("mixed"), 0);
  auto rows = mixed_rows(false);
  const std::set<std::string> gone = {"2024", "1ST", "39S"};
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](const Row& x) { return gone.count(x.word); }),
             rows.end());
  expect_results(rows);
  EXPECT_EQ(read_file("stopw.txt"), "");
}

TEST_F(RunTest, CountsCategoriesAndFirstLinkText) {
  write_file("cnt.txt",
             "HTTP://A/B\r\n"
             "see http://a/b\r\n"
             "zebra apple #x #x\r\nzebra apple #x #x\r\nzebra apple #x #x\r\n"
             "zebra apple #x\r\nzebra apple\r\n"
             "# alone\r\n");
  ASSERT_EQ(run_zembar("cnt"), 0);
  // HTTPAB first occurs in a line without a lower-case link, so it keeps a
  // blank link text and falls into no category file.
  expect_results({{7, "#X", '#', ""},
                  {5, "APPLE", 'W', ""},
                  {5, "ZEBRA", 'W', ""},
                  {2, "HTTPAB", 'L', ""},
                  {1, "#", '#', ""},
                  {1, "ALONE", 'W', ""},
                  {1, "SEE", 'W', ""}});
  EXPECT_EQ(read_file("http.txt"), "");
}

TEST_F(RunTest, LongWordsAndLinkTextsAreCutTo100) {
  const std::string link = "http://" + std::string(120, 'l');
  write_file("lw.txt", std::string(150, 'w') + " " + std::string(120, 'A') + "HTTP " + link +
                           "\r\n");
  ASSERT_EQ(run_zembar("lw"), 0);
  const std::string link100 = link.substr(0, 100);
  expect_results({{1, std::string(100, 'A'), 'W', ""},
                  {1, "HTTP" + std::string(96, 'L'), 'L', link100},
                  {1, std::string(100, 'W'), 'W', ""}});
  // A word that holds HTTP only past its 100th character still carries the
  // link text in the word table.
  Table w = read_table("words.dbf");
  ASSERT_EQ(w.rows.size(), 3u);
  EXPECT_EQ(w.rows[0][6], pad("", 100));
  EXPECT_EQ(w.rows[1][1], std::string(100, 'A'));
  EXPECT_EQ(w.rows[1][6], link100);
  EXPECT_EQ(w.rows[2][6], link100);
}

// ---- line ends ---------------------------------------------------------------

TEST_F(RunTest, OnlyLfAndCrLfEndALine) {
  // LF alone is taken as CR LF; CR alone ends no line, and cleaning
  // deletes it, joining its neighbours.
  const struct {
    const char* name;
    std::string input, work_file;
    std::vector<Row> rows;
  } cases[] = {
      {"lf", mixed_input("\n"), mixed_input("\r\n"), mixed_rows(false)},
      {"cr", "one\rtwo\rthree\r", "one\rtwo\rthree\r", {{1, "ONETWOTHREE", 'W', ""}}},
      {"mx",
       "a b\nc\r\nd\re\r\nf",
       "a b\r\nc\r\nd\re\r\nf",
       {{1, "A", 'W', ""}, {1, "B", 'W', ""}, {1, "C", 'W', ""}, {1, "DE", 'W', ""},
        {1, "F", 'W', ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zbtest::ScratchDir dir;
    write_file(std::string(c.name) + ".txt", c.input);
    ASSERT_EQ(run_zembar(c.name), 0);
    EXPECT_EQ(read_file("t.txt"), c.work_file);
    expect_results(c.rows);
  }
}

TEST_F(RunTest, CrLfSplitAcrossBlockBoundary) {
  // Byte 512 is the CR and byte 513 the LF of the first line's end.
  const std::string line1 = "alpha " + std::string(504, 'z') + "q";  // 511 bytes
  const std::string in = line1 + "\r\n" + "beta\r\ngamma\r\n";
  write_file("split.txt", in);
  ASSERT_EQ(run_zembar("split"), 0);
  EXPECT_EQ(read_file("t.txt"), line1 + "\r\r\n" + "beta\r\ngamma\r\n");
  expect_results({{1, "ALPHA", 'W', ""}, {1, "BETA", 'W', ""}, {1, "GAMMA", 'W', ""},
                  {1, std::string(100, 'Z'), 'W', ""}});
  Table w = read_table("words.dbf");
  ASSERT_EQ(w.rows.size(), 4u);
  EXPECT_EQ(w.rows[2][0], "       2  ");
}

// ---- long and blank lines ----------------------------------------------------

TEST_F(RunTest, LongLineKeepsItsFirst1360Characters) {
  std::string line;
  for (int i = 0; i < 400; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "w%03d ", i);
    line += b;
  }
  ASSERT_EQ(line.size(), 2000u);
  write_file("long.txt", line + "\r\nnext\r\n");
  ASSERT_EQ(run_zembar("long"), 0);
  std::vector<Row> rows;
  rows.push_back({1, "NEXT", 'W', ""});
  for (int i = 0; i < 272; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "W%03d", i);
    rows.push_back({1, b, 'W', ""});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.word < b.word; });
  expect_results(rows);
  Table w = read_table("words.dbf");
  ASSERT_EQ(w.rows.size(), 273u);
  EXPECT_EQ(w.rows[272][0], "       2  ");
}

TEST_F(RunTest, BlankLinesAndNumberingGaps) {
  const std::string in = "a\r\n\r\nb\r\n   \r\n" + std::string(100, ' ') + "c\r\n" +
                         std::string(79, ' ') + "d\r\n" + "      e\r\n";
  write_file("gaps.txt", in);
  ASSERT_EQ(run_zembar("gaps"), 0);
  // The line of 79 blanks and d is kept but begins with ten blanks, so it
  // gives no word; the line of 100 blanks and c is removed.
  expect_results({{1, "A", 'W', ""}, {1, "B", 'W', ""}, {1, "E", 'W', ""}});
  Table w = read_table("words.dbf");
  ASSERT_EQ(w.rows.size(), 3u);
  EXPECT_EQ(w.rows[0][0], "       1  ");
  EXPECT_EQ(w.rows[1][0], "       3  ");
  EXPECT_EQ(w.rows[2][0], "       7  ");
}

// ---- empty, missing and damaged input -----------------------------------------

void expect_empty_results() {
  expect_results({});
  EXPECT_EQ(read_file("t.txt"), "");
  EXPECT_EQ(read_table("words.dbf").count, 0u);
}

TEST_F(RunTest, EmptyInput) {
  write_file("empty.txt", "");
  ASSERT_EQ(run_zembar("empty"), 0);
  expect_empty_results();
  EXPECT_EQ(dir_files(), expected_files("empty.txt", false));
}

TEST_F(RunTest, LongStopWordIsCutTo40Characters) {
  const std::string w10 = "abcdefghij";
  const std::string up10 = "ABCDEFGHIJ";
  write_file("cut.txt", w10 + w10 + w10 + w10 + " " + w10 + w10 + w10 + w10 + w10 + " keep\r\n");
  write_file("stopword.txt", w10 + w10 + w10 + w10 + w10 + "\r\n");
  ASSERT_EQ(run_zembar("cut"), 0);
  // The list line keeps its first 40 characters: it removes the 40-letter
  // word and leaves the 50-letter one.
  expect_results({{1, up10 + up10 + up10 + up10 + up10, 'W', ""}, {1, "KEEP", 'W', ""}});
  Table s = read_table("stopword.dbf");
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0][0], up10 + up10 + up10 + up10);
}

TEST_F(RunTest, EmptyInputWithStopWords) {
  write_file("empty.txt", "");
  write_file("stopword.txt", "the\r\n\r\n");
  ASSERT_EQ(run_zembar("empty"), 0);
  expect_empty_results();
  EXPECT_EQ(dir_files(), expected_files("empty.txt", true));
}

TEST_F(RunTest, InputThatCannotBeReadIsRefusedBeforeAnythingIsTouched) {
  // A missing input, a directory of that name, and an earlier run's results
  // in the folder: the run stops with an open error naming the file and
  // leaves every file as it was.
  write_file("tw.txt", "one two two\r\n");
  ASSERT_EQ(run_zembar("tw"), 0);
  ASSERT_EQ(mkdir("adir.txt", 0755), 0);
  const auto before = dir_files();
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& f : before)
    if (f != "adir.txt") contents.emplace_back(f, read_file(f));
  const struct {
    const char* answer;
    const char* message;
  } cases[] = {
      {"nothere", "Error BASE/1001  Open error: nothere.txt (DOS Error 2)"},
      {"tw.txt", "Error BASE/1001  Open error: tw.txt.txt (DOS Error 2)"},
      {"adir", "Error BASE/1001  Open error: adir.txt (DOS Error 5)"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run_zembar(c.answer, &err), 1) << c.answer;
    EXPECT_EQ(err.find(std::string("\n") + c.message + "\nCalled from RUN_PHASES("), 0u) << err;
    EXPECT_EQ(dir_files(), before) << c.answer;
    for (const auto& [name, bytes] : contents) EXPECT_EQ(read_file(name), bytes) << name;
  }
  // A stop-word list that exists but cannot be read is refused the same
  // way; a directory of that name is no list.
  ASSERT_EQ(mkdir("stopword.txt", 0755), 0);
  EXPECT_EQ(run_zembar("tw"), 0);
  expect_results({{2, "TWO", 'W', ""}, {1, "ONE", 'W', ""}});
  ASSERT_EQ(rmdir("stopword.txt"), 0);
  ASSERT_EQ(symlink("gone.txt", "stopword.txt"), 0);  // dangling: no list either
  EXPECT_EQ(run_zembar("tw"), 0);
}

TEST_F(RunTest, BinaryInput) {
  std::string in;
  in.assign("nul\0byte x\x1amid\r\n", 16);
  for (int c = 128; c < 256; ++c) in += char(c);
  in += " high\r\n";
  write_file("bin.txt", in);
  ASSERT_EQ(run_zembar("bin"), 0);
  EXPECT_EQ(read_file("bin.txt"), in);
  expect_results({{1, "HIGH", 'W', ""}, {1, "NULBYTE", 'W', ""}, {1, "XMID", 'W', ""}});
}

TEST_F(RunTest, HugeSingleLine) {
  // Several megabytes without a line end: one record of its first 1360
  // characters.
  std::string in;
  in.reserve(4 << 20);
  while (in.size() < (4u << 20)) in += "lorem ipsum ";
  write_file("huge.txt", in);
  ASSERT_EQ(run_zembar("huge"), 0);
  // 1360 characters hold 113 full "lorem ipsum " groups and "lore".
  expect_results({{113, "IPSUM", 'W', ""}, {113, "LOREM", 'W', ""}, {1, "LORE", 'W', ""}});
}

TEST_F(RunTest, WorkFileThatCannotBeWrittenEndsWithAnError) {
  // A directory where the work file belongs: the import cannot open it, and
  // the error handler ends the run with its report and status 1.
  write_file("in.txt", "a b\r\n");
  ASSERT_EQ(mkdir("t.txt", 0755), 0);
  std::string err;
  EXPECT_EQ(run_zembar("in", &err), 1);
  EXPECT_NE(err.find("Open error: t.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("Called from"), std::string::npos) << err;
  EXPECT_EQ(read_file("in.txt"), "a b\r\n");
}

TEST_F(RunTest, InputThatIsOneOfTheRunsOwnFilesIsLeftAlone) {
  // Answering t names t.txt, the work file, as the input; lotisk names the
  // result text.  The run would destroy them, so it stops with an error
  // before touching anything.
  const std::pair<const char*, const char*> cases[] = {
      {"t", "t.txt"}, {"T", "T.txt"}, {"lotisk", "lotisk.txt"}, {"http", "http.txt"}};
  for (const auto& [answer, file] : cases) {
    zbtest::ScratchDir dir;
    write_file(file, "one two\r\n");
    std::string err;
    EXPECT_EQ(run_zembar(answer, &err), 1) << answer;
    EXPECT_NE(err.find("Input file would be overwritten"), std::string::npos) << err;
    EXPECT_EQ(read_file(file), "one two\r\n") << answer;
    EXPECT_EQ(dir_files(), std::set<std::string>{file}) << answer;
  }
  // A stop-word list is protected in the same way, also when it is a
  // symbolic link to one of the run's files.  Another name of the same
  // file (a hard link) is replaced by the run and keeps the list intact.
  write_file("in.txt", "a\r\n");
  write_file("words.dbf", "a\r\n");
  ASSERT_EQ(symlink("words.dbf", "stopword.txt"), 0);
  std::string err;
  EXPECT_EQ(run_zembar("in", &err), 1);
  EXPECT_NE(err.find("Input file would be overwritten: words.dbf"), std::string::npos) << err;
  EXPECT_EQ(read_file("words.dbf"), "a\r\n");
  ASSERT_EQ(unlink("stopword.txt"), 0);
  ASSERT_EQ(unlink("words.dbf"), 0);
  write_file("stopword.txt", "a\r\n");
  ASSERT_EQ(link("stopword.txt", "stopw.txt"), 0);
  EXPECT_EQ(run_zembar("in"), 0);
  EXPECT_EQ(read_file("stopword.txt"), "a\r\n");
}

TEST_F(RunTest, LinksAmongTheOutputsAreReplacedNotWrittenThrough) {
  // Outputs that are created over an existing name (not erased first) are
  // symbolic links to a file outside the folder and to the input, and a
  // hard link to the stop-word list: the run replaces the links and writes
  // nothing through them.
  zbtest::ScratchDir outer;
  write_file("outside.txt", "outside\r\n");
  ASSERT_EQ(mkdir("work", 0755), 0);
  ASSERT_EQ(chdir("work"), 0);
  write_file("tw.txt", "one two two\r\n");
  write_file("stopword.txt", "zzz\r\n");
  ASSERT_EQ(symlink("../outside.txt", "lotisk.txt"), 0);
  ASSERT_EQ(symlink("tw.txt", "freq.ntx"), 0);
  ASSERT_EQ(symlink("stopword.txt", "word.ntx"), 0);
  ASSERT_EQ(symlink("../outside.txt", "http.dbf"), 0);
  ASSERT_EQ(link("stopword.txt", "hashtag.dbf"), 0);
  ASSERT_EQ(link("tw.txt", "word.txt"), 0);
  ASSERT_EQ(run_zembar("tw"), 0);
  EXPECT_EQ(read_file("tw.txt"), "one two two\r\n");
  EXPECT_EQ(read_file("stopword.txt"), "zzz\r\n");
  EXPECT_EQ(read_file("../outside.txt"), "outside\r\n");
  expect_results({{2, "TWO", 'W', ""}, {1, "ONE", 'W', ""}});
  for (const char* name : {"lotisk.txt", "freq.ntx", "word.ntx", "http.dbf", "hashtag.dbf",
                           "word.txt", "tw.txt", "stopword.txt"}) {
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_nlink, 1u) << name;
  }
  ASSERT_EQ(chdir(".."), 0);
}

TEST_F(RunTest, ExistingOutputsAreReplaced) {
  write_file("tw.txt", "one two two\r\n");
  write_file("lotisk.dbf", "garbage");
  write_file("records.dbf", "garbage");
  write_file("temp1.dbf", "garbage");
  write_file("word.ndx", "x");
  write_file("lotisk.ndx", "x");
  write_file("hashtag.txt", "old");
  ASSERT_EQ(run_zembar("tw"), 0);
  expect_results({{2, "TWO", 'W', ""}, {1, "ONE", 'W', ""}});
  EXPECT_EQ(dir_files(), expected_files("tw.txt", false));
}

}  // namespace
