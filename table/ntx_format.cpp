/*
 * Turns index headers, page images and key values into the bytes of an index file and back.
 * PageGeom fixes slot size and capacity for a key length, and PageRef edits a page through its
 * offset table, so items stay in their slots. ntx_key_shape must come first for keys: it takes
 * type and width from a sample value, and ntx_key_text and ntx_search_key then apply that shape. A
 * new page needs init_fresh before insert, which relies on a filled offset table.
 */
#include "table/ntx_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/strings.h"

namespace zb {

int ntx_max_keys(int key_len) {
  // One is taken off the quotient because a page needs a slot and an offset more than its items,
  // for the right-most child. Key length 8 gives 1022 / 18 = 56, then 55, made 54.
  int m = 1022 / (key_len + 10) - 1;
  if (m > 2 && (m % 2) == 1) --m;
  return m;
}

PageGeom PageGeom::for_key_len(int key_len) {
  PageGeom g;
  g.key_len = key_len;
  g.item_size = key_len + 8;
  g.max_keys = ntx_max_keys(key_len);
  g.half = g.max_keys / 2;
  return g;
}

void ntx_encode_header(const NtxHeader& h, uint8_t* out) {
  std::memset(out, 0, kNtxBlock);
  put_u16(out + 0, h.signature);
  put_u16(out + 2, h.version);
  put_u32(out + 4, h.root);
  put_u32(out + 8, h.free_head);
  put_u16(out + 12, h.item_size);
  put_u16(out + 14, h.key_len);
  put_u16(out + 16, h.key_dec);
  put_u16(out + 18, h.max_keys);
  put_u16(out + 20, h.half_page);
  // The cap keeps a long expression from running into the unique byte at 278.
  std::memcpy(out + 22, h.key_expr.data(), std::min<size_t>(h.key_expr.size(), 256));
  out[278] = h.unique ? 1 : 0;
  std::memcpy(out + 538, h.tag.data(), std::min<size_t>(h.tag.size(), 10));
}

NtxHeader ntx_decode_header(const uint8_t* in) {
  NtxHeader h;
  h.signature = get_u16(in + 0);
  h.version = get_u16(in + 2);
  h.root = get_u32(in + 4);
  h.free_head = get_u32(in + 8);
  h.item_size = get_u16(in + 12);
  h.key_len = get_u16(in + 14);
  h.key_dec = get_u16(in + 16);
  h.max_keys = get_u16(in + 18);
  h.half_page = get_u16(in + 20);
  const char* e = reinterpret_cast<const char*>(in + 22);
  // A field filled to its last byte has no terminating zero, so the length is bounded.
  h.key_expr.assign(e, strnlen(e, 256));
  h.unique = in[278] != 0;
  const char* t = reinterpret_cast<const char*>(in + 538);
  h.tag.assign(t, strnlen(t, 10));
  return h;
}

void PageRef::init_fresh() {
  set_count(0);
  const int start = g_->slots_start();
  for (int i = 0; i <= g_->max_keys; ++i) set_slot_offset(i, start + i * g_->item_size);
  std::memset(d_ + start, 0, static_cast<size_t>(g_->item_size));  // item 0: no child
}

bool PageRef::sane() const {
  const int n = count();
  if (n < 0 || n > g_->max_keys) return false;
  const int lo = g_->slots_start();
  const int hi = static_cast<int>(kNtxBlock) - g_->item_size;
  // Spare entries are checked too, since insert writes an item into the slot that entry n + 1
  // names.
  for (int i = 0; i <= g_->max_keys; ++i) {
    const int off = slot_offset(i);
    if (off < lo || off > hi) return false;
  }
  return true;
}

void PageRef::insert(int pos, uint32_t child, uint32_t recno, const uint8_t* key) {
  const int n = count();
  // Read before the shift overwrites entry n + 1, which exists only while the page holds fewer
  // than max_keys items. With n = 2 and slots A B C D, an insert at 1 gives A D B C.
  const int spare = slot_offset(n + 1);
  for (int i = n + 1; i > pos; --i) set_slot_offset(i, slot_offset(i - 1));
  set_slot_offset(pos, spare);
  set_item(pos, child, recno, key);
  set_count(n + 1);
}

void PageRef::remove(int pos) {
  const int n = count();
  const int freed = slot_offset(pos);
  for (int i = pos; i < n; ++i) set_slot_offset(i, slot_offset(i + 1));
  set_slot_offset(n, freed);
  set_count(n - 1);
}

void PageRef::set_item(int i, uint32_t child, uint32_t recno, const uint8_t* key) {
  uint8_t* p = item(i);
  put_u32(p, child);
  put_u32(p + 4, recno);
  std::memmove(p + 8, key, static_cast<size_t>(g_->key_len));
}

NtxItem PageRef::take(int i) const {
  NtxItem it;
  it.child = child(i);
  it.recno = recno(i);
  it.key.assign(reinterpret_cast<const char*>(key(i)), static_cast<size_t>(g_->key_len));
  return it;
}

KeyShapeResult ntx_key_shape(const Value& v, KeyShape& out) {
  out = KeyShape{};
  switch (v.kind) {
    case Kind::String:
      out.type = 'C';
      out.len = static_cast<int>(std::min<size_t>(v.s.size(), kNtxMaxKeyLen));
      break;
    case Kind::Number:
      out.type = 'N';
      out.dec = std::max<int>(0, v.dec);
      // Width 5 with 2 decimals gives 5 + 2 + 1 = 8, the extra 1 being the decimal point.
      out.len = v.width + (out.dec > 0 ? out.dec + 1 : 0);
      if (out.len > static_cast<int>(kNtxMaxKeyLen)) out.len = kNtxMaxKeyLen;
      break;
    case Kind::Date:
      out.type = 'D';
      out.len = 8;
      break;
    case Kind::Logical:
      out.type = 'L';
      out.len = 1;
      break;
    default:
      return KeyShapeResult::WrongType;
  }
  return out.len <= 0 ? KeyShapeResult::NoWidth : KeyShapeResult::Usable;
}

void ntx_numeric_key(std::string& t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') t[i++] = '0';
  if (i < t.size() && t[i] == '-') {
    t[i] = '0';
    // The zeros made from blanks are changed as well: "  -12" becomes "00012" and then ",,,+*",
    // which sorts below any text starting with a digit.
    for (char& c : t) {
      if (c >= '0' && c <= '9') c = static_cast<char>(92 - c);
    }
  }
}

namespace {

void fit(std::string& out, size_t len) {
  if (out.size() > len) out.resize(len);
  else out.append(len - out.size(), ' ');
}

void date_text(int32_t ymd, std::string& out) {
  if (ymd <= 0) {
    out.assign(8, ' ');
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", static_cast<int>(ymd % 100000000));
  out.assign(buf, 8);
}

}  // namespace

void ntx_key_text(const Value& v, const KeyShape& shape, std::string& out) {
  const size_t len = static_cast<size_t>(shape.len);
  switch (v.kind) {
    case Kind::String:
      out.assign(v.s, 0, std::min(v.s.size(), len));
      break;
    case Kind::Number:
      out = STR(v, shape.len, shape.dec);
      ntx_numeric_key(out);
      break;
    case Kind::Date:
      date_text(v.date, out);
      break;
    case Kind::Logical:
      out.assign(1, v.log ? 'T' : 'F');
      break;
    default:
      out.clear();
      break;
  }
  fit(out, len);
}

void ntx_search_key(const Value& v, const KeyShape& shape, std::string& out) {
  if (v.kind == Kind::String) {
    out.assign(v.s, 0, std::min(v.s.size(), static_cast<size_t>(shape.len)));
    return;
  }
  ntx_key_text(v, shape, out);
}

}  // namespace zb
