// Run-time error texts, the system's handler, calling levels and shutdown.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/callstack.h"
#include "runtime/error.h"
#include "runtime/shutdown.h"
#include "runtime/status.h"

namespace zb {
namespace {

// Runs fn in a child process; returns its exit status and what it wrote to
// standard error.
struct ChildResult {
  int status = -1;
  std::string err;
};

ChildResult run_child(const std::function<void()>& fn) {
  int p[2];
  if (pipe(p) != 0) return {};
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], 2);
    // As main does: the end unwinds to run_program, which gives the status.
    _exit(run_program([&fn] {
      fn();
      return 99;   // fn was expected to end the program
    }));
  }
  close(p[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RtError open_error() {
  RtError e;
  e.subsystem = "DBFNTX";
  e.gencode = EG_OPEN;
  e.subcode = 1001;
  e.oscode = 2;
  e.filename = "records.dbf";
  e.can_retry = true;
  e.can_default = true;
  return e;
}

// A box that records what it was shown and answers with a fixed index.
struct TestBox {
  int answer = 0;
  int calls = 0;
  std::string message, second;
  std::vector<std::string> choices;
  ChoiceBox box() {
    return [this](const std::string& m, const std::string& s, const std::vector<std::string>& c) {
      ++calls;
      message = m;
      second = s;
      choices = c;
      return answer;
    };
  }
};

// Silent defaults the system's handler reported through its hook.
int g_silent_defaults = 0;

class Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    set_error_handler(nullptr);
    set_choice_box(nullptr);
    g_silent_defaults = 0;
    set_silent_default_hook([](const RtError&) { ++g_silent_defaults; });
  }
  void TearDown() override {
    set_error_handler(nullptr);
    set_choice_box(nullptr);
    set_silent_default_hook(nullptr);
  }
};

TEST_F(Errors, Descriptions) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "Argument error"},          {14, "Variable does not exist"},
      {15, "Alias does not exist"},   {17, "Illegal characters in alias"},
      {18, "Alias already in use"},   {20, "Create error"},
      {21, "Open error"},             {22, "Close error"},
      {23, "Read error"},             {24, "Write error"},
      {32, "Corruption detected"},    {33, "Data type error"},
      {34, "Data width error"},       {35, "Workarea not in use"},
      {36, "Workarea not indexed"},   {37, "Exclusive required"},
      {39, "Write not allowed"},      {0, ""},
      {999, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gencode_description(c.first), c.second) << c.first;
}

TEST_F(Errors, BuilderSetsWhatItNamesAndNothingElse) {
  const RtError built = ErrorBuilder("DBFNTX", fail::kOpen)
                            .file("records.dbf")
                            .dos_code(2)
                            .retry_allowed()
                            .default_allowed();
  const RtError expected = open_error();
  EXPECT_EQ(built.subsystem, expected.subsystem);
  EXPECT_EQ(built.gencode, expected.gencode);
  EXPECT_EQ(built.subcode, expected.subcode);
  EXPECT_EQ(built.oscode, expected.oscode);
  EXPECT_EQ(built.filename, expected.filename);
  EXPECT_TRUE(built.can_retry && built.can_default);
  EXPECT_EQ(error_message(built), error_message(expected));

  const RtError bare = ErrorBuilder("DBCMD", fail::kNoTable).operation("DBEVAL");
  EXPECT_EQ(error_message(bare), "Error DBCMD/2001  Workarea not in use: DBEVAL");
  EXPECT_FALSE(bare.can_retry || bare.can_default);
  EXPECT_EQ(bare.oscode, 0);
  EXPECT_TRUE(bare.filename.empty() && bare.description.empty());
}

// The loop asks the handler after each failed attempt and stops at the
// first success or at a Default answer.
TEST_F(Errors, RetryLoopAsksAfterEachFailure) {
  struct Case {
    int failures;             // attempts that fail before one succeeds
    int retries;              // Retry answers before a Default
    bool succeeds;
    int attempts, asked;
  };
  const Case cases[] = {
      {0, 0, true, 1, 0},
      {2, 5, true, 3, 2},
      {3, 1, false, 2, 2},
  };
  for (const Case& c : cases) {
    int asked = 0;
    set_error_handler([&](const RtError& e) {
      EXPECT_EQ(e.subcode, 1004);
      return ++asked <= c.retries ? ErrorAnswer::Retry : ErrorAnswer::Default;
    });
    int attempts = 0;
    const bool ok = retry_through_handler([&](RtError* error) {
      if (attempts++ >= c.failures) return true;
      *error = ErrorBuilder("DBFNTX", fail::kCreate).file("t.dbf").retry_allowed();
      return false;
    });
    EXPECT_EQ(ok, c.succeeds) << c.failures;
    EXPECT_EQ(attempts, c.attempts) << c.failures;
    EXPECT_EQ(asked, c.asked) << c.failures;
  }
}

TEST_F(Errors, MessageTexts) {
  RtError e = open_error();
  EXPECT_EQ(error_message(e), "Error DBFNTX/1001  Open error: records.dbf");
  e.operation = "DBUSEAREA";
  EXPECT_EQ(error_message(e), "Error DBFNTX/1001  Open error: records.dbf");  // file name first
  e.filename.clear();
  EXPECT_EQ(error_message(e), "Error DBFNTX/1001  Open error: DBUSEAREA");
  e.operation.clear();
  EXPECT_EQ(error_message(e), "Error DBFNTX/1001  Open error");
  e.severity = RtError::kWarning;
  e.subsystem.clear();
  e.subcode = 0;
  EXPECT_EQ(error_message(e), "Warning \?\?\?/\?\?\?  Open error");
  e.description = "Own text";
  EXPECT_EQ(error_message(e), "Warning \?\?\?/\?\?\?  Own text");
  EXPECT_EQ(dos_error_line(32), "(DOS Error 32)");
  // The command line's form adds the system's words for the code.
  EXPECT_EQ(dos_error_line(112, true), "(DOS Error 112: No space left on device)");
  EXPECT_EQ(dos_error_line(2, true), "(DOS Error 2: No such file or directory)");
  EXPECT_EQ(dos_error_line(31, true), "(DOS Error 31)");  // no one system error
  EXPECT_EQ(quit_report(open_error(), true).substr(0, 60),
            "\nError DBFNTX/1001  Open error: records.dbf (DOS Error 2: No");
}

TEST_F(Errors, QuitReportListsCallingLevelsInnermostFirst) {
  RtError e = open_error();
  {
    ZB_PROC("ZEMBAR");
    set_line(12);
    {
      ProcScope inner("IMPORT", 40);
      set_line(57);
      std::vector<Frame> st = call_stack();
      ASSERT_EQ(st.size(), 2u);
      EXPECT_STREQ(st[0].name, "IMPORT");
      EXPECT_EQ(st[0].line, 57);
      EXPECT_EQ(st[1].line, 12);
      EXPECT_EQ(quit_report(e),
                "\nError DBFNTX/1001  Open error: records.dbf (DOS Error 2)"
                "\nCalled from IMPORT(57)  \nCalled from ZEMBAR(12)  ");
    }
    EXPECT_EQ(call_stack().size(), 1u);
  }
  EXPECT_TRUE(call_stack().empty());
  e.oscode = 0;
  EXPECT_EQ(quit_report(e), "\nError DBFNTX/1001  Open error: records.dbf");
}

TEST_F(Errors, RaiseFillsDescriptionAndUsesInstalledHandler) {
  std::vector<RtError> seen;
  set_error_handler([&](const RtError& e) {
    seen.push_back(e);
    return ErrorAnswer::Retry;
  });
  RtError e;
  e.gencode = EG_DATAWIDTH;
  EXPECT_EQ(raise_error(e), ErrorAnswer::Retry);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].description, "Data width error");
  // Restoring the system's handler: a sharing violation now defaults silently.
  ErrorHandler old = set_error_handler(nullptr);
  EXPECT_TRUE(static_cast<bool>(old));
  RtError busy = open_error();
  busy.oscode = 32;
  EXPECT_EQ(raise_error(busy), ErrorAnswer::Default);
  EXPECT_EQ(g_silent_defaults, 1);
}

TEST_F(Errors, StatusKeepsTheFirstFailureAndRetriesAtTheBoundary) {
  Status s;
  EXPECT_TRUE(s.ok());
  s.update(ErrorBuilder("DBFNTX", fail::kWrite).file("a.dbf"));
  s.update(ErrorBuilder("DBFNTX", fail::kRead).file("b.dbf"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().gencode, EG_WRITE);
  EXPECT_EQ(s.error().filename, "a.dbf");
  Status copy = s;
  EXPECT_EQ(copy.error().filename, "a.dbf");

  // Two failures answered Retry, then the operation succeeds.
  std::vector<ErrorAnswer> answers{ErrorAnswer::Retry, ErrorAnswer::Retry};
  std::vector<std::string> seen;
  set_error_handler([&](const RtError& e) {
    seen.push_back(e.filename);
    ErrorAnswer a = answers.empty() ? ErrorAnswer::Default : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  });
  int calls = 0;
  EXPECT_TRUE(retry_until_ok([&]() -> Status {
    if (++calls < 3)
      return ErrorBuilder("DBFNTX", fail::kOpen).file("t" + std::to_string(calls)).retry_allowed();
    return Status::OK();
  }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"t1", "t2"}));
  // Default ends the loop with false; an OK status asks nobody.
  EXPECT_FALSE(retry_until_ok([] { return Status(ErrorBuilder("DBFNTX", fail::kOpen)); }));
  EXPECT_EQ(raise_status(Status::OK()), ErrorAnswer::Default);
  EXPECT_EQ(seen.size(), 3u);
  // A Retry answer to a failure that allows none (a damaged file) gives up
  // instead of running the operation again for ever.
  set_error_handler([](const RtError&) { return ErrorAnswer::Retry; });
  calls = 0;
  EXPECT_FALSE(retry_until_ok([&] {
    ++calls;
    return Status(ErrorBuilder("DBFNTX", fail::kCorrupt).default_allowed());
  }));
  EXPECT_EQ(calls, 1);
}

TEST_F(Errors, SharingViolationDefaultsSilently) {
  TestBox box;
  set_choice_box(box.box());
  RtError e = open_error();
  e.oscode = 32;
  EXPECT_EQ(system_error_handler(e), ErrorAnswer::Default);
  EXPECT_EQ(g_silent_defaults, 1);
  EXPECT_EQ(box.calls, 0);
  // Without a default allowed, or for another error, the box is asked.
  g_silent_defaults = 0;
  box.answer = 1;
  e.can_default = false;
  EXPECT_EQ(system_error_handler(e), ErrorAnswer::Retry);
  EXPECT_EQ(g_silent_defaults, 0);
  EXPECT_EQ(box.calls, 1);
  RtError c = open_error();
  c.gencode = EG_CREATE;
  c.description = "Create error";
  c.oscode = 32;
  EXPECT_EQ(system_error_handler(c), ErrorAnswer::Retry);
  EXPECT_EQ(box.calls, 2);
}

TEST_F(Errors, ChoicesRouteToRetryAndDefault) {
  struct Case {
    bool retry, def;
    int answer;
    std::vector<std::string> choices;
    ErrorAnswer want;
  };
  const std::vector<Case> cases = {
      {true, true, 1, {"Quit", "Retry", "Default"}, ErrorAnswer::Retry},
      {true, true, 2, {"Quit", "Retry", "Default"}, ErrorAnswer::Default},
      {false, true, 1, {"Quit", "Default"}, ErrorAnswer::Default},
      {true, false, 1, {"Quit", "Retry"}, ErrorAnswer::Retry},
  };
  for (const Case& c : cases) {
    TestBox box;
    box.answer = c.answer;
    set_choice_box(box.box());
    RtError e = open_error();
    e.can_retry = c.retry;
    e.can_default = c.def;
    EXPECT_EQ(system_error_handler(e), c.want);
    EXPECT_EQ(box.choices, c.choices);
    EXPECT_EQ(box.message, "Error DBFNTX/1001  Open error: records.dbf");
    EXPECT_EQ(box.second, "(DOS Error 2)");
  }
  TestBox box;
  box.answer = 1;
  set_choice_box(box.box());
  RtError e = open_error();
  e.oscode = 0;
  system_error_handler(e);
  EXPECT_EQ(box.second, "");
}

TEST_F(Errors, QuitWritesTheReportAfterTheHooksAndExitsWithOne) {
  const std::string want =
      "\nError DBFNTX/1001  Open error: records.dbf (DOS Error 2)\nCalled from ZEMBAR(7)  ";
  // Quit chosen in the box.
  ChildResult r = run_child([] {
    TestBox box;
    box.answer = 0;
    set_choice_box(box.box());
    at_shutdown([] { (void)!write(2, "[first]", 7); });
    at_shutdown([] { (void)!write(2, "[second]", 8); });
    ProcScope p("ZEMBAR", 7);
    raise_error(open_error());
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[second][first]" + want);
  // No box installed, or no choice possible: Quit as well.
  for (int answer : {-1, 99}) {
    ChildResult q = run_child([answer] {
      if (answer != -1) {
        set_choice_box([answer](const std::string&, const std::string&,
                                const std::vector<std::string>&) { return answer; });
      }
      ProcScope p("ZEMBAR", 7);
      raise_error(open_error());
    });
    EXPECT_EQ(q.status, 1);
    EXPECT_EQ(q.err, want);
  }
}

TEST_F(Errors, FailuresWhileEndingAfterQuitAskNothingMore) {
  // Closing the tables after Quit fails again: the hook's error is given up
  // quietly, so there is one box and one report.
  ChildResult r = run_child([] {
    static TestBox box;
    box.answer = 0;
    set_choice_box(box.box());
    at_shutdown([] {
      const ErrorAnswer a = raise_error(open_error());
      (void)!write(2, a == ErrorAnswer::Default ? "[default]" : "[?]", a == ErrorAnswer::Default ? 9 : 3);
      if (box.calls != 1) (void)!write(2, "[second box]", 12);
    });
    ProcScope p("ZEMBAR", 7);
    raise_error(open_error());
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "[default]\nError DBFNTX/1001  Open error: records.dbf (DOS Error 2)\nCalled from "
            "ZEMBAR(7)  ");
}

// Writes its text to standard error when destroyed.
struct Trace {
  const char* text;
  ~Trace() { (void)!write(2, text, std::strlen(text)); }
};

TEST_F(Errors, QuitUnwindsThroughEveryDestructorBeforeTheHooks) {
  ChildResult r = run_child([] {
    at_shutdown([] { (void)!write(2, "[hook]", 6); });
    const Trace outer{"[outer]"};
    [] {
      const Trace inner{"[inner]"};
      ProcScope p("ZEMBAR", 7);
      raise_error(open_error());  // no box: Quit
    }();
    (void)!write(2, "[not reached]", 13);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "[inner][outer][hook]\nError DBFNTX/1001  Open error: records.dbf (DOS Error 2)\n"
            "Called from ZEMBAR(7)  ");
}

TEST_F(Errors, RunProgramReturnsTheStatusAfterTheHooks) {
  struct Case {
    std::function<int()> body;
    int status;
  };
  const Case cases[] = {
      {[] { return 4; }, 4},
      {[] {
         [] { terminate_program(3); }();
         return 0;
       },
       3},
      // An end a catch-all swallowed is thrown again at the next error,
      // which asks nobody.
      {[] {
         try {
           terminate_program(5);
         } catch (...) {
         }
         raise_error(open_error());
         return 0;
       },
       5},
      // Swallowed and never thrown again: its status still holds.
      {[] {
         try {
           terminate_program(6);
         } catch (...) {
         }
         return 0;
       },
       6},
  };
  for (const Case& c : cases) {
    TestBox box;
    set_choice_box(box.box());
    int hooks = 0;
    at_shutdown([&hooks] { ++hooks; });
    EXPECT_EQ(run_program(c.body), c.status);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(box.calls, 0);
    EXPECT_FALSE(program_ending());  // over: a later run starts afresh
  }
}

TEST_F(Errors, AnEndWhileADestructorClosesComesAtOnce) {
  // An error while a destructor closes, answered Quit: no exception may
  // leave the destructor, so the end comes there, hooks and report first.
  struct Closing {
    ~Closing() {
      const NoUnwindScope closing;
      ProcScope p("CLOSE", 3);
      raise_error(open_error());
      (void)!write(2, "[not reached]", 13);
    }
  };
  ChildResult r = run_child([] {
    at_shutdown([] { (void)!write(2, "[hook]", 6); });
    { const Closing c; }
    (void)!write(2, "[not reached]", 13);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "[hook]\nError DBFNTX/1001  Open error: records.dbf (DOS Error 2)\nCalled from "
            "CLOSE(3)  ");
  // While an end unwinds, an error in a destructor on the way is answered
  // Default without asking, and another end comes at once with its status.
  ChildResult u = run_child([] {
    static TestBox box;
    set_choice_box(box.box());
    at_shutdown([] { (void)!write(2, "[hook]", 6); });
    struct EndsAgain {
      ~EndsAgain() {
        const bool asked = raise_error(open_error()) != ErrorAnswer::Default || box.calls != 0;
        (void)!write(2, asked ? "[asked]" : "[default]", asked ? 7 : 9);
        at_exit_message("again");
        terminate_program(4);
      }
    };
    const EndsAgain e;
    at_exit_message("first;");
    terminate_program(0);
  });
  EXPECT_EQ(u.status, 4);
  EXPECT_EQ(u.err, "[default][hook]first;again");
}

TEST_F(Errors, AWorkerHandsItsFailureToTheThreadThatJoins) {
  TestBox box;
  box.answer = 1;  // Default
  set_choice_box(box.box());
  ErrorAnswer in_worker = ErrorAnswer::Retry;
  bool raised = false;
  const int status = run_program([&] {
    std::thread worker([&in_worker] { in_worker = raise_error(open_error()); });
    worker.join();
    EXPECT_EQ(box.calls, 0);  // the worker asked nobody
    raised = raise_worker_failure();
    EXPECT_FALSE(raise_worker_failure());  // raised once
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(in_worker, ErrorAnswer::Default);
  EXPECT_TRUE(raised);
  EXPECT_EQ(box.calls, 1);
  EXPECT_EQ(box.message, "Error DBFNTX/1001  Open error: records.dbf");
  EXPECT_EQ(box.choices, (std::vector<std::string>{"Quit", "Default"}));  // no Retry
}

TEST_F(Errors, HooksRunOnceEvenWhenAHookEndsTheProgram) {
  ChildResult r = run_child([] {
    at_shutdown([] { (void)!write(2, "A", 1); });
    at_shutdown([] { (void)!write(2, "B", 1); });
    at_shutdown([] {
      (void)!write(2, "C", 1);
      at_exit_message("inner");
      terminate_program(3);   // e.g. an error while closing, answered Quit
    });
    at_exit_message("outer;");
    terminate_program(0);
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "CBAouter;inner");
  ChildResult n = run_child([] {
    int runs = 0;
    at_shutdown([&runs] {
      ++runs;
      (void)!write(2, runs == 1 ? "once" : "again", runs == 1 ? 4 : 5);
    });
    run_shutdown_hooks();
    run_shutdown_hooks();
    _exit(0);
  });
  EXPECT_EQ(n.status, 0);
  EXPECT_EQ(n.err, "once");
}

}  // namespace
}  // namespace zb
