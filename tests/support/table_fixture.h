// Shared fixture of the table engine tests: a scratch directory, a test
// error handler that records every error and answers from a queue
// (Default when the queue is empty), and byte helpers.
#pragma once

#include <ctime>
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "support/test_support.h"
#include "table/dbf.h"
#include "table/workarea.h"

namespace zbtest {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = zb::set_error_handler([this](const zb::RtError& e) {
      errors.push_back(e);
      if (on_error) on_error(e);
      if (!answers.empty()) {
        zb::ErrorAnswer a = answers.front();
        answers.pop_front();
        return a;
      }
      return zb::ErrorAnswer::Default;
    });
  }
  void TearDown() override {
    zb::DBCLOSEALL();
    zb::select_area_number(1);
    zb::set_error_handler(prev_);
  }

  // The single recorded error; fails the test when there is not exactly one.
  const zb::RtError& only_error() {
    EXPECT_EQ(errors.size(), 1u);
    static zb::RtError none;
    return errors.empty() ? none : errors.back();
  }

  ScratchDir dir;
  std::vector<zb::RtError> errors;
  std::deque<zb::ErrorAnswer> answers;
  std::function<void(const zb::RtError&)> on_error;

 private:
  zb::ErrorHandler prev_;
};

inline zb::FieldDesc field(const char* name, char type, uint32_t len, uint32_t dec = 0) {
  zb::FieldDesc f;
  f.name = name;
  f.type = type;
  f.len = len;
  f.dec = dec;
  return f;
}

inline uint32_t u32_at(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[off + i]);
  return v;
}

inline uint32_t u16_at(const std::string& b, size_t off) {
  return static_cast<uint8_t>(b[off]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[off + 1])) << 8);
}

// Today's local date as the header holds it: year - 1900, month, day.
inline std::string today_bytes() {
  const time_t now = time(nullptr);
  const struct tm lt = *std::localtime(&now);
  std::string d(3, '\0');
  d[0] = static_cast<char>(lt.tm_year);
  d[1] = static_cast<char>(lt.tm_mon + 1);
  d[2] = static_cast<char>(lt.tm_mday);
  return d;
}

// A table file written by hand from the format: header, descriptors,
// 0x0D 0x00, the records and 0x1A.  count_in_header overrides the count.
struct RawField {
  std::string name;
  char type;
  uint8_t len;
  uint8_t dec;
};
inline std::string raw_table(const std::vector<RawField>& fs, const std::vector<std::string>& recs,
                             int64_t count_in_header = -1, uint8_t version = 0x03) {
  uint32_t hdr = 32 + 32 * static_cast<uint32_t>(fs.size()) + 2;
  uint32_t rec = 1;
  for (const auto& f : fs) rec += (f.type == 'C') ? f.len + 256u * f.dec : f.len;
  std::string b(32, '\0');
  b[0] = static_cast<char>(version);
  b[1] = 99;
  b[2] = 7;
  b[3] = 4;
  uint32_t n = count_in_header < 0 ? static_cast<uint32_t>(recs.size())
                                   : static_cast<uint32_t>(count_in_header);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  b[8] = static_cast<char>(hdr & 0xFF);
  b[9] = static_cast<char>(hdr >> 8);
  b[10] = static_cast<char>(rec & 0xFF);
  b[11] = static_cast<char>(rec >> 8);
  for (const auto& f : fs) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.len);
    d[17] = static_cast<char>(f.dec);
    b += d;
  }
  b += std::string("\x0D\x00", 2);
  for (const auto& r : recs) b += r;
  b += '\x1A';
  return b;
}

}  // namespace zbtest
