// The inputs of a run, from the names on the command line.
//
// expand_inputs() turns FILE, DIR and "-" arguments into the files to
// read, in order: a file as given; "-" the standard input (once at most);
// a folder its regular files in byte order of their names, hidden ones
// (starting with '.') left out, and with recursive its sub-folders too,
// each at the place of its name (symbolic links to folders are not
// followed, so no folder is read twice through a loop).  A name that
// does not exist, or a folder that cannot be listed, fails with one line
// in *why.  A folder that holds no file gives no input, and is no error.
#pragma once

#include <string>
#include <vector>

namespace zb {

struct InputFile {
  std::string path;  // to open: as given, or the folder's name joined with the file's
  bool standard_input = false;
  std::string name;  // for messages, when it differs from path (empty: path)
};

bool expand_inputs(const std::vector<std::string>& names, bool recursive,
                   std::vector<InputFile>* out, std::string* why);

}  // namespace zb
