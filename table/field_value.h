// The values of a table's fields as their bytes in a record hold them.
//
// Character fields hold the text padded with spaces; numeric fields the
// number right-aligned in the field's width with its decimals; logical
// fields T or F (T, t, Y, y read as true, anything else as false); date
// fields YYYYMMDD, or eight spaces for an empty date.  These functions only
// convert: the table that calls them reports what they refuse.
#pragma once

#include <string_view>

#include "runtime/value.h"
#include "table/dbf.h"

namespace zb {

// The value of field f held in bytes (the field's length).
Value decode_field(const FieldDesc& f, std::string_view bytes);

enum class FieldFit {
  Stored,      // the bytes hold the value
  WrongType,   // the value is not of the field's type; bytes unchanged
  TooWide,     // a number that does not fit: the bytes are all '*'
};

// Writes v into p (the field's length); utf8 keeps a character field from
// ending inside a character.
FieldFit encode_field(const FieldDesc& f, const Value& v, char* p, bool utf8);

}  // namespace zb
