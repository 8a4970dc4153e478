// Reading fixtures through the input readers, for the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/inputs/input_list.h"
#include "app/inputs/post_reader.h"

namespace zbtest {

inline std::string fixture(const std::string& name) {
  return std::string(ZB_SOURCE_DIR) + "/tests/app/inputs/fixtures/" + name;
}

inline std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

struct ReadResult {
  std::vector<zb::Post> posts;
  zb::ReaderSummary summary;
  std::string error;
  std::vector<std::string> warnings;

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const zb::Post& p : posts) t.push_back(p.text);
    return t;
  }
};

// Every post of the named inputs (fixture names, or paths starting with '/').
inline ReadResult read_posts(const std::vector<std::string>& names,
                             const zb::ReadOptions& options = {}) {
  ReadResult r;
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(n.empty() || n[0] == '/' ? n : fixture(n));
  std::vector<zb::InputFile> files;
  if (!zb::expand_inputs(paths, options.recursive, &files, &r.error)) return r;
  zb::PostReader reader(files, options, [&r](const std::string& w) { r.warnings.push_back(w); });
  while (const zb::Post* p = reader.next()) r.posts.push_back(*p);
  r.summary = reader.summary();
  r.error = reader.error();
  return r;
}

// The name as the messages show it: the path of a fixture.
inline std::string shown(const std::string& name) { return fixture(name); }

}  // namespace zbtest
