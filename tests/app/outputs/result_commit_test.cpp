// The results put in place as one step: the commit marker, the renames it
// lists, and the next run finishing those of a run killed among them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/outputs/result_commit.h"
#include "app/rules/run_files.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::dir_entries;
using zbtest::file_exists;
using zbtest::read_file;
using zbtest::ScratchDir;
using zbtest::write_file;

const std::vector<std::string> kNames = {"lotisk.dbf", "lotisk.txt", "word.dbf", "word.txt",
                                         "lotisk.cpg"};

std::vector<CommitAction> renames_and_one_removal() {
  std::vector<CommitAction> actions;
  for (const std::string& n : kNames) actions.push_back({CommitAction::Rename, n});
  actions.push_back({CommitAction::Remove, "word.cpg"});
  return actions;
}

// Old results in place, the new ones complete under .part.
void old_results_and_new_parts() {
  for (const std::string& n : kNames) {
    write_file(n, "old " + n);
    write_file(n + ".part", "new " + n);
  }
  write_file("word.cpg", "UTF-8");
}

void expect_all_new() {
  for (const std::string& n : kNames) {
    EXPECT_EQ(read_file(n), "new " + n) << n;
    EXPECT_FALSE(file_exists(n + ".part")) << n;
  }
  EXPECT_FALSE(file_exists("word.cpg"));
  EXPECT_FALSE(file_exists(kCommitMarker));
}

TEST(ResultCommit, PutsEverythingInPlaceAndLeavesNoMarker) {
  ScratchDir dir;
  old_results_and_new_parts();
  ASSERT_TRUE(commit_files("", renames_and_one_removal()).ok());
  expect_all_new();
  // With nothing left to do, the next run's look finds nothing.
  EXPECT_TRUE(complete_interrupted_commit("").ok());
  expect_all_new();
}

// A run killed after k of the renames leaves the marker; the next run
// makes the rest, so the folder holds only new results.
TEST(ResultCommit, ARunKilledAtEachRenameIsFinishedByTheNext) {
  const std::string marker =
      "zembar commit 1\nR lotisk.dbf\nR lotisk.txt\nR word.dbf\nR word.txt\nR lotisk.cpg\n"
      "D word.cpg\n";
  for (size_t k = 0; k <= kNames.size(); ++k) {
    SCOPED_TRACE(k);
    ScratchDir dir;
    old_results_and_new_parts();
    write_file(kCommitMarker, marker);
    for (size_t i = 0; i < k; ++i)
      ASSERT_EQ(std::rename((kNames[i] + ".part").c_str(), kNames[i].c_str()), 0);
    ASSERT_TRUE(complete_interrupted_commit("").ok());
    expect_all_new();
  }
}

// Killed while the marker was written: nothing was put in place, and the
// half marker goes.
TEST(ResultCommit, AHalfWrittenMarkerIsUndone) {
  ScratchDir dir;
  old_results_and_new_parts();
  write_file(std::string(kCommitMarker) + ".part", "zembar commit 1\nR lotisk.d");
  ASSERT_TRUE(complete_interrupted_commit("").ok());
  for (const std::string& n : kNames) EXPECT_EQ(read_file(n), "old " + n) << n;
  EXPECT_FALSE(file_exists(std::string(kCommitMarker) + ".part"));
}

// A marker that is not this program's, or names outside its folder, is
// left alone and followed in no part.
TEST(ResultCommit, AForeignMarkerIsNotFollowed) {
  for (const char* text : {"something else\nR lotisk.dbf\n", "zembar commit 1\nR ../lotisk.dbf\n",
                           "zembar commit 1\nX lotisk.dbf\n", "zembar commit 1\nR lotisk.dbf"}) {
    SCOPED_TRACE(text);
    ScratchDir dir;
    old_results_and_new_parts();
    write_file(kCommitMarker, text);
    EXPECT_TRUE(complete_interrupted_commit("").ok());
    EXPECT_EQ(read_file("lotisk.dbf"), "old lotisk.dbf");
    EXPECT_TRUE(file_exists(kCommitMarker));
  }
}

// A folder in a result's place: refused before the marker, nothing moved.
TEST(ResultCommit, AFolderInAResultsPlaceChangesNothing) {
  ScratchDir dir;
  old_results_and_new_parts();
  std::remove("word.txt");
  ASSERT_EQ(::mkdir("word.txt", 0755), 0);
  const Status s = commit_files("", renames_and_one_removal());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().subsystem, "BASE");
  EXPECT_EQ(s.error().gencode, EG_CREATE);
  EXPECT_EQ(s.error().subcode, 1007);
  EXPECT_EQ(s.error().filename, "word.txt");
  EXPECT_EQ(read_file("lotisk.dbf"), "old lotisk.dbf");
  EXPECT_TRUE(file_exists("lotisk.dbf.part"));
  EXPECT_FALSE(file_exists(kCommitMarker));
}

// In a folder of its own (the lean run's -o), names stay in it.
TEST(ResultCommit, WorksInTheNamedFolder) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("out", 0755), 0);
  write_file("out/a.txt.part", "new");
  write_file("out/" + std::string(kCommitMarker), "zembar commit 1\nR a.txt\n");
  ASSERT_TRUE(complete_interrupted_commit("out").ok());
  EXPECT_EQ(read_file("out/a.txt"), "new");
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace zb
