// The inputs of a run taken together: what the full and the lean run read
// when the input is more than one plain text file.
//
// A Corpus names the files in order (input_list.h), the reading options,
// where warnings go and the hook a wait for input calls.  Its lines are
// the lines of each text input, converted by itself as a text file is,
// then one line for each post of the other inputs; an input's last line
// never runs on into the next input's first.  plain_text_file() tells
// whether the corpus is one uncompressed text file given by name (a
// regular file: a pipe is looked at by the readers only): that one the
// runs read exactly as they always have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/inputs/input_list.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/read_options.h"

namespace zb {

struct Corpus {
  std::vector<InputFile> inputs;
  ReadOptions read;
  PostFilter::Warn warn;
  void (*wait_hook)() = nullptr;
};

// True for one input, a regular file by name, neither compressed nor read
// as JSON or CSV, as its first bytes (head) and its name tell.
bool plain_text_file(const Corpus& corpus, std::string_view head);

}  // namespace zb
