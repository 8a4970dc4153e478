// Helpers shared by the fuzz targets: a reader that carves typed values out
// of the fuzzer's bytes, a check that aborts with a message (the fuzzer
// records the input as a crash), and a scratch directory for targets that
// go through files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace zbfuzz {

// Reads values front to back; once the bytes are used up every read gives
// zero or an empty string, so any input decodes to something.
class Input {
 public:
  Input(const uint8_t* data, size_t size)
      : p_(reinterpret_cast<const char*>(data)), n_(size) {}

  uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return static_cast<uint8_t>(*p_++);
  }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  // A value in [lo, hi].
  int64_t range(int64_t lo, int64_t hi) {
    uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    uint16_t raw = static_cast<uint16_t>(byte() | (byte() << 8));
    return lo + static_cast<int64_t>(raw % span);
  }
  // A string of length given by one byte (at most what is left).
  std::string_view str() {
    size_t len = byte();
    return take(len);
  }
  std::string_view take(size_t len) {
    if (len > n_) len = n_;
    std::string_view s(p_, len);
    p_ += len;
    n_ -= len;
    return s;
  }
  std::string_view rest() { return take(n_); }
  size_t left() const { return n_; }

 private:
  const char* p_;
  size_t n_;
};

// Shows a byte string with non-printable bytes escaped.
inline std::string show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define ZBFUZZ_CHECK(cond, detail)              \
  do {                                          \
    if (!(cond)) ::zbfuzz::fail(#cond, detail); \
  } while (0)

// Whole-file helpers for the inputs a target writes and the files it reads
// back.
inline void write_bytes(const std::string& name, std::string_view bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) fail("cannot write an input file", name);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    fail("short write of an input file", name);
  std::fclose(f);
}

inline std::string read_bytes(const std::string& name) {
  std::string out;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A private directory for the life of the process, removed at exit.  On
// tmpfs when there is one, so that the commit to disk at close costs
// nothing.  The current directory stays as it is: the fuzzer reads its
// corpus through relative names.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/zbfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) fail("mkdtemp");
    static std::string to_remove;
    to_remove = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(to_remove, ec);
    });
    return tmpl;
  }();
  return dir;
}

}  // namespace zbfuzz
