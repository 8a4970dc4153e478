// What a line is known to hold besides its text: a post read from a
// format that has them gives its time (seconds since 1970-01-01 00:00
// UTC), language and author; a line of text input has none.  The views
// are valid while the line is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zb {

struct LineFields {
  std::optional<int64_t> time;
  std::string_view lang;
  std::string_view author;
};

}  // namespace zb
