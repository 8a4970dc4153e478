// Block-wise conversion of a text file into a work file through the file
// functions.
#include "app/text_convert.h"

#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"

namespace zb {

std::string convert_block(std::string_view block) {
  // First pass: LF -> CR LF.
  std::string a;
  a.reserve(block.size() + block.size() / 8 + 8);
  for (char c : block) {
    if (c == '\n') a.push_back('\r');
    a.push_back(c);
  }
  // Second pass: CR CR -> CR, pairs taken left to right.
  std::string b;
  b.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '\r' && i + 1 < a.size() && a[i + 1] == '\r') {
      b.push_back('\r');
      ++i;
    } else {
      b.push_back(a[i]);
    }
  }
  return b;
}

void text_convert(const std::string& vinp, const std::string& vout) {
  ZB_PROC("TEXTCONVERT");
  const Value infile = Value::integer(FOPEN(Value::string(vinp)));
  FERASE(Value::string(vout));
  const Value outfile = Value::integer(FCREATE(Value::string(vout)));
  const Value count = Value::integer(kConvertBlock);
  Value buffer;
  for (;;) {
    ZB_LINE();
    // A fresh buffer of blanks each block, so a short read leaves blanks
    // after the bytes read.
    buffer = Value::string(std::string(kConvertBlock, ' '));
    const int64_t v1fc = FREAD(infile, &buffer, count);
    std::string converted = convert_block(buffer.s);
    console_tick();
    if (v1fc < kConvertBlock) {
      size_t v2fc = converted.size();
      while (v2fc > 0 && converted[v2fc - 1] == ' ') --v2fc;
      FWRITE(outfile, Value::string(std::move(converted)),
             Value::integer(static_cast<int64_t>(v2fc)));
      break;
    }
    FWRITE(outfile, Value::string(std::move(converted)));
  }
  FCLOSE(infile);
  FCLOSE(outfile);
}

}  // namespace zb
