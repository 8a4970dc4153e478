// The NTX index file layout: the 1024-byte header block, the 1024-byte
// pages with their offset table and item slots, the max-keys rule, and the
// key text that a value gives for an index of a given key type.
//
// Pages are handled as raw 1024-byte images through PageRef, so a cached
// page is exactly the block on disk.  PageRef never allocates; it reads
// and writes the image in place.
#pragma once

#include <cstdint>
#include <cstring>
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
