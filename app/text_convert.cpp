// Block-wise conversion of a text file into a work file through the file
// functions.
#include "app/text_convert.h"

#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"

namespace zb {

std::string convert_block(std::string_view block) {
  // Both replacements in one pass: the bytes of the first (every LF
  // preceded by a CR) are paired as the second takes them, a CR waiting
  // until the next byte shows whether it is the first of a pair.
  std::string out;
  out.reserve(block.size() + block.size() / 4 + 8);
  bool cr_waiting = false;
  auto take = [&](char c) {
    if (c == '\r') {
      if (cr_waiting) out.push_back('\r');
      cr_waiting = !cr_waiting;
      return;
    }
    if (cr_waiting) out.push_back('\r');
    cr_waiting = false;
    out.push_back(c);
  };
  for (char c : block) {
    if (c == '\n') take('\r');
    take(c);
  }
  if (cr_waiting) out.push_back('\r');
  return out;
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
    const int64_t bytes_read = FREAD(infile, &buffer, count);
    std::string converted = convert_block(buffer.s);
    console_tick();
    if (bytes_read < kConvertBlock) {
      size_t kept = converted.size();
      while (kept > 0 && converted[kept - 1] == ' ') --kept;
      FWRITE(outfile, Value::string(std::move(converted)),
             Value::integer(static_cast<int64_t>(kept)));
      break;
    }
    FWRITE(outfile, Value::string(std::move(converted)));
  }
  FCLOSE(infile);
  FCLOSE(outfile);
}

}  // namespace zb
