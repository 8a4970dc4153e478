// The table file driver: opening, creating, closing and packing the file,
// and the cursor over its records: the record buffer with its lazy read and
// single write back.  Record transfers go through the record cache.
#include "table/dbf.h"

#include <algorithm>
#include <cstring>

#include "runtime/ascii.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/little_endian.h"
#include "runtime/os_file.h"
#include "runtime/path.h"
#include "runtime/settings.h"
#include "runtime/shutdown.h"
#include "table/dbf_format.h"
#include "table/engine_state.h"
#include "table/field_value.h"
#include "table/record_cache.h"

namespace zb {

namespace {

using dbf::kMaxFields;
using dbf::kMaxRecordLength;

ErrorBuilder dbf_error(Failure failure, const std::string& file, int oscode = 0) {
  return std::move(ErrorBuilder("DBFNTX", failure).file(file).dos_code(oscode));
}

std::string with_extension(const std::string& name) {
  return path::with_default_extension(name, ".dbf");
}

}  // namespace

struct DbfTable::Impl {
  int fd = -1;
  std::string filename;
  uint8_t header[32] = {};
  std::vector<FieldDesc> fields;
  uint32_t rec_len = 1;
  uint32_t hdr_len = 34;
  uint32_t count = 0;
  uint32_t recno = 1;
  std::string buf;           // the current record when copied or changed
  const char* rec = nullptr; // the current record: buf, or a slot of the
                             // cache's read-ahead block while it is only read
  bool valid = false;
  bool positioned = false;
  bool changed = false;
  bool appended = false;
  bool hdr_pending = false;
  bool deleted = false;
  bool exclusive = true;
  bool readonly = false;
  bool index_flag = false;   // bit 0 of byte 28 was set when opened
  DbfListener* listener = nullptr;

  RecordCache cache;

  uint64_t offset_of(uint32_t n) const { return cache.offset_of(n); }

  void setup_buffers() {
    buf.assign(rec_len, ' ');
    rec = buf.data();
    cache.attach(fd, hdr_len, rec_len);
  }

  void blank_buffer() {
    std::memset(buf.data(), ' ', rec_len);
    rec = buf.data();
    deleted = false;
  }

  bool write_fail(int err) {
    raise_error(dbf_error(fail::kWrite, filename, err));
    return false;
  }

  bool flush_wb() {
    int err = 0;
    return cache.flush(&err) || records_lost(err);
  }

  // A block of records failed to reach the file.
  bool records_lost(int err) {
    settle_after_failed_write();
    return write_fail(err);
  }

  // After records failed to reach the disk (a full disk): the count keeps
  // only the whole records in the file, and the header, the end marker and
  // the length are brought in line with it before the failure is reported,
  // since the report may end the program.  These writes land inside the
  // file and need no new space.
  void settle_after_failed_write() {
    int err = 0;
    const int64_t sz = os::size(fd, &err);
    if (sz < static_cast<int64_t>(hdr_len)) return;
    const uint64_t whole = (static_cast<uint64_t>(sz) - hdr_len) / rec_len;
    if (whole >= count) return;
    count = static_cast<uint32_t>(whole);
    put_header(&err);
    hdr_pending = true;
  }

  // Reads the current record, from a cache block when it is there.
  bool fetch(uint32_t n) {
    int err = 0;
    const char* got = cache.fetch(n, count, buf.data(), &err);
    rec = got ? got : buf.data();
    if (got) return true;
    raise_error(dbf_error(fail::kRead, filename, err));
    return false;
  }

  void read_current() {
    if (valid) return;
    if (!fetch(recno)) blank_buffer();
    deleted = rec[0] == '*';
    valid = true;
  }

  bool write_back() {
    if (!changed) return true;
    bool was_appended = appended;
    changed = false;
    appended = false;
    int err = 0;
    if (!cache.store(recno, buf.data(), &err)) return records_lost(err);
    if (was_appended) hdr_pending = true;
    if (listener) listener->after_write_back(was_appended);
    return true;
  }

  bool readonly_fail() {
    raise_error(dbf_error(fail::kReadOnly, filename));
    return false;
  }

  // Before the first change of the current record.
  bool begin_change() {
    if (changed) return true;
    if (readonly) return readonly_fail();
    if (rec != buf.data()) {
      std::memcpy(buf.data(), rec, rec_len);
      rec = buf.data();
    }
    if (listener) listener->before_first_change();
    changed = true;
    return true;
  }

  bool write_header() {
    if (readonly) return readonly_fail();
    if (!flush_wb()) return false;
    int err = 0;
    if (!put_header(&err)) return write_fail(err);
    hdr_pending = false;
    return true;
  }

  // Puts the end marker after the last record, cuts the file there and
  // writes the 32 header bytes.  Every step is tried even when one before
  // it failed, so that the header's count agrees with the file as far as
  // the disk allows; without the marker the file ends after the last
  // record.  *err holds the code of the first failure.
  bool put_header(int* err) {
    const os::Date date = os::today();
    dbf::HeaderFields h;
    h.record_count = count;
    h.header_length = hdr_len;
    h.record_length = rec_len;
    h.index_flag = index_flag;
    h.years_since_1900 = date.years_since_1900;
    h.month = date.month;
    h.day = date.day;
    dbf::encode_header(h, header);
    const uint64_t end = static_cast<uint64_t>(hdr_len) + static_cast<uint64_t>(rec_len) * count;
    const char eof_mark = static_cast<char>(dbf::kEndOfFile);
    int e = 0;
    const bool marked = os::write_at(fd, &eof_mark, 1, end, &e) == 1;
    *err = e;
    const bool cut = os::truncate(fd, marked ? end + 1 : end, &e);
    if (marked && !cut) *err = e;
    const bool written = os::write_at(fd, header, 32, 0, &e) == 32;
    if (marked && cut && !written) *err = e;
    return marked && cut && written;
  }

  bool go_to(uint32_t n) {
    bool ok = write_back();
    if (n >= 1 && n <= count) {
      recno = n;
      valid = false;
      positioned = true;
    } else {
      recno = count + 1;
      blank_buffer();
      valid = true;
      positioned = false;
    }
    return ok;
  }
};

namespace {

// Every table object alive, so that the end of the program can close the
// ones that no work area holds (the far side of a transfer).  Never
// destroyed, like the work areas: static destructors run in no known order.
std::vector<DbfTable*>& live_tables() {
  static std::vector<DbfTable*>& list = *new std::vector<DbfTable*>;
  return list;
}

}  // namespace

DbfTable::DbfTable(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  live_tables().push_back(this);
}

DbfTable::~DbfTable() {
  const NoUnwindScope closing;  // a Quit while closing here ends at once
  if (impl_ && impl_->fd >= 0) close();
  std::vector<DbfTable*>& list = live_tables();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool DbfTable::close_all() {
  bool ok = true;
  // Newest first; a close takes nothing off the list (the object lives on).
  std::vector<DbfTable*> open = live_tables();
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if ((*it)->impl_->fd >= 0) ok = (*it)->close() && ok;
  return ok;
}

std::unique_ptr<DbfTable> DbfTable::create(const std::string& name,
                                           const std::vector<FieldDesc>& in_fields) {
  std::string file = with_extension(name);
  if (in_fields.size() > kMaxFields) {
    raise_error(dbf_error(fail::kCreateFieldWidth, file));
    return nullptr;
  }
  int fd = -1;
  const bool created = retry_through_handler([&](RtError* error) {
    int err = 0;
    fd = os::create(file, os::Share::Exclusive, &err);
    if (fd >= 0) return true;
    *error = dbf_error(fail::kCreate, file, err).retry_allowed().default_allowed();
    return false;
  });
  if (!created) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->filename = file;
  impl->hdr_len = dbf::header_length(in_fields.size());

  std::string image(impl->hdr_len + 1, '\0');
  uint64_t rec_len = 1;
  for (size_t i = 0; i < in_fields.size(); ++i) {
    FieldDesc f = in_fields[i];
    uint8_t* d = reinterpret_cast<uint8_t*>(image.data()) + dbf::kHeaderSize +
                 dbf::kDescriptorSize * i;
    if (!dbf::encode_descriptor(f, d)) {
      int err = 0;
      os::close(fd, &err);
      raise_error(dbf_error(fail::kCreateFieldType, file));
      return nullptr;
    }
    f.offset = static_cast<uint32_t>(rec_len);
    rec_len += f.len;
    if (rec_len > kMaxRecordLength) {
      int err = 0;
      os::close(fd, &err);
      raise_error(dbf_error(fail::kCreateFieldWidth, file));
      return nullptr;
    }
    impl->fields.push_back(std::move(f));
  }
  impl->rec_len = static_cast<uint32_t>(rec_len);
  image[impl->hdr_len - 2] = static_cast<char>(dbf::kDescriptorEnd);
  image[impl->hdr_len - 1] = 0x00;
  image[impl->hdr_len] = static_cast<char>(dbf::kEndOfFile);
  impl->setup_buffers();

  std::unique_ptr<DbfTable> t(new DbfTable(std::move(impl)));
  Impl& m = *t->impl_;
  // The header write puts the end-of-file marker at the header length and
  // the 32 header bytes at 0; the descriptors follow.
  if (!m.write_header()) return nullptr;
  int err = 0;
  size_t rest = m.hdr_len + 1 - 32;
  if (os::write_at(m.fd, image.data() + 32, rest, 32, &err) != static_cast<int64_t>(rest)) {
    m.write_fail(err);
    return nullptr;
  }
  m.go_to(1);
  return t;
}

std::unique_ptr<DbfTable> DbfTable::open(const std::string& name, bool exclusive,
                                         bool readonly) {
  std::string file = with_extension(name);
  int fd = -1;
  const bool opened = retry_through_handler([&](RtError* error) {
    int err = 0;
    fd = os::open(file, readonly ? os::Access::Read : os::Access::ReadWrite,
                  exclusive ? os::Share::Exclusive : os::Share::Shared, &err);
    if (fd >= 0) return true;
    *error = dbf_error(fail::kOpen, file, err).retry_allowed().default_allowed();
    return false;
  });
  if (!opened) return nullptr;
  auto give_up = [&]() -> std::unique_ptr<DbfTable> {
    int e = 0;
    os::close(fd, &e);
    return nullptr;
  };

  auto impl = std::make_unique<Impl>();
  Impl& m = *impl;
  m.fd = fd;
  m.filename = file;
  m.exclusive = exclusive;
  m.readonly = readonly;

  // Header and descriptor slots; both may be retried.
  std::vector<uint8_t> slots;
  const bool header_read = retry_through_handler([&](RtError* error) {
    int err = 0;
    int64_t got = os::read_at(fd, m.header, 32, 0, &err);
    if (got != 32) {
      *error = dbf_error(fail::kRead, file, err).retry_allowed().default_allowed();
      return false;
    }
    if (m.header[0] != dbf::kVersion) {
      *error = dbf_error(fail::kCorrupt, file).retry_allowed().default_allowed();
      return false;
    }
    m.hdr_len = le::get_u16(m.header + 8);
    size_t nslots = m.hdr_len >= 32 ? (m.hdr_len - 32) / 32 : 0;
    slots.assign(nslots * 32, 0);
    got = nslots ? os::read_at(fd, slots.data(), slots.size(), 32, &err) : 0;
    if (got != static_cast<int64_t>(slots.size())) {
      const bool os_failed = got < 0 && err != 0;
      *error = (os_failed ? dbf_error(fail::kRead, file, err) : dbf_error(fail::kCorrupt, file))
                   .retry_allowed()
                   .default_allowed();
      return false;
    }
    return true;
  });
  if (!header_read) return give_up();
  m.index_flag = (m.header[28] & 0x01) != 0;

  auto corrupt = [&]() -> std::unique_ptr<DbfTable> {
    raise_error(dbf_error(fail::kCorrupt, file).default_allowed());
    return give_up();
  };

  uint64_t rec_len = 1;
  for (size_t s = 0; s * 32 < slots.size(); ++s) {
    const uint8_t* d = slots.data() + s * 32;
    if (d[0] == dbf::kDescriptorEnd) break;
    FieldDesc f;
    if (!dbf::decode_descriptor(d, f)) return corrupt();
    f.offset = static_cast<uint32_t>(rec_len);
    rec_len += f.len;
    if (rec_len > kMaxRecordLength) return corrupt();
    m.fields.push_back(std::move(f));
  }
  if (m.fields.empty()) return corrupt();
  m.rec_len = static_cast<uint32_t>(rec_len);

  int err = 0;
  int64_t size = os::size(fd, &err);
  if (size < 0) {
    raise_error(dbf_error(fail::kRead, file, err).default_allowed());
    return give_up();
  }
  uint64_t n = static_cast<uint64_t>(size) > m.hdr_len
                   ? (static_cast<uint64_t>(size) - m.hdr_len) / m.rec_len
                   : 0;
  m.count = static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFull - 1));
  m.setup_buffers();
  std::unique_ptr<DbfTable> t(new DbfTable(std::move(impl)));
  t->impl_->go_to(1);
  return t;
}

bool DbfTable::close(bool commit) {
  Impl& m = *impl_;
  if (m.fd < 0) return true;
  bool ok = m.write_back();
  if (m.hdr_pending && !m.readonly) ok = m.write_header() && ok;
  ok = m.flush_wb() && ok;
  int err = 0;
  // A commit that fails may have lost what was written: reported like a
  // failed write, once the file is closed.
  const bool committed = m.readonly || !commit || os::sync(m.fd, &err);
  int close_err = 0;
  os::close(m.fd, &close_err);
  m.fd = -1;
  m.listener = nullptr;
  if (!committed) ok = m.write_fail(err) && ok;
  return ok;
}

bool DbfTable::flush() {
  Impl& m = *impl_;
  bool ok = m.write_back();
  if (m.hdr_pending && !m.readonly) ok = m.write_header() && ok;
  ok = m.flush_wb() && ok;
  int err = 0;
  if (!m.readonly && !os::sync(m.fd, &err)) ok = m.write_fail(err) && ok;
  return ok;
}

bool DbfTable::go_to(uint32_t n) { return impl_->go_to(n); }

bool DbfTable::append_blank() {
  Impl& m = *impl_;
  bool ok = m.write_back();
  if (m.readonly) return m.readonly_fail();
  const uint32_t limit = engine_state().record_limit;
  if (m.count >= limit) {
    raise_error(dbf_error(fail::kRecordLimit, m.filename)
                    .description("Record limit (" + std::to_string(limit) +
                                 " records) reached"));
    return false;
  }
  m.blank_buffer();
  ++m.count;
  m.recno = m.count;
  m.valid = true;
  m.positioned = true;
  m.changed = true;
  m.appended = true;
  m.hdr_pending = true;
  return ok;
}

Value DbfTable::get(int f) {
  Impl& m = *impl_;
  if (f < 0 || static_cast<size_t>(f) >= m.fields.size()) return Value::absent();
  m.read_current();
  const FieldDesc& fd = m.fields[f];
  return decode_field(fd, std::string_view(m.rec + fd.offset, fd.len));
}

bool DbfTable::put(int f, const Value& v) {
  Impl& m = *impl_;
  m.read_current();
  if (f < 0 || static_cast<size_t>(f) >= m.fields.size()) return false;
  if (!m.positioned) return true;
  if (!m.begin_change()) return false;
  const FieldDesc& fd = m.fields[f];
  switch (encode_field(fd, v, m.buf.data() + fd.offset, g_settings.utf8)) {
    case FieldFit::Stored:
      return true;
    case FieldFit::WrongType:
      raise_error(dbf_error(fail::kFieldType, "").operation(fd.name).default_allowed());
      return true;
    case FieldFit::TooWide:
      raise_error(dbf_error(fail::kFieldWidth, "").operation(fd.name).default_allowed());
      return true;
  }
  return true;
}

std::string_view DbfTable::field_bytes(int f) {
  Impl& m = *impl_;
  if (f < 0 || static_cast<size_t>(f) >= m.fields.size()) return {};
  m.read_current();
  const FieldDesc& fd = m.fields[f];
  return std::string_view(m.rec + fd.offset, fd.len);
}

std::string_view DbfTable::record_bytes() {
  Impl& m = *impl_;
  m.read_current();
  return std::string_view(m.rec, m.rec_len);
}

bool DbfTable::put_record(std::string_view bytes) {
  Impl& m = *impl_;
  m.read_current();
  if (!m.positioned) return true;
  if (!m.begin_change()) return false;
  size_t n = std::min<size_t>(bytes.size(), m.rec_len);
  std::memcpy(m.buf.data(), bytes.data(), n);
  if (n < m.rec_len) std::memset(m.buf.data() + n, ' ', m.rec_len - n);
  m.deleted = m.buf[0] == '*';
  return true;
}

bool DbfTable::set_deleted() {
  Impl& m = *impl_;
  m.read_current();
  if (!m.positioned) return true;
  if (!m.begin_change()) return false;
  m.buf[0] = '*';
  m.deleted = true;
  return true;
}

bool DbfTable::is_deleted() {
  Impl& m = *impl_;
  m.read_current();
  return m.deleted;
}

bool DbfTable::write_back() { return impl_->write_back(); }

bool DbfTable::write_header() { return impl_->write_header(); }

bool DbfTable::pack() {
  Impl& m = *impl_;
  if (m.readonly) return m.readonly_fail();
  if (!m.exclusive) {
    raise_error(dbf_error(fail::kExclusive, m.filename));
    return false;
  }
  bool ok = m.write_back();
  ok = m.flush_wb() && ok;
  m.cache.forget_reads();

  // One pass: read blocks of records, move the live ones down over the
  // deleted ones.  Output record k never passes input record n, so a
  // block already read is never overwritten before it is used.
  const uint32_t block = std::max<uint32_t>(1, static_cast<uint32_t>(RecordCache::kBlockBytes / m.rec_len));
  std::vector<char> in(static_cast<size_t>(block) * m.rec_len);
  std::vector<char> out(static_cast<size_t>(block) * m.rec_len);
  uint32_t out_first = 0, out_n = 0;
  uint32_t k = 0;
  auto flush_out = [&]() -> bool {
    if (out_n == 0) return true;
    size_t bytes = static_cast<size_t>(out_n) * m.rec_len;
    int err = 0;
    int64_t w = os::write_at(m.fd, out.data(), bytes, m.offset_of(out_first), &err);
    out_n = 0;
    if (w != static_cast<int64_t>(bytes)) return m.write_fail(err);
    return true;
  };
  for (uint32_t n = 1; n <= m.count && ok;) {
    uint32_t want = std::min<uint32_t>(block, m.count - n + 1);
    int err = 0;
    int64_t got = os::read_at(m.fd, in.data(), static_cast<size_t>(want) * m.rec_len,
                              m.offset_of(n), &err);
    if (got != static_cast<int64_t>(want) * m.rec_len) {
      raise_error(dbf_error(fail::kRead, m.filename, err));
      ok = false;
      break;
    }
    for (uint32_t i = 0; i < want; ++i, ++n) {
      const char* rec = in.data() + static_cast<size_t>(i) * m.rec_len;
      if (rec[0] == '*') continue;
      ++k;
      if (k == n) continue;
      if (out_n && (out_first + out_n != k || out_n >= block)) {
        if (!flush_out()) {
          ok = false;
          break;
        }
      }
      if (out_n == 0) out_first = k;
      std::memcpy(out.data() + static_cast<size_t>(out_n) * m.rec_len, rec, m.rec_len);
      ++out_n;
    }
  }
  if (ok) ok = flush_out();
  if (ok && k != m.count) {
    m.count = k;
    ok = m.write_header();
  }
  m.go_to(1);
  return ok;
}

uint32_t DbfTable::record_count() const { return impl_->count; }
uint32_t DbfTable::recno() const { return impl_->recno; }
bool DbfTable::positioned() const { return impl_->positioned; }
bool DbfTable::readonly() const { return impl_->readonly; }
bool DbfTable::exclusive() const { return impl_->exclusive; }
const std::vector<FieldDesc>& DbfTable::fields() const { return impl_->fields; }

int DbfTable::field_index(std::string_view name) const {
  const auto& fs = impl_->fields;
  for (size_t i = 0; i < fs.size(); ++i) {
    const std::string& fn = fs[i].name;
    if (fn.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < fn.size(); ++k) {
      if (fn[k] != ascii::to_upper(name[k])) {
        same = false;
        break;
      }
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

uint32_t DbfTable::record_length() const { return impl_->rec_len; }
uint32_t DbfTable::header_length() const { return impl_->hdr_len; }
const std::string& DbfTable::filename() const { return impl_->filename; }
void DbfTable::set_listener(DbfListener* l) { impl_->listener = l; }

}  // namespace zb
