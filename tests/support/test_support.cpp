/*
 * Gives a test its own working directory and simple whole-file access inside it. Constructing a
 * ScratchDir changes the current directory of the whole process, so relative names passed to the
 * file helpers land there until the destructor goes back and deletes the tree.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <stdexcept>
#include <algorithm>

namespace zbtest {

ScratchDir::ScratchDir() {
  std::error_code ec;
  old_cwd_ = std::filesystem::current_path(ec).string();
  std::random_device seed;
  std::mt19937_64 rng(seed());
  const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string name = "zbtest.";
    for (int i = 0; i < 8; ++i) name += digits[rng() % 36];
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    // create_directory returns false for a name that is already taken, so a collision just leads
    // to another attempt.
    if (std::filesystem::create_directory(dir, ec)) path_ = dir.string();
  }
  if (path_.empty()) throw std::runtime_error("no scratch directory");
  std::filesystem::current_path(path_, ec);
  if (ec) throw std::runtime_error("cannot work in the scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leave the directory first, since some systems refuse to remove the current one.
  if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened reads as an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& name) { return std::filesystem::exists(name); }

std::vector<std::string> dir_entries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zbtest
