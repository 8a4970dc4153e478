// Block-wise conversion of a text file into a work file through the file
// functions.
#include "app/rules/text_convert.h"

#include <cstring>

#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"

namespace zb {

void convert_block_append(std::string& out, std::string_view block) {
  // Both replacements in one pass: the bytes of the first (every LF
  // preceded by a CR) are paired as the second takes them, a CR waiting
  // until the next byte shows whether it is the first of a pair.  Runs of
  // other bytes are copied whole.
  const size_t base = out.size();
  out.resize(base + 2 * block.size() + 1);
  char* d = out.data() + base;
  char* const start = d;
  bool cr_waiting = false;
  auto take_cr = [&] {
    if (cr_waiting) *d++ = '\r';
    cr_waiting = !cr_waiting;
  };
  const char* p = block.data();
  const char* const end = p + block.size();
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    if (q > p) {
      if (cr_waiting) *d++ = '\r';
      cr_waiting = false;
      std::memcpy(d, p, static_cast<size_t>(q - p));
      d += q - p;
      p = q;
      continue;
    }
    if (*p == '\n') {
      take_cr();
      if (cr_waiting) *d++ = '\r';
      cr_waiting = false;
      *d++ = '\n';
    } else {
      take_cr();
    }
    ++p;
  }
  if (cr_waiting) *d++ = '\r';
  out.resize(base + static_cast<size_t>(d - start));
}

std::string convert_block(std::string_view block) {
  std::string out;
  convert_block_append(out, block);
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
