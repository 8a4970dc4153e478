// The one check every run makes before it creates, erases or renames a
// file: no name it may write in its folder reaches the user's input or
// stop-word list.  And the removal, once the run holds its folder, of the
// files that earlier runs left when they were killed.
//
// The names are compared by the files' identities (os::overwrites): the
// same file under another spelling (letter case, "./", a trailing dot on
// Windows, a link to it) counts, a symbolic link among the run's names
// does not on POSIX, where the run replaces the link.  Nothing is written
// or erased by the check itself.
#pragma once

#include <string>
#include <vector>

namespace zb {

// What a run may touch in its folder: the names it creates, erases or
// renames onto, and the files of earlier runs it removes at its start
// (names, or wildcard patterns with "*" and "?").
struct RunNames {
  std::vector<std::string> written;
  std::vector<std::string> leftovers;
};

// The first of the run's names in dir (a written name, or an existing file
// that a leftover name or pattern matches) whose writing or removal would
// destroy one of the users' files (empty names are skipped); "" when
// none would.  dir empty: the current directory.
std::string overwritten_input(const std::vector<std::string>& users, const RunNames& names,
                              const std::string& dir = "");

// The check as the runs make it: a clash is the error BASE/1004 "Input
// file would be overwritten" naming the file, raised through the handler
// with Retry (which checks again).  True when nothing clashes.
bool inputs_safe(const std::vector<std::string>& users, const RunNames& names,
                 const std::string& dir = "");

// Removes the files in dir that the leftover names and patterns match,
// and returns their names (as found in dir).  Only for a run that holds
// the folder (DirectoryHold) and has passed the check: no other run's
// files and none of the user's are among them then.  A file that cannot
// be removed is left.
std::vector<std::string> remove_leftovers(const RunNames& names, const std::string& dir = "");

}  // namespace zb
