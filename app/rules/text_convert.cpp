// Block-wise conversion of a text file into a work file through the file
// functions.
#include "app/rules/text_convert.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/rules/utf16_text.h"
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

namespace {

// The work file's last block: the bytes padded with blanks to a block,
// converted, then without their trailing blanks.
void write_last_block(const Value& outfile, std::string block) {
  block.resize(kConvertBlock, ' ');
  std::string converted = convert_block(block);
  size_t kept = converted.size();
  while (kept > 0 && converted[kept - 1] == ' ') --kept;
  FWRITE(outfile, Value::string(std::move(converted)), Value::integer(static_cast<int64_t>(kept)));
}

}  // namespace

void text_convert(const std::string& source, const std::string& work_file, bool decode_utf16) {
  ZB_PROC("TEXTCONVERT");
  const Value infile = Value::integer(FOPEN(Value::string(source)));
  FERASE(Value::string(work_file));
  const Value outfile = Value::integer(FCREATE(Value::string(work_file)));
  const Value count = Value::integer(kConvertBlock);
  Value buffer;
  // A UTF-16 source (decode_utf16, a mark in its first block) is decoded
  // into `decoded` and that stream converted block by block, as a UTF-8
  // file of the same text would be.
  std::optional<Utf16Decoder> decoder;
  std::string decoded;
  for (bool first = true;; first = false) {
    ZB_LINE();
    // A fresh buffer of blanks each block, so a short read leaves blanks
    // after the bytes read.
    buffer = Value::string(std::string(kConvertBlock, ' '));
    const int64_t bytes_read = FREAD(infile, &buffer, count);
    const std::string_view got(buffer.s.data(), static_cast<size_t>(std::max<int64_t>(bytes_read, 0)));
    if (first && decode_utf16 && utf16_mark(got) != TextEncoding::Bytes) {
      decoder.emplace(utf16_mark(got));
      decoder->feed(got.substr(2), decoded);
    } else if (decoder) {
      decoder->feed(got, decoded);
    }
    console_tick();
    if (decoder) {
      if (bytes_read < kConvertBlock) decoder->finish(decoded);
      size_t off = 0;
      for (; decoded.size() - off >= static_cast<size_t>(kConvertBlock); off += kConvertBlock)
        FWRITE(outfile, Value::string(convert_block(std::string_view(decoded).substr(off, kConvertBlock))));
      decoded.erase(0, off);
      if (bytes_read < kConvertBlock) {
        write_last_block(outfile, std::move(decoded));
        break;
      }
      continue;
    }
    if (bytes_read < kConvertBlock) {
      write_last_block(outfile, std::string(got));
      break;
    }
    FWRITE(outfile, Value::string(convert_block(buffer.s)));
  }
  FCLOSE(infile);
  FCLOSE(outfile);
}

}  // namespace zb
