// The lean run against the full run: on the same input (and stop-word
// list) both must leave the same result files, byte for byte, and the
// lean run nothing else.  Every case runs with one and with four counting
// threads, with the default budget and with a budget small enough to
// spill.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/common/worker_threads.h"
#include "app/full/full_reset.h"
#include "app/full/phases.h"
#include "app/lean/chunk_queue.h"
#include "app/lean/lean_run.h"
#include "app/rules/run_files.h"
#include "app/rules/unicode_words.h"
#include "runtime/error.h"
#include "runtime/shutdown.h"
#include "support/mixed_lines.h"
#include "support/test_support.h"

namespace {

using zbtest::read_file;
using zbtest::write_file;

const char* const kResults[] = {"lotisk.dbf",  "lotisk.txt", "hashtag.dbf", "hashtag.txt",
                                "atsign.dbf",  "atsign.txt", "a_sand.dbf",  "a_sand.txt",
                                "word.dbf",    "word.txt",   "http.dbf",    "http.txt"};

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.insert(n);
  }
  if (d) closedir(d);
  return out;
}

std::string where_different(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

struct Corpus {
  Corpus(std::string n, std::string t, bool w = false, std::string s = "")
      : name(std::move(n)), tweets(std::move(t)), with_stops(w), stops(std::move(s)) {}
  std::string name;
  std::string tweets;
  bool with_stops;
  std::string stops;
};

class LeanVsFull : public ::testing::Test {
 protected:
  void SetUp() override {
    old_handler_ = zb::set_error_handler([](const zb::RtError& e) -> zb::ErrorAnswer {
      ADD_FAILURE() << "run-time error: " << zb::error_message(e);
      return zb::ErrorAnswer::Default;
    });
    full_ = dir_.path() + "/full";
    ::mkdir(full_.c_str(), 0755);
  }
  void TearDown() override { zb::set_error_handler(old_handler_); }

  // The full run in its own folder, once per corpus.
  void run_full(const Corpus& c) {
    ASSERT_EQ(::chdir(full_.c_str()), 0);
    for (const std::string& f : files_in(".")) std::remove(f.c_str());
    write_file("in.txt", c.tweets);
    if (c.with_stops) write_file("stopword.txt", c.stops);
    zb::full_reset();
    full_summary_ = zb::RunSummary();
    zb::PhasePlan plan;
    plan.rules = rules_;
    plan.tweet = tweet_;
    zb::run_phases("in.txt", plan, &full_summary_);
    zb::full_reset();
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }

  // The lean run into a fresh folder; the stop list lies in it as
  // stopword.txt (found there) or, named, beside the input.
  zb::RunSummary run_lean(const Corpus& c, unsigned threads, uint64_t memory_mb,
                          bool named_list) {
    const std::string out = dir_.path() + "/lean" + std::to_string(++runs_);
    ::mkdir(out.c_str(), 0755);
    write_file(dir_.path() + "/in.txt", c.tweets);
    zb::RunOptions o;
    o.input = dir_.path() + "/in.txt";
    o.output_dir = out;
    o.lean = true;
    o.threads = threads;
    o.memory_mb = memory_mb;
    o.rules = rules_;
    o.tweet = tweet_;
    if (c.with_stops) {
      const std::string list = named_list ? dir_.path() + "/stops.txt" : out + "/stopword.txt";
      write_file(list, c.stops);
      if (named_list) o.stopwords = list;
    }
    zb::RunSummary s;
    EXPECT_TRUE(zb::run_lean(o, &s));
    lean_ = out;
    // The summary tells the same counts.
    const zb::RunSummary& f = full_summary_;
    EXPECT_EQ(s.lines, f.lines);
    EXPECT_EQ(s.words, f.words);
    EXPECT_EQ(s.distinct_words, f.distinct_words);
    EXPECT_EQ(s.distinct_hashtags, f.distinct_hashtags);
    EXPECT_EQ(s.distinct_atsigns, f.distinct_atsigns);
    EXPECT_EQ(s.distinct_asands, f.distinct_asands);
    EXPECT_EQ(s.distinct_links, f.distinct_links);
    EXPECT_EQ(s.stopwords_used, f.stopwords_used);
    EXPECT_EQ(s.stopwords_removed, f.stopwords_removed);
    EXPECT_EQ(s.stopword_occurrences, f.stopword_occurrences);
    EXPECT_EQ(s.distinct_emoji, f.distinct_emoji);
    EXPECT_EQ(s.distinct_cashtags, f.distinct_cashtags);
    EXPECT_EQ(s.invalid_utf8_lines, f.invalid_utf8_lines);
    return s;
  }

  void expect_same_results(const std::string& what, bool list_in_folder) {
    std::vector<std::string> results = zb::result_file_names(rules_);
    // Under the UTF-8 rules each table has its code-page file.
    for (const std::string& f : zb::result_file_names(rules_)) {
      if (zb::utf8_rules(rules_) && f.size() > 4 && f.compare(f.size() - 4, 4, ".dbf") == 0)
        results.push_back(f.substr(0, f.size() - 4) + ".cpg");
    }
    std::set<std::string> want(results.begin(), results.end());
    if (list_in_folder) want.insert("stopword.txt");
    EXPECT_EQ(files_in(lean_), want) << what;
    for (const std::string& f : results) {
      const std::string a = read_file(full_ + "/" + f);
      const std::string b = read_file(lean_ + "/" + f);
      EXPECT_TRUE(a == b) << what << ": " << f << " differs, " << where_different(a, b);
    }
  }

  // Every way of running the lean run on the corpus.
  void check(const Corpus& c, uint64_t tiny_mb = 1) {
    run_full(c);
    int variant = 0;
    for (unsigned threads : {1u, 4u}) {
      for (uint64_t mb : {uint64_t(256), tiny_mb}) {
        const bool named = c.with_stops && (variant++ % 2 == 1);
        run_lean(c, threads, mb, named);
        expect_same_results(c.name + " threads " + std::to_string(threads) + " memory " +
                                std::to_string(mb),
                            c.with_stops && !named);
      }
    }
  }

  zbtest::ScratchDir dir_;
  std::string full_, lean_;
  zb::RunSummary full_summary_;
  zb::WordRules rules_ = zb::WordRules::Ascii;
  zb::TweetOptions tweet_;
  int runs_ = 0;
  zb::ErrorHandler old_handler_;
};

// The mixed lines, and one more of link-text cuts and a tab.
std::string mixed(const char* eol) {
  return zbtest::mixed_input(eol) + "\tx;y http://q/a;b http://q/c&#1 http://q/d&quot;e" + eol;
}

std::string long_line() {
  std::string line;
  for (int i = 0; i < 400; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "w%03d ", i);
    line += b;
  }
  return line;
}

std::string read_source(const std::string& rel) {
  return read_file(std::string(ZB_SOURCE_DIR) + "/" + rel);
}

TEST_F(LeanVsFull, SmallInputsOfTheEndToEndRuns) {
  std::string binary("nul\0byte x\x1amid\r\n", 16);
  for (int c = 128; c < 256; ++c) binary += char(c);
  binary += " high\r\n";
  std::string huge;
  while (huge.size() < (3u << 20)) huge += "lorem ipsum ";
  const std::string w10 = "abcdefghij";
  const std::string split = "alpha " + std::string(504, 'z') + "q\r\nbeta\r\ngamma\r\n";
  const std::vector<Corpus> cases = {
      {"typical", "see http://x/Ab #Tag, #tag\r\n"},
      {"mixed", mixed("\r\n")},
      {"mixed with stop words", mixed("\r\n"), true, "the\r\nDon't\r\nhello\r\n#tag\r\n"},
      {"empty stop list", mixed("\r\n"), true, ""},
      {"lf only", mixed("\n")},
      {"cr only", "one\rtwo\rthree\r"},
      {"mixed ends", "a b\nc\r\nd\re\r\nf"},
      {"crlf across a block", split},
      {"first link texts",
       "HTTP://A/B\r\nsee http://a/b\r\nzebra apple #x #x\r\nzebra apple #x\r\n# alone\r\n"},
      {"long words", std::string(150, 'w') + " " + std::string(120, 'A') + "HTTP http://" +
                         std::string(120, 'l') + "\r\n"},
      {"long line", long_line() + "\r\nnext\r\n"},
      {"blank lines", "a\r\n\r\nb\r\n   \r\n" + std::string(100, ' ') + "c\r\n" +
                          std::string(79, ' ') + "d\r\n      e\r\n"},
      {"empty", ""},
      {"empty with stop words", "", true, "the\r\n\r\n"},
      {"long stop word", w10 + w10 + w10 + w10 + " " + w10 + w10 + w10 + w10 + w10 + " keep\r\n",
       true, w10 + w10 + w10 + w10 + w10 + "\r\n"},
      {"binary", binary},
      {"end marker", "a b\r\nc\x1a"},
      {"end marker and blanks", "a b\r\nc\r\n\x1a   "},
      {"one endless line", huge},
      {"sample", read_source("examples/tweets.txt"), true, read_source("examples/stopword.txt")},
      {"sample without stop words", read_source("examples/tweets.txt")},
      {"fault fixture", read_source("tests/fault/fixture/input.txt"), true,
       read_source("tests/fault/fixture/stopword.txt")},
  };
  for (const Corpus& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// The Unicode rules: words of every script, emoji as a category of their
// own, bytes that are not UTF-8.
TEST_F(LeanVsFull, UnicodeRules) {
  if (!zb::unicode_available()) GTEST_SKIP() << "this build has no ICU";
  rules_ = zb::WordRules::Unicode;
  const std::string tweets = read_source("tests/e2e/unicode_tweets.txt");
  check({"unicode sample", tweets});
  check({"unicode with stop words", tweets + "bad \xff\xfe bytes caf\xc3\xa9\r\n", true,
         "caf\xc3\xa9\r\nthe\r\n\xf0\x9f\x98\x80\r\n"});
}

// The tweet rules: entities, cashtags as a category of their own, the
// letter case, numbers dropped with and without a list.  (The lean run
// reads whole posts, the full run its line field: the posts here fit.)
TEST_F(LeanVsFull, TweetRules) {
  if (!zb::unicode_available()) GTEST_SKIP() << "this build has no ICU";
  rules_ = zb::WordRules::Tweet;
  const std::string tweets = read_source("tests/e2e/unicode_tweets.txt") +
                             "RT @Bob: $AAPL up 3.5% &amp; 2024 #Tag https://t.co/AbC http://x.org/A\r\n"
                             "$aapl, $tsla www.Example.com/P 1,000 ١٢٣ rain,rain #tag\r\n";
  const std::string stops = "the\r\nrain\r\n\xf0\x9f\x98\x80\r\n";
  check({"tweet sample", tweets});
  check({"tweet sample with stop words", tweets, true, stops});
  tweet_.drop_numbers = true;
  check({"numbers dropped", tweets});
  check({"numbers and stop words dropped", tweets, true, stops});
  tweet_ = {};
  tweet_.letter_case = zb::LetterCase::Lower;
  tweet_.keep_rt_word = true;
  check({"lower case", tweets, true, stops});
}

// Generated tweets with a vocabulary large enough for a 1 MB budget to
// spill, link words whose link texts differ from line to line, numbers
// and stop words.
std::string generated(size_t lines, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < lines; ++i) {
    const int n = 3 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      const unsigned r = rng() % 100;
      const unsigned v = rng() % (r < 50 ? 300 : 60000);
      if (r < 8) s += "#tag" + std::to_string(v % 500);
      else if (r < 12) s += "@user" + std::to_string(v);
      else if (r < 14) s += "&amp;";
      else if (r < 18) s += "http://t.co/" + std::to_string(v % 2000) + (rng() % 2 ? "/" : ",x");
      else if (r < 21) s += std::to_string(v % 50);
      else if (r < 24) s += "the";
      else s += "w" + std::to_string(v);
      s += ' ';
    }
    s += (i % 7 == 0) ? "\n" : "\r\n";
  }
  return s;
}

TEST_F(LeanVsFull, GeneratedCorpusSpillsAndMergesTheSame) {
  Corpus c{"generated", generated(40000, 7), true, "the\r\nw1\r\nw22\r\n"};
  run_full(c);
  for (unsigned threads : {1u, 3u}) {
    const zb::RunSummary s = run_lean(c, threads, 1, true);
    EXPECT_GT(s.spill_runs, 40u) << "the budget should have forced many runs";
    expect_same_results("spilled, threads " + std::to_string(threads), false);
  }
  c.with_stops = false;
  run_full(c);
  const zb::RunSummary s = run_lean(c, 4, 256, false);
  EXPECT_EQ(s.spill_runs, 0u);
  EXPECT_EQ(s.lines, 40000u);
  expect_same_results("in memory", false);
}

// The same link words first occur in different chunks with different link
// texts: the first line in the input decides, whichever thread counts it.
TEST_F(LeanVsFull, FirstLinkTextIsTheEarliestLinesAcrossChunks) {
  std::string s;
  const std::string filler = generated(1, 1);
  for (int chunk = 0; chunk < 24; ++chunk) {
    // About 70 KB per part, more than one chunk each.
    for (int i = 0; i < 700; ++i) s += "plain filler words here and there " + filler;
    // HTTPXY<k> is first met in part k, with a text that names the part;
    // every later part repeats it with another text.
    s += "first http://x/y" + std::to_string(chunk) + " from part" + std::to_string(chunk) +
         " http:/x/y" + std::to_string(chunk) + ",tail\r\n";
    for (int k = 0; k < chunk; ++k)
      s += "again http:/x/y" + std::to_string(k) + "; later http:x/y" + std::to_string(k) + "\r\n";
  }
  check({"links across chunks", s});
}

// The rows the extra outputs are fed: the results' order, the link text
// of link words only, and on how many lines each word stands.
class Recorder : public zb::ResultWriter {
 public:
  void row(const zb::ResultRow& r) override {
    rows.push_back(std::to_string(r.count) + " " + std::string(r.word) + " " +
                   std::string(zb::category_name(r.category)) + " [" + std::string(r.link) +
                   "] " + std::to_string(r.tweets));
  }
  bool finish(const zb::RunSummary& s, std::string*) override {
    finished_lines = s.lines;
    return true;
  }
  std::vector<std::string> rows;
  uint64_t finished_lines = 0;
};

TEST_F(LeanVsFull, ExtraOutputsGetTheRowsInOrder) {
  write_file(dir_.path() + "/in.txt",
             "a a b http://x/y\r\n#t a\r\nHTTP://X/Y b\r\n   \r\nzz http://x/y, more\r\n");
  zb::RunOptions o;
  o.input = dir_.path() + "/in.txt";
  o.output_dir = dir_.path();
  o.threads = 2;
  Recorder rec;
  zb::RunSummary s;
  ASSERT_TRUE(zb::run_lean(o, &s, [&rec](const zb::RunSummary& counted) {
    EXPECT_EQ(counted.words, 11u);
    return std::vector<zb::ResultWriter*>{&rec};
  }));
  const std::vector<std::string> want = {
      "3 A word [] 2",       "3 HTTPXY http [http://x/y] 3", "2 B word [] 2",
      "1 #T hashtag [] 1",   "1 MORE word [] 1",             "1 ZZ word [] 1"};
  EXPECT_EQ(rec.rows, want);
  EXPECT_EQ(rec.finished_lines, 5u);
}

// An extra output that cannot be written stops neither the results nor
// the other outputs: each is finished, and the first failure is told.
class FailingWriter : public zb::ResultWriter {
 public:
  void row(const zb::ResultRow&) override {}
  bool finish(const zb::RunSummary&, std::string* message) override {
    *message = "lotisk.csv: Is a directory";
    return false;
  }
};

TEST_F(LeanVsFull, AFailedExtraOutputLeavesTheOthersFinished) {
  write_file(dir_.path() + "/in.txt", "a b\r\nc a\r\n");
  zb::RunOptions o;
  o.input = dir_.path() + "/in.txt";
  o.output_dir = dir_.path();
  FailingWriter bad;
  Recorder rec;
  std::string failure;
  ASSERT_TRUE(zb::run_lean(o, nullptr,
                           [&](const zb::RunSummary&) {
                             return std::vector<zb::ResultWriter*>{&bad, &rec};
                           },
                           &failure));
  EXPECT_EQ(failure, "lotisk.csv: Is a directory");
  EXPECT_EQ(rec.finished_lines, 2u);
  EXPECT_EQ(read_file(dir_.path() + "/lotisk.txt").empty(), false);
}

// From the command line, with the extra outputs: the lean run writes the
// same lotisk.csv and report.html as the full run, and no work file.
TEST_F(LeanVsFull, CommandLineWithExtraOutputs) {
  write_file(dir_.path() + "/tweets.txt", read_source("examples/tweets.txt"));
  write_file(dir_.path() + "/stops.txt", read_source("examples/stopword.txt"));
  const std::string run = std::string(ZB_BINARY_DIR) + "/zembar -q --classic --csv --report -s " +
                          dir_.path() + "/stops.txt -o " + dir_.path();
  ASSERT_EQ(std::system((run + "/full " + dir_.path() + "/tweets.txt").c_str()), 0);
  ASSERT_EQ(std::system((run + "/lean --lean " + dir_.path() + "/tweets.txt").c_str()), 0);
  std::set<std::string> want(std::begin(kResults), std::end(kResults));
  want.insert({"lotisk.csv", "report.html"});
  EXPECT_EQ(files_in(dir_.path() + "/lean"), want);
  // The report's summary names the options of each run; the rest is the same.
  const auto without_options = [](std::string page) {
    const size_t row = page.find("<tr><th>Options</th>");
    if (row != std::string::npos) page.erase(row, page.find('\n', row) - row);
    return page;
  };
  for (const std::string& f : want) {
    const std::string full = read_file(dir_.path() + "/full/" + f);
    const std::string lean = read_file(dir_.path() + "/lean/" + f);
    if (f == "report.html") {
      EXPECT_NE(lean.find("<tr><th>Options</th><td>--output " + dir_.path() + "/lean"),
                std::string::npos);
      EXPECT_NE(lean.find(" --lean --memory 256 --threads 0 "), std::string::npos);
      EXPECT_EQ(without_options(full), without_options(lean));
    } else {
      EXPECT_EQ(full, lean) << f;
    }
  }
}

// A limit of the full run's work files: the error's next line points to
// the lean run, which has no such limit; other errors, and the lean run's
// own, get no such line.
TEST(LimitHint, PointsToTheLeanRunForFormatLimits) {
  const zb::RtError limit = zb::ErrorBuilder("DBFNTX", zb::fail::kFileLimit)
                                .file("word.ntx")
                                .description("Index file size limit (4 GiB) reached");
  const zb::RtError other =
      zb::ErrorBuilder("DBFNTX", zb::fail::kWrite).file("words.dbf").dos_code(28);
  EXPECT_NE(zb::limit_hint(limit, false).find("--lean"), std::string::npos);
  EXPECT_EQ(zb::limit_hint(limit, true), "");
  EXPECT_EQ(zb::limit_hint(other, false), "");
}

// SIGINT in the middle of a lean run from the command line: the run ends
// with the interrupt's status and leaves nothing in its folder, neither
// spill file nor any result, finished or not.
TEST_F(LeanVsFull, InterruptLeavesNothingBehind) {
  const std::string fifo = dir_.path() + "/tweets.fifo";
  const std::string out = dir_.path() + "/out";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(ZB_BINARY_DIR "/zembar", "zembar", "--lean", "--memory", "1", "--threads", "2",
            "-q", "-o", out.c_str(), fifo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Enough tweets for the budget to spill; the pipe stays open, so the run
  // is still reading when the signal comes.
  const int w = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  const std::string tweets = generated(30000, 3);
  for (size_t done = 0; done < tweets.size();) {
    const ssize_t n = ::write(w, tweets.data() + done, tweets.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(w);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(files_in(out), std::set<std::string>());
}

// The threads of a step: when the end of the program unwinds through the
// step they are stopped and joined (a thread left running would abort the
// process); a worker's failed allocation is handed to the thread that
// joins, once, as Memory low without Retry.
TEST(WorkerThreads, JoinedOnTheWayOutAndTheirFailureHandedToTheJoiner) {
  zb::ChunkQueue queue(2);
  std::atomic<int> counted{0};
  const int status = zb::run_program([&]() -> int {
    zb::WorkerThreads workers([&queue] { queue.abandon(); });
    for (int i = 0; i < 3; ++i) {
      workers.start([&] {
        zb::Chunk c;
        while (queue.pop(c)) ++counted;
      });
    }
    queue.push(zb::Chunk{});
    zb::terminate_program(7);
  });
  EXPECT_EQ(status, 7);
  EXPECT_LE(counted.load(), 1);
  std::atomic<int> stops{0};
  zb::WorkerThreads workers([&stops] { ++stops; });
  workers.start([] { throw std::bad_alloc(); });
  workers.start([] {});
  const zb::Status failed = workers.join();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(workers.join().ok());
  EXPECT_EQ(failed.error().gencode, zb::EG_MEM);
  EXPECT_EQ(failed.error().subcode, 1100);
  EXPECT_FALSE(failed.error().can_retry);
  // The failure stopped the others at once.
  EXPECT_EQ(stops.load(), 1);
}

// A thread the system has no room for (its stack cannot be mapped) is
// "Memory low" for the step, as a failed allocation is, and stops the
// others; no exception leaves start().
TEST(WorkerThreads, AThreadThatCannotStartIsMemoryLow) {
  pthread_attr_t normal, huge;
  ASSERT_EQ(::pthread_getattr_default_np(&normal), 0);
  ASSERT_EQ(::pthread_attr_init(&huge), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
  std::atomic<int> stops{0};
  zb::WorkerThreads workers([&stops] { ++stops; });
  ASSERT_EQ(::pthread_setattr_default_np(&huge), 0);
  workers.start([] {});
  ASSERT_EQ(::pthread_setattr_default_np(&normal), 0);
  ::pthread_attr_destroy(&huge);
  ::pthread_attr_destroy(&normal);
  EXPECT_TRUE(workers.failed());
  EXPECT_EQ(stops.load(), 1);
  const zb::Status s = workers.join();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().gencode, zb::EG_MEM);
  EXPECT_EQ(s.error().subcode, 1100);
}

}  // namespace
