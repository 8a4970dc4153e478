// Putting a set of finished files in place as one step, so that a run
// killed in the middle of its renames leaves either all old or all new
// results once the next run has started.
//
// commit_files() writes the commit marker, makes the renames and removals
// it lists in their order, and removes the marker.  The marker is placed
// by a rename of its own, so it is there whole or not at all; a run that
// finds one (complete_interrupted_commit, called while it holds the
// folder and before it writes anything) makes what is left of the list:
// a rename whose temporary file is gone was made already.
//
// The marker, kCommitMarker in the output folder (run_files.h), is text,
// every line ended by one LF:
//   line 1   "zembar commit 1"
//   then     "R name"  rename name.part to name
//            "D name"  remove name
// A name is a plain file name in the marker's folder (no separator).  A
// marker whose first line differs is no marker of this program's and is
// left alone.
#pragma once

#include <string>
#include <vector>

#include "runtime/path.h"
#include "runtime/status.h"

namespace zb {

struct CommitAction {
  enum Kind { Rename, Remove };
  Kind kind;
  std::string name;  // in the folder; a rename takes name + ".part"
};

// Puts the files in place in dir (empty: the current directory).  Before
// the marker: a target that is a folder, or a marker that cannot be
// written, fails with nothing changed (BASE/1007 Create error).  A rename
// that fails after it keeps the marker, so that the next run finishes.
Status commit_files(const std::string& dir, const std::vector<CommitAction>& actions);

// Finishes the commit of a run in dir that was killed in the middle of it
// (see above); OK with nothing to do.  A half-written marker
// (kCommitMarker + ".part") is removed: its run had put nothing in place.
Status complete_interrupted_commit(const std::string& dir);

}  // namespace zb
