// The layout of a table file (.dbf), byte for byte.  All numbers are
// little-endian.
//
//   offset  size  the file header (32 bytes)
//        0     1  version: 0x03 (a table without memo fields)
//        1     3  date of the last write: years since 1900, month, day
//        4     4  record count
//        8     2  header length: 32 + 32 * fields + 2
//       10     2  record length: 1 (the deletion flag) + the field lengths
//       12    16  zero
//       28     1  0x01 when the table has an index file of its own, else 0
//       29     3  zero
//
//   offset  size  a field descriptor (32 bytes each, from offset 32)
//        0    11  name: upper case, at most 10 bytes, zero-filled
//       11     1  type: 'C' character, 'N' numeric, 'L' logical, 'D' date
//       12     4  zero
//       16     1  length (a 'C' field: the low byte of its length)
//       17     1  decimals (a 'C' field: the high byte of its length)
//       18    14  zero
//
//   After the descriptors: 0x0D, then 0x00; the header length ends there.
//   The records follow back to back, each its deletion flag (' ' or '*')
//   and the fields' text; 0x1A after the last record ends the file.
//
// A file is read as far as these rules hold: an unknown version, a
// descriptor of another type or with an empty name, or a record longer
// than 65535 bytes is corruption.
#pragma once

#include <cstddef>
#include <cstdint>

#include "table/dbf.h"

namespace zb::dbf {

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDescriptorSize = 32;
constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kDescriptorEnd = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint32_t kMaxRecordLength = 65535;
constexpr uint32_t kMaxFields = 2046;  // the header length stays within 65535
// The header counts records in 32 bits and the phantom record has the
// number count + 1, so a table holds at most 0xFFFFFFFE records.
constexpr uint32_t kMaxRecords = 0xFFFFFFFEu;

inline uint32_t header_length(size_t fields) {
  return kHeaderSize + kDescriptorSize * static_cast<uint32_t>(fields) + 2;
}

// White space a name or number text may start with.
inline bool is_leading_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct HeaderFields {
  uint32_t record_count = 0;
  uint32_t header_length = 0;
  uint32_t record_length = 0;
  bool index_flag = false;
  int years_since_1900 = 0;
  int month = 1;
  int day = 1;
};

// Writes the 32 header bytes at out (bytes 12 to 27 and 29 to 31 are left
// as they are).
void encode_header(const HeaderFields& h, uint8_t* out);

// Writes the descriptor of f at d (32 zeroed bytes) and brings f to the
// form the file keeps: type and name upper case, the name cut to 10
// bytes, the fixed lengths of 'L' and 'D', no decimals but for 'N'.
// False for a type the file does not hold.
bool encode_descriptor(FieldDesc& f, uint8_t* d);

// One descriptor as read: the name up to the first zero byte (byte 10
// counts as zero), leading white space and trailing blanks dropped, upper
// case; the type and its length.  False for an empty name or a type the
// engine does not read.
bool decode_descriptor(const uint8_t* d, FieldDesc& f);

}  // namespace zb::dbf
