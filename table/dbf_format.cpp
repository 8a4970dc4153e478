// Encoding and decoding of a table file's header and field descriptors.
#include "table/dbf_format.h"

#include <cstring>
#include <string>
#include <string_view>

#include "runtime/ascii.h"
#include "runtime/little_endian.h"

namespace zb::dbf {

void encode_header(const HeaderFields& h, uint8_t* out) {
  out[0] = kVersion;
  out[1] = static_cast<uint8_t>(h.years_since_1900);
  out[2] = static_cast<uint8_t>(h.month);
  out[3] = static_cast<uint8_t>(h.day);
  le::put_u32(out + 4, h.record_count);
  // At the kMaxFields limit the length is 32 + 32 * 2046 + 2 = 65506, so the cast to 16 bits loses
  // nothing.
  le::put_u16(out + 8, static_cast<uint16_t>(h.header_length));
  le::put_u16(out + 10, static_cast<uint16_t>(h.record_length));
  out[28] = h.index_flag ? 0x01 : 0x00;
}

bool encode_descriptor(FieldDesc& f, uint8_t* d) {
  f.type = ascii::to_upper(f.type);
  std::string name;
  // Stopping at 10 characters leaves d[10] at the zero the caller put there, which ends the name.
  for (size_t k = 0; k < f.name.size() && k < 10; ++k) name.push_back(ascii::to_upper(f.name[k]));
  std::memcpy(d, name.data(), name.size());
  d[11] = static_cast<uint8_t>(f.type);
  switch (f.type) {
    case 'C':
      f.dec = 0;
      // Both bytes belong to the length here: 300 is 0x012C and is stored as 2C 01, so d[17] holds
      // no decimals.
      le::put_u16(d + 16, static_cast<uint16_t>(f.len));
      break;
    case 'N':
      d[16] = static_cast<uint8_t>(f.len & 0xFF);
      d[17] = static_cast<uint8_t>(f.dec & 0xFF);
      break;
    case 'L':
      f.len = 1;
      f.dec = 0;
      d[16] = 1;
      break;
    case 'D':
      f.len = 8;
      f.dec = 0;
      d[16] = 8;
      break;
    default:
      // By now d holds the name and type bytes and f.type is upper case; only f.name is unchanged.
      return false;
  }
  f.name = std::move(name);
  return true;
}

bool decode_descriptor(const uint8_t* d, FieldDesc& f) {
  size_t end = 0;
  while (end < 10 && d[end] != 0) ++end;
  std::string_view raw(reinterpret_cast<const char*>(d), end);
  size_t b = 0;
  while (b < raw.size() && is_leading_space(raw[b])) ++b;
  raw.remove_prefix(b);
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  // f is still untouched at this point, whereas a refusal of the type below leaves the new name
  // and type in it.
  if (raw.empty()) return false;
  f.name.clear();
  for (char c : raw) f.name.push_back(ascii::to_upper(c));
  // The type is taken as stored, so a lower-case letter is refused.
  f.type = static_cast<char>(d[11]);
  f.dec = 0;
  switch (f.type) {
    case 'C':
      f.len = le::get_u16(d + 16);
      return true;
    case 'N':
      f.len = d[16];
      f.dec = d[17];
      return true;
    case 'L':
      f.len = 1;
      return true;
    case 'D':
      f.len = 8;
      return true;
    default:
      return false;
  }
}

}  // namespace zb::dbf
