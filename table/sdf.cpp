#include "table/sdf.h"

#include <cstring>

#include "runtime/settings.h"
#include "runtime/utf8.h"

namespace zb {

size_t SdfExport::format_line(char* dst) const {
  size_t n = rec_.record_length();
  std::memcpy(dst, rec_.bytes(), n);
  dst[n] = '\r';
  dst[n + 1] = '\n';
  return n + 2;
}

LineRead SdfImport::read_line() {
  // The record buffer outside the record bytes is never touched, so the
  // leading byte stays blank.
  const LineRead r = in_.next_line(rec_.bytes(), rec_.record_length());
  if (r == LineRead::Line && g_settings.utf8) {
    // A character field keeps only whole characters: one that the field's
    // end cuts in two is blanked.
    for (const FieldDesc& fd : rec_.fields()) {
      if (fd.type != 'C') continue;
      char* p = rec_.bytes() + fd.offset - 1;
      const size_t keep = utf8_complete_length(std::string_view(p, fd.len));
      if (keep < fd.len) std::memset(p + keep, ' ', fd.len - keep);
    }
  }
  return r;
}

}  // namespace zb
