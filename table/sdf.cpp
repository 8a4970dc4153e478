#include "table/sdf.h"

#include <cstring>

namespace zb {

size_t SdfExport::format_line(char* dst) const {
  size_t n = rec_.record_length();
  std::memcpy(dst, rec_.bytes(), n);
  dst[n] = '\r';
  dst[n + 1] = '\n';
  return n + 2;
}

int SdfImport::read_line() {
  // The record buffer outside the record bytes is never touched, so the
  // leading byte stays blank.
  return in_.next_line(rec_.bytes(), rec_.record_length());
}

}  // namespace zb
