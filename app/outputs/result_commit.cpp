// The commit marker: written, followed, removed.
#include "app/outputs/result_commit.h"

#include <cerrno>
#include <string_view>

#include "app/rules/run_files.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
#include "runtime/path.h"

namespace zb {

namespace {

// Compared together with its LF, so a first line that merely starts the same, such as "zembar
// commit 10", does not match.
constexpr std::string_view kFirstLine = "zembar commit 1";

Status rename_failure(const std::string& name, int err) {
  return ErrorBuilder("BASE", fail::kResultRename).file(name).dos_code(os::dos_code(err));
}

// Names go in as they are, so each must be one that parse_marker takes back: not empty, with no
// separator and no LF.
std::string marker_text(const std::vector<CommitAction>& actions) {
  std::string text(kFirstLine);
  text += '\n';
  for (const CommitAction& a : actions) {
    text += a.kind == CommitAction::Rename ? "R " : "D ";
    text += a.name;
    text += '\n';
  }
  return text;
}

// The actions of a marker's text; false when it is no marker of ours.
bool parse_marker(std::string_view text, std::vector<CommitAction>* actions) {
  // substr stops at the end of the text, so an empty or short marker compares unequal here and
  // remove_prefix below never runs past the end.
  if (text.substr(0, kFirstLine.size() + 1) != std::string(kFirstLine) + "\n") return false;
  text.remove_prefix(kFirstLine.size() + 1);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A last line without its LF refuses the whole marker, so a name that was cut short is never
    // acted on.
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The shortest line is a letter, a blank and a name of one byte: "R a" has size 3.
    if (line.size() < 3 || (line[0] != 'R' && line[0] != 'D') || line[1] != ' ') return false;
    const std::string_view name = line.substr(2);
    if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..")
      return false;
    // Lines before a bad one are already in the list when false is returned, so the caller must
    // then drop the list.
    actions->push_back({line[0] == 'R' ? CommitAction::Rename : CommitAction::Remove,
                        std::string(name)});
  }
  return true;
}

// Makes the actions in order, then removes the marker.
Status follow(const std::string& dir, const std::vector<CommitAction>& actions) {
  for (const CommitAction& a : actions) {
    const std::string name = path::in_folder(dir, a.name);
    if (a.kind == CommitAction::Remove) {
      // The outcome is not looked at: the file may never have existed, or an earlier pass over the
      // same list may have removed it.
      os::remove_file(name);
      continue;
    }
    const std::string temp = name + ".part";
    if (!os::entry_exists(temp)) continue;  // renamed before the run was killed
    if (const int e = os::rename_file(temp, os::resolve(name)); e != 0)
      return rename_failure(name, e);
  }
  // Must stay last: while the marker exists, the list can be followed again from its start.
  os::remove_file(path::in_folder(dir, kCommitMarker));
  return Status::OK();
}

Status write_marker(const std::string& dir, const std::string& text) {
  const std::string marker = path::in_folder(dir, kCommitMarker);
  const std::string temp = marker + ".part";
  int err = 0;
  const int fd = os::create(temp, os::Share::Exclusive, &err);
  if (fd < 0) return ErrorBuilder("BASE", fail::kResultRename).file(temp).dos_code(err);
  // A short write counts as a failure too.
  const bool written =
      os::write(fd, text.data(), text.size(), &err) == static_cast<int64_t>(text.size());
  int cerr = 0;
  // Closed even after a failed write, so that the descriptor is released; the separate cerr keeps
  // the write's own error for the report.
  const bool closed = os::close(fd, &cerr);
  if (!written || !closed) {
    os::remove_file(temp);
    return ErrorBuilder("BASE", fail::kResultRename).file(temp).dos_code(written ? cerr : err);
  }
  if (const int e = os::rename_file(temp, os::resolve(marker)); e != 0) {
    os::remove_file(temp);
    return rename_failure(marker, e);
  }
  return Status::OK();
}

}  // namespace

Status commit_files(const std::string& dir, const std::vector<CommitAction>& actions) {
  // A folder in a result's place would stop the renames half way.
  for (const CommitAction& a : actions) {
    const std::string name = path::in_folder(dir, a.name);
    if (a.kind == CommitAction::Rename && os::entry_exists(name) && !os::is_regular_file(name))
      return rename_failure(name, EISDIR);
  }
  if (Status s = write_marker(dir, marker_text(actions)); !s.ok()) return s;
  return follow(dir, actions);
}

Status complete_interrupted_commit(const std::string& dir) {
  const std::string marker = path::in_folder(dir, kCommitMarker);
  os::remove_file(marker + ".part");
  if (!os::entry_exists(marker)) return Status::OK();
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (os::map_whole(marker, &data, &size) != 0) return Status::OK();
  // Copied because parse_marker reads the text after the mapping is gone.
  const std::string text(reinterpret_cast<const char*>(data), size);
  os::unmap_whole(data, size);
  std::vector<CommitAction> actions;
  if (!parse_marker(text, &actions)) return Status::OK();
  return follow(dir, actions);
}

}  // namespace zb
