// The run's hold on its working directory.
//
// A run erases and rewrites a fixed set of files in the current directory,
// so two runs there at once would overwrite each other's files.  While a
// DirectoryHold is held, a second run in the same directory cannot get
// one: it is told so through the error handler ("Directory in use by
// another run", with Retry) and touches nothing.  The hold is a lock on
// the directory itself, released when the hold ends or the process ends,
// however it ends; it leaves no file behind.
#pragma once

#include <string>

#include "runtime/status.h"

namespace zb {

class DirectoryHold {
 public:
  DirectoryHold() = default;
  ~DirectoryHold();
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;

  // Takes the hold on the directory (the current one by default), asking
  // the handler while another run has it.  False when the handler did not
  // retry.
  bool acquire(const std::string& dir = ".");
  // One attempt: the failure it would raise, OK when held (or when the
  // folder cannot be held at all: the run's own opens say why).
  Status try_acquire(const std::string& dir = ".");

 private:
  int handle_ = -1;
};

}  // namespace zb
