// The fixed-width text driver ("SDF"): one line per record, the fields
// side by side at their widths, CR LF after each line, 0x1A after the last.
#pragma once

#include "table/text_table.h"

namespace zb {

class SdfExport : public TextExport {
 public:
  SdfExport() : TextExport("SDF") {}

 protected:
  size_t max_line() const override { return rec_.record_length() + 2; }
  size_t format_line(char* dst) const override;
};

class SdfImport : public TextImport {
 public:
  // block_size: the size of one read of the file (tests use small ones).
  explicit SdfImport(size_t block_size = LineReader::kBlockSize)
      : TextImport("SDF", block_size) {}

 protected:
  LineRead read_line() override;
};

}  // namespace zb
