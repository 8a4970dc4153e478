// The layout of an index file (.ntx), byte for byte.  All numbers are
// little-endian.  The file is a run of 1024-byte blocks: the header block
// at offset 0, then the pages, each at an offset that is a multiple of
// 1024; a page is named by that file offset.  A file stays below 4 GiB
// (kNtxFileLimit in engine_state.h).
//
//   offset  size  the header block (1024 bytes)
//        0     2  signature: 6
//        2     2  version: a change counter, 1 after a build, up by one
//                 when a change moves the root or the free-page list and
//                 once at close when pages changed after that (ntx_tree.h)
//        4     4  root: the offset of the root page; 0 while the index has
//                 no page
//        8     4  free list: the offset of the first free page; 0 for none
//       12     2  item size: key length + 8
//       14     2  key length: 1 to 256
//       16     2  key decimals (a numeric key), else 0
//       18     2  max keys: the most items a page holds (ntx_max_keys)
//       20     2  half page: max keys / 2; a page other than the root
//                 that a removal leaves below it is merged or balanced
//                 with a neighbour
//       22   256  key expression as given ("allwords", "nr", "-nr"),
//                 zero-filled
//      278     1  0x01 for a unique index, else 0
//      279   259  zero
//      538    10  tag name, upper case, zero-filled (none for the run's
//                 indexes)
//      548   476  zero
//   A build writes the whole block; a flush writes only bytes 0 to 11.
//
//   offset  size  a page (1024 bytes), with m = max keys, n = its items
//        0     2  n, 0 to m
//        2     2  x (m + 1): the offset table, byte offsets within the
//                 page: entry i names the slot of item i, entry n the
//                 slot that holds only the right-most child, the entries
//                 after n the spare slots
//   2(m+2)  item size x (m + 1): the slots, each
//                 0  4  child: the offset of the page whose keys come
//                       before this item's key; 0 in a leaf
//                 4  4  record number of the entry
//                 8  key length: the key
//   The bytes after the last slot are zero in the pages written here;
//   (m + 1) * (key length + 10) never passes 1022, so the slots fit.
//
//   A leaf is a page whose item 0 has child 0.  Keys go up in byte order
//   (memcmp over the key length) through the tree in order: child of item
//   0, item 0, child of item 1, item 1, ..., item n-1, right-most child.
//   Equal keys keep the order they were added in: a build adds them in
//   ascending record number; an insert puts an entry after the equal keys
//   already there.  A free page has n = 0 and in the child of item 0 the
//   offset of the next free page (0 ends the list).
//
//   The key of a value, exactly key length bytes:
//     character  the value's first bytes, padded with blanks
//     numeric    the number as STR(value, length, decimals) gives it,
//                leading blanks made '0'; for a negative number the '-'
//                is made '0' and every digit byte c becomes 92 - c ('0'
//                to ',', '9' to '#'), so that byte order is numeric order
//     date       YYYYMMDD, or eight blanks for an empty date
//     logical    T or F
//
// Pages are handled as raw 1024-byte images through PageRef, so a cached
// page is exactly the block on disk.  PageRef never allocates; it reads
// and writes the image in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/little_endian.h"
#include "runtime/value.h"

namespace zb {

constexpr uint32_t kNtxBlock = 1024;
constexpr uint32_t kNtxMaxKeyLen = 256;
constexpr uint16_t kNtxSignature = 6;

// Keys per page for a key length: floor(1022 / (len + 10)) - 1, made even
// when odd and greater than 2.
int ntx_max_keys(int key_len);

// The fields of the header block that the engine reads and writes.
struct NtxHeader {
  uint16_t signature = kNtxSignature;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t free_head = 0;
  uint16_t item_size = 0;
  uint16_t key_len = 0;
  uint16_t key_dec = 0;
  uint16_t max_keys = 0;
  uint16_t half_page = 0;
  std::string key_expr;   // at most 256 bytes
  bool unique = false;
  std::string tag;        // at most 10 bytes; empty for the run's indexes
};

// Writes the full 1024-byte header image into out.
void ntx_encode_header(const NtxHeader& h, uint8_t* out);
// Reads the header fields back from an image (used by tests and checks).
NtxHeader ntx_decode_header(const uint8_t* in);

using le::get_u16;
using le::get_u32;
using le::put_u16;
using le::put_u32;

// The shape of the pages of one index.
struct PageGeom {
  int key_len = 0;
  int item_size = 0;   // key_len + 8
  int max_keys = 0;
  int half = 0;
  static PageGeom for_key_len(int key_len);
  // Byte position of the first item slot: 2 * (max keys + 2).
  int slots_start() const { return 2 * (max_keys + 2); }
};

// An item of a page taken out of its slot (for splits and balancing).
struct NtxItem {
  uint32_t child = 0;
  uint32_t recno = 0;
  std::string key;
};

// A view of one page image.  Item i lives in the slot named by offset
// table entry i; entry n names the slot that holds the right-most child.
class PageRef {
 public:
  PageRef(uint8_t* data, const PageGeom& g) : d_(data), g_(&g) {}
  // The view of no page.
  PageRef() : d_(nullptr), g_(nullptr) {}
  // False for the view of a page that could not be loaded.
  explicit operator bool() const { return d_ != nullptr; }

  int count() const { return get_u16(d_); }
  void set_count(int n) { put_u16(d_, static_cast<uint16_t>(n)); }
  int slot_offset(int i) const { return get_u16(d_ + 2 + 2 * i); }
  void set_slot_offset(int i, int off) { put_u16(d_ + 2 + 2 * i, static_cast<uint16_t>(off)); }

  uint8_t* item(int i) const { return d_ + slot_offset(i); }
  uint32_t child(int i) const { return get_u32(item(i)); }
  void set_child(int i, uint32_t c) { put_u32(item(i), c); }
  uint32_t recno(int i) const { return get_u32(item(i) + 4); }
  const uint8_t* key(int i) const { return item(i) + 8; }
  std::string_view key_view(int i) const {
    return {reinterpret_cast<const char*>(key(i)), static_cast<size_t>(g_->key_len)};
  }
  bool is_leaf() const { return child(0) == 0; }

  // n = 0 and the offset table of a fresh page.
  void init_fresh();
  // True when the count and every used offset stay inside the page.
  bool sane() const;
  // Inserts an item at position pos without moving item bytes: the offset
  // entries pos..n move up and the slot named by entry n+1 takes the item.
  void insert(int pos, uint32_t child, uint32_t recno, const uint8_t* key);
  // Removes item pos; its slot becomes the spare slot after entry n.
  void remove(int pos);
  void set_item(int i, uint32_t child, uint32_t recno, const uint8_t* key);
  NtxItem take(int i) const;

 private:
  uint8_t* d_;
  const PageGeom* g_;
};

// Key type and length from the key's value on the phantom record: usable,
// a value of a kind no key has, or a key of length 0.
struct KeyShape {
  char type = 'C';
  int len = 0;
  int dec = 0;
};
enum class KeyShapeResult { Usable, WrongType, NoWidth };
KeyShapeResult ntx_key_shape(const Value& v, KeyShape& out);

// The full key text of a value: exactly shape.len bytes, appended to out
// after clearing it.
void ntx_key_text(const Value& v, const KeyShape& shape, std::string& out);
// The search key of DBSEEK: a character value is cut to the key length but
// not filled; other kinds give the full key.
void ntx_search_key(const Value& v, const KeyShape& shape, std::string& out);
// The numeric key rules applied to a number text already formatted to the
// key width (leading blanks to "0"; negative: "-" to "0" and 92 - digit).
void ntx_numeric_key(std::string& text);

}  // namespace zb
