// The console over the in-memory terminal: the screen model's writing
// rules, the wait and the line prompt, the key buffer, the cancel keys and
// the error box; and the byte decoding of the real devices.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/console_internal.h"
#include "runtime/error_box.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/terminal_pipe.h"
#include "support/terminal_memory.h"
#include "support/test_support.h"

namespace zb {
namespace {

// Rows come back from row_text at full width, padded with blanks, so the tests strip them before
// comparing. This also hides blanks that were really written; where those matter, the whole row or
// the cursor column is checked.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- the screen model -------------------------------------------------------

struct CountingListener : ScreenListener {
  // on_scroll adds the amount it is given, so scrolled is a sum and not a number of calls.
  void on_bell() override { ++bells; }
  void on_clear() override { ++clears; }
  void on_scroll(int n) override { scrolled += n; }
  int bells = 0, clears = 0, scrolled = 0;
};

// The cursor leaves a full row with its last character, not with the next one. 80 characters from
// 2,0 put it on 3,0 at once, so the new line that follows starts from row 3 and "b" lands on row
// 4.
TEST(ScreenModel, FullRowMovesToNextRowAndLongerTextWraps) {
  Screen s(25, 80);
  s.set_pos(2, 0);
  s.write(std::string(80, 'a'));
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 0);
  EXPECT_EQ(s.at(2, 79).ch, 'a');
  // The next new line leaves row 3 empty.
  s.write("\r\nb");
  EXPECT_EQ(rtrim(s.row_text(3)), "");
  EXPECT_EQ(rtrim(s.row_text(4)), "b");

  s.set_pos(10, 0);
  // 83 characters: 80 fill row 10 and the other three go on to row 11, which leaves the cursor at
  // column 3.
  s.write(std::string(80, 'x') + "yyy");
  EXPECT_EQ(rtrim(s.row_text(11)), "yyy");
  EXPECT_EQ(s.row(), 11);
  EXPECT_EQ(s.col(), 3);
}

// A carriage return goes back to column 0 on the same row. A line feed goes down and back to
// column 0 even without a carriage return: from 2,4 it leads to 3,0.
TEST(ScreenModel, LineEndings) {
  Screen s(5, 10);
  s.set_pos(1, 4);
  s.write("\r");
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 0);
  s.set_pos(1, 4);
  s.write("\r\n");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 0);
  s.set_pos(2, 4);
  s.write("\n");
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 0);
}

TEST(ScreenModel, ScrollsAtTheBottom) {
  Screen s(3, 4);
  CountingListener l;
  s.set_listener(&l);
  // Three rows of two characters fit a 3-row screen without a scroll and leave the cursor at 2,2.
  // The next new line has no row below it, so the rows move up by one and "r0" is lost.
  s.write("r0\r\nr1\r\nr2");
  s.write("\r\nr3");
  EXPECT_EQ(l.scrolled, 1);
  EXPECT_EQ(rtrim(s.row_text(0)), "r1");
  EXPECT_EQ(rtrim(s.row_text(1)), "r2");
  EXPECT_EQ(rtrim(s.row_text(2)), "r3");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 2);
  // Filling the last row scrolls at once: the cursor is at column 0 of
  // the last row, on a blank row.
  s.write("xy");
  EXPECT_EQ(l.scrolled, 2);
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 0);
  EXPECT_EQ(rtrim(s.row_text(1)), "r3xy");
  EXPECT_EQ(rtrim(s.row_text(2)), "");
}

// Backspace erases as well as moving: after "abc" it blanks column 2 and stays there.
TEST(ScreenModel, Backspace) {
  Screen s(5, 10);
  s.write("abc\b");
  EXPECT_EQ(s.col(), 2);
  EXPECT_EQ(rtrim(s.row_text(0)), "ab");
  // At column 0: the last column of the row above, blanked.
  s.set_pos(0, 0);
  // Ten characters fill row 0 of this 10-column screen, which brings the cursor to 1,0, where a
  // backspace has to cross to the row above.
  s.write(std::string(10, 'z'));
  ASSERT_EQ(s.row(), 1);
  ASSERT_EQ(s.col(), 0);
  s.write("\b");
  EXPECT_EQ(s.row(), 0);
  EXPECT_EQ(s.col(), 9);
  EXPECT_EQ(s.row_text(0), std::string(9, 'z') + " ");
  // At 0,0 nothing happens.
  s.set_pos(0, 0);
  s.write("\b");
  EXPECT_EQ(s.row(), 0);
  EXPECT_EQ(s.col(), 0);
  EXPECT_EQ(s.at(0, 0).ch, 'z');
}

TEST(ScreenModel, BellWritesNothingAndCursorBeyondIsBroughtBack) {
  Screen s(5, 10);
  CountingListener l;
  s.set_listener(&l);
  s.write("a\ab");
  EXPECT_EQ(l.bells, 1);
  EXPECT_EQ(rtrim(s.row_text(0)), "ab");
  // set_pos accepts a place outside the screen, and the write pulls it back to the last cell, 4,9
  // here. Writing there fills the last row and so scrolls, which is why the "q" is looked for at
  // 3,9.
  s.set_pos(100, 100);
  s.write("q");
  // Written in the last cell, which then moved up with the scroll.
  EXPECT_EQ(s.at(3, 9).ch, 'q');
  EXPECT_EQ(l.scrolled, 1);
}

// ---- console operations over the in-memory terminal -------------------------

class ConsoleTest : public ::testing::Test {
 protected:
  // Each test gets its own 25 x 80 console. term_ is the way to its two ends: term_.keys supplies
  // the input and term_.out records the output.
  void SetUp() override { term_ = open_memory_console(25, 80); }
  void TearDown() override { console_close(); }
  const Screen& screen() { return *console_screen(); }
  std::string row(int r) { return rtrim(screen().row_text(r)); }
  MemoryConsole term_{};
};

TEST_F(ConsoleTest, QoutQqoutScrollSetpos) {
  // QOUT writes the new line before its text, so from row 0 the text appears on row 1 and the
  // cursor stays behind it. An empty QOUT is therefore just a new line, and QQOUT without
  // arguments adds nothing to the output.
  QOUT("hello");
  EXPECT_EQ(row(1), "hello");
  QOUT("");
  EXPECT_EQ(screen().row(), 2);
  EXPECT_EQ(screen().col(), 0);
  QQOUT();
  EXPECT_EQ(term_.out->text, "\r\nhello\r\n");
  SCROLL();
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(screen().row(), 2);  // the cursor did not move
  EXPECT_EQ(SETPOS(7, 3), 7);
  EXPECT_EQ(screen().row(), 7);
  EXPECT_EQ(screen().col(), 3);
}

// The prompt starts on a new line, so successive waits use rows 1, 2 and 3. A printable key is
// echoed and returned; Escape and Enter leave the screen alone and return a string of one zero
// byte. That string is built with a count, because the literal "\0" would give an empty one.
TEST_F(ConsoleTest, WaitShowsPromptAndEchoesPrintableKey) {
  SETPOS(0, 0);
  term_.keys->type("k");
  EXPECT_EQ(__WAIT(), "k");
  EXPECT_EQ(row(1), "Press any key to continue...k");

  term_.keys->press(K_ESC);
  EXPECT_EQ(__WAIT(), std::string(1, '\0'));
  EXPECT_EQ(row(2), "Press any key to continue...");
  term_.keys->press(K_ENTER);
  EXPECT_EQ(__WAIT(Value::string("Go on")), std::string(1, '\0'));
  EXPECT_EQ(row(3), "Go on");
}

struct AcceptCase {
  const char* name;
  // The keys are all queued before the prompt opens, so each list must end with K_ENTER; otherwise
  // the prompt would run out of input.
  std::vector<int> keys;
  std::string expected;
};

// GoogleTest finds this overload by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class AcceptEditing : public ConsoleTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(AcceptEditing, ReturnsTheEditedLine) {
  const AcceptCase& c = GetParam();
  // The cursor starts at a known place: the prompt's new line then takes it to row 1, where the
  // checks below look.
  SETPOS(0, 0);
  for (int k : c.keys) term_.keys->press(k);
  EXPECT_EQ(__ACCEPT(Value::string("Name: ")), c.expected);
  // The screen shows the prompt and what remains, and Enter wrote nothing.
  EXPECT_EQ(row(1), rtrim("Name: " + c.expected));
  EXPECT_EQ(screen().row(), 1);
  // "Name: " takes 6 columns. The column also proves what the stripped row cannot: for the three
  // kept blanks it must be 9, and for the two high bytes it must be 8, one column for each byte.
  EXPECT_EQ(screen().col(), 6 + static_cast<int>(c.expected.size()));
}

std::vector<int> keys_of(const std::string& s) {
  std::vector<int> k;
  // The cast keeps bytes from 0x80 up positive where char is signed; 0xC3 must become key 195 and
  // not a negative number.
  for (char c : s) k.push_back(static_cast<unsigned char>(c));
  return k;
}

// Joins two key lists so that a case can be written as one expression. The first list is taken by
// value, so appending to it changes no operand.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Left works as a second backspace and not as a cursor move: "abc" and two Lefts give "a". At the
// start of the line both do nothing. Codes that are not characters, such as 3, 0 and 300, are
// dropped without ending the input. The last argument makes each name part of the test's name, so
// names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, AcceptEditing,
    ::testing::Values(
        AcceptCase{"Plain", keys_of("data") + std::vector<int>{K_ENTER}, "data"},
        AcceptCase{"EnterAlone", {K_ENTER}, ""},
        AcceptCase{"BackspaceCorrects", keys_of("ab") + std::vector<int>{K_BS} + keys_of("c") +
                                            std::vector<int>{K_ENTER},
                   "ac"},
        AcceptCase{"LeftErases", keys_of("abc") + std::vector<int>{K_LEFT, K_LEFT, K_ENTER}, "a"},
        AcceptCase{"BackspaceOnEmpty", std::vector<int>{K_BS, K_LEFT} + keys_of("x") +
                                           std::vector<int>{K_ENTER},
                   "x"},
        AcceptCase{"EscapeAndOtherCodesIgnored",
                   std::vector<int>{K_ESC, 'a', 3, K_RIGHT, 0, 300, K_ESC, 'b', K_ENTER}, "ab"},
        AcceptCase{"BlanksKept", keys_of("   ") + std::vector<int>{K_ENTER}, "   "},
        AcceptCase{"HighBytes", std::vector<int>{0xC3, 0xA9, K_ENTER}, "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, AcceptStopsAt255Characters) {
  SETPOS(0, 0);
  // With 255 characters in the line, "y" and "z" are dropped. The backspace then removes the last
  // "x", leaving 254, and "w" takes the free place. Had the dropped keys been remembered, the
  // backspace would have removed one of them instead.
  term_.keys->type(std::string(255, 'x') + "yz");
  term_.keys->press(K_BS);
  term_.keys->type("w");
  term_.keys->press(K_ENTER);
  EXPECT_EQ(__ACCEPT(Value::string("> ")), std::string(254, 'x') + "w");
}

TEST_F(ConsoleTest, AcceptWithoutPromptWritesNoNewLine) {
  // Without a prompt the input begins where the cursor stands, so the echo fills columns 2 and 3
  // of row 4.
  SETPOS(4, 2);
  term_.keys->type("ok\r");
  EXPECT_EQ(__ACCEPT(), "ok");
  EXPECT_EQ(row(4), "  ok");
}

TEST_F(ConsoleTest, KeysTypedAheadAreReadInOrder) {
  // Each reader takes only what it needs: the wait takes one key, the prompt reads up to and
  // including the Enter, and the "2" is still there for read_key.
  term_.keys->type("1name\r2");
  EXPECT_EQ(__WAIT(), "1");
  EXPECT_EQ(__ACCEPT(Value::string("? ")), "name");
  EXPECT_EQ(read_key(), '2');
}

TEST_F(ConsoleTest, KeyBufferHolds49AndLosesTheRest) {
  std::string typed;
  // The first 50 characters all differ, from '0' to 'a', so a lost or misplaced key among the 49
  // kept ones shows up at its own position.
  for (int i = 0; i < 60; ++i) typed += static_cast<char>('0' + i % 50);
  term_.keys->type(typed);
  // The poll empties the device even when the buffer is full: of the 60 keys 49 are kept and 11
  // are gone. "Z" is typed after the poll, so it waits in the device and is read once the buffer
  // is empty.
  poll_keys();
  ASSERT_EQ(term_.keys->pending(), 0u);
  term_.keys->type("Z");
  for (int i = 0; i < 49; ++i) ASSERT_EQ(read_key(), typed[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(read_key(), 'Z');
}

TEST_F(ConsoleTest, TickPollsOnceEvery65536Calls) {
  term_.keys->type("a");
  // The tick count is global and outlives a test, so it is set to 0 to make the poll fall exactly
  // on call 65,536. Until then the key is still pending in the device.
  g_console.ticks = 0;
  for (int i = 0; i < 65535; ++i) console_tick();
  EXPECT_EQ(term_.keys->pending(), 1u);
  console_tick();
  EXPECT_EQ(term_.keys->pending(), 0u);
  EXPECT_EQ(read_key(), 'a');
}

// The 50th push is refused and changes nothing. One pop makes room for exactly one more key, and
// that key comes out last, so the order holds when a freed slot is used again.
TEST(KeyRingTest, FortyNineSlotsUsable) {
  KeyRing ring;
  for (int i = 0; i < 49; ++i) EXPECT_TRUE(ring.push(i));
  EXPECT_FALSE(ring.push(99));
  EXPECT_EQ(ring.size(), 49);
  EXPECT_EQ(ring.pop(), 0);
  EXPECT_TRUE(ring.push(100));
  for (int i = 1; i < 49; ++i) EXPECT_EQ(ring.pop(), i);
  EXPECT_EQ(ring.pop(), 100);
  EXPECT_TRUE(ring.empty());
}

TEST_F(ConsoleTest, AlternateSettingsReturnPreviousValues) {
  zbtest::ScratchDir dir;
  // SET takes the switch as the text "ON" or "OFF" but returns the previous state as a logical
  // value. The first call therefore shows that the copy is off at the start.
  Value v = SET(kSetAlternate, Value::string("OFF"));
  EXPECT_TRUE(v.is_logical());
  EXPECT_FALSE(v.log);
  v = SET(kSetAlternateFile, Value::string(""));
  ASSERT_TRUE(v.is_string());
  EXPECT_EQ(v.s, "");

  // The name is returned as it was given, "alt", while the file on disk is alt.txt. It holds only
  // the QOUT made while the switch was on, with the new line that QOUT writes first.
  SET(kSetAlternateFile, Value::string("alt"));
  SET(kSetAlternate, Value::string("ON"));
  QOUT("copied");
  EXPECT_TRUE(SET(kSetAlternate, Value::string("OFF")).log);
  QOUT("not copied");
  EXPECT_EQ(SET(kSetAlternateFile, Value::string("")).s, "alt");
  EXPECT_EQ(zbtest::read_file("alt.txt"), "\r\ncopied");
}

// ---- the cancel keys, in a child process --------------------------------------

struct ChildResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string err;
};

// Runs body in a forked child with a fresh memory console, its standard
// error caught; the body is expected to end the process.
ChildResult run_child(const std::function<void(MemoryConsole&)>& body) {
  // Text still buffered in stdio would be copied by the fork and could be written by both
  // processes, so it is flushed first.
  std::fflush(nullptr);
  int pfd[2];
  if (pipe(pfd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pfd[0]);
    dup2(pfd[1], 2);
    // _exit ends the child without running the exit handlers and stdio flushes it inherited from
    // the test program.
    _exit(run_program([&body] {
      MemoryConsole mc = open_memory_console(25, 80);
      // This marker in the child's error text shows the order: the shutdown work runs before the
      // cancel report is printed.
      at_shutdown([] { fputs("[tables closed]", stderr); });
      body(mc);
      // 99 tells a body that simply returned apart from a cancelled run, which ends with 0.
      return 99;  // the body did not end the program
    }));
  }
  // The parent must close its own writing end, or the read below would never see the end of the
  // pipe. It also reads everything before it waits, since a child blocked on a full pipe would
  // never exit.
  close(pfd[1]);
  ChildResult r;
  char buf[512];
  ssize_t n;
  while ((n = read(pfd[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(pfd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The report lists the innermost level first, each with its current line; __ACCEPT stands at 0
// because no line was set for it. The exit status is 0, unlike the batch console, which ends with
// 128 plus the signal's number.
TEST(CancelKeys, AltCAtThePromptReportsTheCallingLevels) {
  ChildResult r = run_child([](MemoryConsole& mc) {
    ProcScope outer("ZEMBAR", 40);
    mc.keys->type("ab");
    mc.keys->press(K_ALT_C);
    __ACCEPT(Value::string("> "));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[tables closed]\r\nCancelled at: __ACCEPT (0)\r\nZEMBAR (40)\r\n");
}

TEST(CancelKeys, BreakSignalAtTheWait) {
  ChildResult r = run_child([](MemoryConsole& mc) {
    ProcScope outer("ZEMBAR", 7);
    mc.keys->type("x");  // the flag comes first: the break is the next read
    // The signal does not end the process here; raise returns and the break is acted on inside the
    // wait. That is why __WAIT heads the report.
    std::raise(SIGTERM);
    __WAIT();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[tables closed]\r\nCancelled at: __WAIT (0)\r\nZEMBAR (7)\r\n");
}

// The memory console has no keys at all, so read_key meets the end of the input. Only ZEMBAR is
// reported: read_key is not a level of its own.
TEST(CancelKeys, EndOfInputWhileWaitingActsAsBreak) {
  ChildResult r = run_child([](MemoryConsole&) {
    ProcScope outer("ZEMBAR", 9);
    read_key();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[tables closed]\r\nCancelled at: ZEMBAR (9)\r\n");
}

TEST(CancelKeys, BreakDuringALongPhaseIsSeenByTheTick) {
  ChildResult r = run_child([](MemoryConsole& mc) {
    ProcScope outer("ZEMBAR", 3);
    ProcScope inner("WORDEXTRACT", 0);
    // set_line changes the innermost level only: WORDEXTRACT goes from 0 to 161 while ZEMBAR stays
    // at 3.
    set_line(161);
    mc.keys->type("typed during the run");
    console_signal_break();
    // 200,000 ticks are more than three times 65,536, so the loop is certain to reach a poll
    // wherever the count stands.
    for (int i = 0; i < 200000; ++i) console_tick();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[tables closed]\r\nCancelled at: WORDEXTRACT (161)\r\nZEMBAR (3)\r\n");
}

// No one is waiting for a key here: moving keys from the device is enough to notice Alt-C, even
// behind an ordinary key.
TEST(CancelKeys, AltCPolledDuringARun) {
  ChildResult r = run_child([](MemoryConsole& mc) {
    ProcScope outer("ZEMBAR", 5);
    mc.keys->type("q");
    mc.keys->press(K_ALT_C);
    poll_keys();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[tables closed]\r\nCancelled at: ZEMBAR (5)\r\n");
}

// ---- the error box -------------------------------------------------------------

const std::vector<std::string> kAllChoices = {"Quit", "Retry", "Default"};

// Takes a picture of the screen every time the console shows it.
struct SnapshotOutput : MemoryOutput {
  void show(const Screen& s) override {
    std::string pic;
    for (int r = 0; r < s.rows(); ++r) pic += rtrim(s.row_text(r)) + "\n";
    pictures.push_back(pic);
  }
  std::vector<std::string> pictures;
};

class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto keys = std::make_unique<MemoryKeys>();
    auto out = std::make_unique<SnapshotOutput>();
    // The console takes over both devices, so the test keeps plain pointers to them. They are good
    // only until console_close.
    keys_ = keys.get();
    out_ = out.get();
    console_open_with(Terminal{std::move(keys), std::move(out), 25, 80});
    for (int r = 0; r < 25; ++r) {
      SETPOS(r, 0);
      // The rows get 79 characters and not 80, because a full last row would scroll the screen.
      // Each row has its own letter, so a row restored in the wrong place is noticed.
      QQOUT(std::string(79, static_cast<char>('a' + r % 26)));
    }
    // A cursor position away from the corners, so that the tests can tell whether the box puts it
    // back.
    SETPOS(3, 5);
  }
  void TearDown() override { console_close(); }
  std::string grid() {
    std::string g;
    for (int r = 0; r < 25; ++r) g += console_screen()->row_text(r) + "\n";
    return g;
  }
  MemoryKeys* keys_ = nullptr;
  SnapshotOutput* out_ = nullptr;
};

struct BoxCase {
  const char* name;
  std::vector<int> keys;
  // The answer is an index into kAllChoices: 0 is Quit, 1 is Retry and 2 is Default.
  int answer;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class ErrorBoxKeys : public ErrorBoxTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ErrorBoxKeys, PicksAndRestoresTheScreen) {
  // The box draws over the filled screen, and afterwards each cell's text and the cursor must be
  // as they were.
  const std::string before = grid();
  for (int k : GetParam().keys) keys_->press(k);
  EXPECT_EQ(error_box_choose("Error DBFNTX/1001  Open error: records.dbf", "(DOS Error 2)",
                             kAllChoices),
            GetParam().answer);
  EXPECT_EQ(grid(), before);
  EXPECT_EQ(console_screen()->row(), 3);
  EXPECT_EQ(console_screen()->col(), 5);
}

// Letters work in either case and need no Enter. Left from Quit wraps round to Default. The cases
// for the end of input and Alt-C first move to Retry, so the answer 0 shows that they mean Quit
// and not the choice under the highlight.
INSTANTIATE_TEST_SUITE_P(
    Keys, ErrorBoxKeys,
    ::testing::Values(BoxCase{"LetterR", {'r'}, 1}, BoxCase{"LetterD", {'D'}, 2},
                      BoxCase{"LetterQ", {'q'}, 0}, BoxCase{"EnterOnFirst", {K_ENTER}, 0},
                      BoxCase{"RightRightEnter", {K_RIGHT, K_RIGHT, K_ENTER}, 2},
                      BoxCase{"LeftWraps", {K_LEFT, K_ENTER}, 2},
                      BoxCase{"OtherKeysIgnored", {K_ESC, 'x', 3, K_BS, 'r'}, 1},
                      BoxCase{"EndOfInputIsQuit", {K_RIGHT}, 0},
                      BoxCase{"AltCIsQuit", {K_RIGHT, K_ALT_C}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorBoxTest, DrawsTheMessageAndChoices) {
  keys_->press('q');
  // Pictures taken while the fixture filled the screen are dropped, so the first one left belongs
  // to the box.
  out_->pictures.clear();
  error_box_choose("Error DBFNTX/1001  Open error: records.dbf", "(DOS Error 2)", kAllChoices);
  ASSERT_FALSE(out_->pictures.empty());
  const std::string& pic = out_->pictures.front();
  EXPECT_NE(pic.find("| Error DBFNTX/1001  Open error: records.dbf"), std::string::npos) << pic;
  EXPECT_NE(pic.find("| (DOS Error 2)"), std::string::npos) << pic;
  EXPECT_NE(pic.find(" Quit    Retry    Default "), std::string::npos) << pic;
  EXPECT_NE(pic.find("+-----"), std::string::npos) << pic;
}

TEST_F(ErrorBoxTest, BreakSignalIsQuit) {
  console_signal_break();
  EXPECT_EQ(error_box_choose("Error DBFNTX/1001  Create error: x.dbf", "", {"Quit", "Retry"}), 0);
}

TEST(ErrorBoxPlain, PrintsLinesAndReadsKeys) {
  MemoryConsole mc = open_memory_console(25, 80, /*plain=*/true);
  // The plain console has no box: the lines go out as text. The "x" is ignored and leaves no
  // trace, while "r" is answered with the full name of the choice.
  mc.keys->type("xr");
  EXPECT_EQ(error_box_choose("Error DBFNTX/1001  Open error: a.dbf", "(DOS Error 32)",
                             {"Quit", "Retry"}),
            1);
  EXPECT_EQ(mc.out->plain_text,
            "\nError DBFNTX/1001  Open error: a.dbf\n(DOS Error 32)\nQuit, Retry? Retry\n");
  // Once the input has ended the answer is Quit.
  EXPECT_EQ(error_box_choose("Error DBFNTX/1001  Open error: a.dbf", "", kAllChoices), 0);
  console_close();
}

TEST(ErrorBoxSmall, TinyScreensStillAsk) {
  // Some of these screens are too small for a frame with text and choices, and the message is 300
  // characters long. The box must still skip the wrong key and take "d".
  for (auto [rows, cols] : {std::pair{1, 1}, std::pair{3, 40}, std::pair{4, 8}, std::pair{5, 12}}) {
    MemoryConsole mc = open_memory_console(rows, cols);
    mc.keys->type("xd");
    EXPECT_EQ(error_box_choose(std::string(300, 'm'), "(DOS Error 2)", kAllChoices), 2)
        << rows << "x" << cols;
    console_close();
  }
}

// Down to 20 x 5 the choices stay whole and apart; the message is cut.
TEST(ErrorBoxSmall, ChoicesStayLegibleOnSmallScreens) {
  struct Size {
    int rows, cols;
    const char* choices;  // the choices' row inside the frame
    const char* text;     // the first row of text
  };
  // The spacing gives way before the names do. At 20 columns the frame leaves 18, exactly 4 + 5 +
  // 7 letters and two single blanks. At 30 columns it leaves 28, enough for gaps of four and two
  // blanks at each side. On the full screen the 45-character message and a blank at each side set
  // the inner width to 47.
  const Size sizes[] = {
      {6, 24, "|  Quit Retry Default  |", "|Error DBFNTX/1004  Cre|"},
      {5, 20, "|Quit Retry Default|", "|Error DBFNTX/1004 |"},
      {8, 30, "|  Quit    Retry    Default  |", "| Error DBFNTX/1004  Create  |"},
      {25, 80, "|           Quit    Retry    Default            |",
       "| Error DBFNTX/1004  Create error: tempstru.dbf |"},
  };
  for (const Size& z : sizes) {
    SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
    auto keys = std::make_unique<MemoryKeys>();
    auto out = std::make_unique<SnapshotOutput>();
    keys->type("q");
    SnapshotOutput* shown = out.get();
    console_open_with(Terminal{std::move(keys), std::move(out), z.rows, z.cols});
    EXPECT_EQ(error_box_choose("Error DBFNTX/1004  Create error: tempstru.dbf", "(DOS Error 5)",
                               kAllChoices),
              0);
    // The box is looked for in the picture before the last. Without this check, size() - 2 would
    // wrap round to a huge index when fewer were taken.
    ASSERT_GE(shown->pictures.size(), 2u);
    const std::string& pic = shown->pictures[shown->pictures.size() - 2];
    EXPECT_NE(pic.find(z.choices), std::string::npos) << pic;
    EXPECT_NE(pic.find(z.text), std::string::npos) << pic;
    console_close();
  }
}

TEST(ErrorBoxClosed, NoConsoleAnswersQuit) {
  console_close();
  EXPECT_EQ(error_box_choose("m", "", kAllChoices), 0);
}

// ---- the devices' byte decoding --------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
  bool utf8 = false;  // the terminal sends UTF-8
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class TtyDecoding : public ::testing::TestWithParam<DecodeCase> {};

// next(true) says that no more bytes will follow, so an unfinished sequence is turned into keys
// instead of being held back.
TEST_P(TtyDecoding, Keys) {
  KeyDecoder d(GetParam().utf8);
  d.feed(GetParam().bytes.data(), GetParam().bytes.size());
  std::vector<int> got;
  while (const auto k = d.next(true)) got.push_back(*k);
  EXPECT_EQ(got, GetParam().keys);
}

// A longer escape sequence becomes one key made from its last byte, and its parameters are
// dropped. In UTF-8, C3 A9 is 3 * 64 + 41 = 0xE9, one key; characters beyond Latin-1 give kKeyWide
// once each, and broken bytes pass through one by one. Literals such as "\x1b" "c" are split
// because the c would otherwise be read as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TtyDecoding,
    ::testing::Values(
        DecodeCase{"Printable", "aZ~", {'a', 'Z', '~'}},
        DecodeCase{"EnterBoth", "\r\n", {K_ENTER, K_ENTER}},
        DecodeCase{"BackspaceBoth", "\x7f\x08", {K_BS, K_BS}},
        DecodeCase{"CtrlCIsAKey", "\x03", {3}},
        DecodeCase{"AltC", "\x1b" "c\x1b" "C", {K_ALT_C, K_ALT_C}},
        DecodeCase{"LeftArrow", "\x1b[D\x1bOD", {K_LEFT, K_LEFT}},
        DecodeCase{"RightArrow", "\x1b[C\x1bOC", {K_RIGHT, K_RIGHT}},
        DecodeCase{"LoneEscape", "\x1b", {K_ESC}},
        DecodeCase{"TwiceEscape", "\x1b\x1b", {K_ESC, K_ESC}},
        DecodeCase{"EscapeThenArrow", "\x1b\x1b[D", {K_ESC, K_LEFT}},
        DecodeCase{"CtrlLeftIsOther", "\x1b[1;5Da", {kKeyEscSeqBase + 'D', 'a'}},
        DecodeCase{"DeleteKeyIsOther", "\x1b[3~", {kKeyEscSeqBase + '~'}},
        DecodeCase{"AltOther", "\x1bx", {kKeyAltBase + 'x'}},
        DecodeCase{"CutShort", "\x1b[12", {kKeyUnknown}},
        DecodeCase{"HighBytes", "\xc3\xa9", {0xC3, 0xA9}},
        DecodeCase{"Utf8CharacterIsOneKey", "\xc3\xa9t", {0xE9, 't'}, true},
        DecodeCase{"Utf8BeyondLatin1", "\xe2\x82\xac\xf0\x9f\x98\x80!", {kKeyWide, kKeyWide, '!'},
                   true},
        DecodeCase{"Utf8Broken", "\xc3t\xa9\xc3", {0xC3, 't', 0xA9, 0xC3}, true},
        DecodeCase{"Utf8AsciiAndKeys", "a\r\x1b" "c", {'a', K_ENTER, K_ALT_C}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// next(false) says that more bytes may come. A lone Escape could still start an arrow key, so
// nothing is returned and the bytes are kept until "D" completes the sequence.
TEST(TtyDecodingSplit, WaitsForTheRestOfASequence) {
  KeyDecoder d;
  d.feed("\x1b", 1);
  EXPECT_EQ(d.next(false), std::nullopt);
  d.feed("[", 1);
  EXPECT_EQ(d.next(false), std::nullopt);
  d.feed("D", 1);
  EXPECT_EQ(d.next(false), K_LEFT);
  EXPECT_FALSE(d.has_bytes());
}

// The first byte of a UTF-8 character is held back in the same way; here it would otherwise come
// out as the separate key 0xC3.
TEST(TtyDecodingSplit, WaitsForTheRestOfACharacter) {
  KeyDecoder d(true);
  d.feed("\xc3", 1);
  EXPECT_EQ(d.next(false), std::nullopt);
  d.feed("\xa9", 1);
  EXPECT_EQ(d.next(false), 0xE9);
  EXPECT_FALSE(d.has_bytes());
}

TEST(StreamDevices, EveryByteAKeyAndNewLinesAreOneEnter) {
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  const std::string input = "a\r\nb\rc\nd\n\ne\x1b";
  ASSERT_EQ(write(pfd[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // With the writing end closed, the reader gets an end of input after the last byte instead of
  // blocking.
  close(pfd[1]);
  auto keys = make_stream_keys(pfd[0]);
  std::vector<int> got;
  for (KeyEvent k; (k = keys->wait_key()).is_key();) got.push_back(k.code);
  // CR LF counts as one Enter, a CR or LF alone as one, and two LFs as two. The final Escape byte
  // is plain key 27, since this device decodes no sequences.
  EXPECT_EQ(got, (std::vector<int>{'a', 13, 'b', 13, 'c', 13, 'd', 13, 13, 'e', 27}));
  // The end is reported by a wait, while a poll after it only says that there is no key.
  EXPECT_EQ(keys->wait_key(), KeyEvent::end_of_input());
  EXPECT_EQ(keys->poll_key(), KeyEvent::none());
  close(pfd[0]);
}

TEST(StreamDevices, InputThatCannotBeReadHasEnded) {
  // A directory polls readable but fails every read; a closed descriptor
  // cannot even be waited on.
  const int dir = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // Duplicating a descriptor and closing the copy yields a valid number that is no longer open.
  int closed = dup(0);
  ASSERT_GE(closed, 0);
  close(closed);
  for (const int fd : {dir, closed}) {
    auto keys = make_stream_keys(fd);
    EXPECT_EQ(keys->wait_key(), KeyEvent::end_of_input()) << fd;
    // The second wait must give the same answer: an input that has failed stays ended.
    EXPECT_EQ(keys->wait_key(), KeyEvent::end_of_input()) << fd;
    EXPECT_EQ(keys->poll_key(), KeyEvent::none()) << fd;
  }
  close(dir);
}

TEST(StreamDevices, PlainOutputIsLogText) {
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  {
    // The inner block destroys the output while its descriptor is still open.
    auto out = make_plain_output(pfd[1]);
    Screen s(25, 80);
    out->on_text("\r\nline one\a");
    out->on_text("\r");  // a CR LF split over two writes
    out->on_text("\nab\b");
    out->show(s);
    out->write_plain("Quit? ");
  }
  close(pfd[1]);
  char buf[256];
  const ssize_t n = read(pfd[0], buf, sizeof buf);
  close(pfd[0]);
  // The carriage returns and the bell are gone, the backspace passes through, and show adds
  // nothing. The test on n keeps a failed read, -1, from becoming a huge length.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), "\nline one\nab\bQuit? ");
}

}  // namespace
}  // namespace zb
