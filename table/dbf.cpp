// The table file driver: opening, creating, closing and packing the file,
// and the cursor over its records: the record buffer with its lazy read and
// single write back.  Record transfers go through the record cache.
#include "table/dbf.h"

#include <algorithm>
#include <cstring>

#include "runtime/ascii.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/status.h"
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
  Status read_failure;       // of a value accessor's read, not yet taken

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

  Status write_fail(int err) const { return dbf_error(fail::kWrite, filename, err); }

  Status flush_wb() {
    int err = 0;
    if (cache.flush(&err)) return Status::OK();
    return records_lost(err);
  }

  // A block of records failed to reach the file.
  Status records_lost(int err) {
    settle_after_failed_write();
    return write_fail(err);
  }

  // After records failed to reach the disk (a full disk): the count keeps
  // only the whole records in the file, and the header, the end marker and
  // the length are brought in line with it before the failure is reported,
  // since the answer to the report may end the program.  These writes land inside the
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

  // Reads the current record, from a cache block when it is there; a
  // record that cannot be read is blank.
  Status read_current() {
    if (valid) return Status::OK();
    int err = 0;
    const char* got = cache.fetch(recno, count, buf.data(), &err);
    rec = got ? got : buf.data();
    Status s;
    if (!got) {
      blank_buffer();
      s = dbf_error(fail::kRead, filename, err);
    }
    deleted = rec[0] == '*';
    valid = true;
    return s;
  }

  // For the value accessors: a failed read is kept for the caller.
  void read_for_value() {
    if (!valid) read_failure.update(read_current());
  }

  Status write_back() {
    if (!changed) return Status::OK();
    bool was_appended = appended;
    changed = false;
    appended = false;
    int err = 0;
    if (!cache.store(recno, buf.data(), &err)) return records_lost(err);
    if (was_appended) hdr_pending = true;
    if (listener) listener->after_write_back(was_appended);
    return Status::OK();
  }

  Status readonly_fail() const { return dbf_error(fail::kReadOnly, filename); }

  // Reads the current record and prepares its first change; a failed
  // read changes nothing.
  Status begin_change() {
    if (Status s = read_current(); !s.ok()) return s;
    if (changed) return Status::OK();
    if (readonly) return readonly_fail();
    if (rec != buf.data()) {
      std::memcpy(buf.data(), rec, rec_len);
      rec = buf.data();
    }
    if (listener) listener->before_first_change();
    changed = true;
    return Status::OK();
  }

  Status write_header() {
    if (readonly) return readonly_fail();
    if (Status s = flush_wb(); !s.ok()) return s;
    int err = 0;
    if (!put_header(&err)) return write_fail(err);
    hdr_pending = false;
    return Status::OK();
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

  Status go_to(uint32_t n) {
    Status ok = write_back();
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

std::vector<DbfTable*>& live_tables() { return engine_state().live_tables; }

// A table that cannot be made or read is closed at once; its failure is
// what the caller hears.
Status close_failed(int fd, Status failure) {
  int err = 0;
  os::close(fd, &err);
  return failure;
}

}  // namespace

DbfTable::DbfTable(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  live_tables().push_back(this);
}

DbfTable::~DbfTable() {
  // Nothing here asks the handler, but the listener may reach the indexes:
  // a Quit from there ends at once.
  const NoUnwindScope closing;
  if (impl_ && impl_->fd >= 0) static_cast<void>(close());
  std::vector<DbfTable*>& list = live_tables();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Status DbfTable::close_all() {
  Status ok;
  // Newest first; a close takes nothing off the list (the object lives on).
  std::vector<DbfTable*> open = live_tables();
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if ((*it)->impl_->fd >= 0) ok.update((*it)->close());
  return ok;
}

Status DbfTable::create(const std::string& name, const std::vector<FieldDesc>& in_fields,
                        std::unique_ptr<DbfTable>* table) {
  table->reset();
  std::string file = with_extension(name);
  if (in_fields.size() > kMaxFields) return dbf_error(fail::kCreateFieldWidth, file);
  int err = 0;
  const int fd = os::create(file, os::Share::Exclusive, &err);
  if (fd < 0) return dbf_error(fail::kCreate, file, err).retry_allowed().default_allowed();
  auto give_up = [fd](Status s) { return close_failed(fd, std::move(s)); };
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
    if (!dbf::encode_descriptor(f, d)) return give_up(dbf_error(fail::kCreateFieldType, file));
    f.offset = static_cast<uint32_t>(rec_len);
    rec_len += f.len;
    if (rec_len > kMaxRecordLength) return give_up(dbf_error(fail::kCreateFieldWidth, file));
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
  // the 32 header bytes at 0; the descriptors follow.  A table that fails
  // here is closed as it stands, with nothing more written.
  auto abandon = [&m](Status s) {
    const int table_fd = m.fd;
    m.fd = -1;
    return close_failed(table_fd, std::move(s));
  };
  if (Status s = m.write_header(); !s.ok()) return abandon(std::move(s));
  size_t rest = m.hdr_len + 1 - 32;
  if (os::write_at(m.fd, image.data() + 32, rest, 32, &err) != static_cast<int64_t>(rest))
    return abandon(m.write_fail(err));
  static_cast<void>(m.go_to(1));  // nothing to write back yet
  *table = std::move(t);
  return Status::OK();
}

Status DbfTable::open(const std::string& name, bool exclusive, bool readonly,
                      std::unique_ptr<DbfTable>* table) {
  table->reset();
  std::string file = with_extension(name);
  int err = 0;
  const int fd = os::open(file, readonly ? os::Access::Read : os::Access::ReadWrite,
                          exclusive ? os::Share::Exclusive : os::Share::Shared, &err);
  if (fd < 0) return dbf_error(fail::kOpen, file, err).retry_allowed().default_allowed();
  auto give_up = [fd](Status s) { return close_failed(fd, std::move(s)); };

  auto impl = std::make_unique<Impl>();
  Impl& m = *impl;
  m.fd = fd;
  m.filename = file;
  m.exclusive = exclusive;
  m.readonly = readonly;

  // Header and descriptor slots; a failure here may be retried (the open
  // is made again).
  auto unreadable = [&](ErrorBuilder e) { return give_up(e.retry_allowed().default_allowed()); };
  int64_t got = os::read_at(fd, m.header, 32, 0, &err);
  if (got != 32) return unreadable(dbf_error(fail::kRead, file, err));
  if (m.header[0] != dbf::kVersion) return unreadable(dbf_error(fail::kCorrupt, file));
  m.hdr_len = le::get_u16(m.header + 8);
  const size_t nslots = m.hdr_len >= 32 ? (m.hdr_len - 32) / 32 : 0;
  std::vector<uint8_t> slots(nslots * 32, 0);
  got = nslots ? os::read_at(fd, slots.data(), slots.size(), 32, &err) : 0;
  if (got != static_cast<int64_t>(slots.size())) {
    const bool os_failed = got < 0 && err != 0;
    return unreadable(os_failed ? dbf_error(fail::kRead, file, err)
                                : dbf_error(fail::kCorrupt, file));
  }
  m.index_flag = (m.header[28] & 0x01) != 0;

  auto corrupt = [&]() { return give_up(dbf_error(fail::kCorrupt, file).default_allowed()); };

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

  int64_t size = os::size(fd, &err);
  if (size < 0) return give_up(dbf_error(fail::kRead, file, err).default_allowed());
  uint64_t n = static_cast<uint64_t>(size) > m.hdr_len
                   ? (static_cast<uint64_t>(size) - m.hdr_len) / m.rec_len
                   : 0;
  m.count = static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFull - 1));
  m.setup_buffers();
  std::unique_ptr<DbfTable> t(new DbfTable(std::move(impl)));
  static_cast<void>(t->impl_->go_to(1));  // nothing to write back yet
  *table = std::move(t);
  return Status::OK();
}

Status DbfTable::close(bool commit) {
  Impl& m = *impl_;
  if (m.fd < 0) return Status::OK();
  Status ok = m.write_back();
  if (m.hdr_pending && !m.readonly) ok.update(m.write_header());
  ok.update(m.flush_wb());
  int err = 0;
  // A commit that fails may have lost what was written: reported like a
  // failed write, once the file is closed.
  const bool committed = m.readonly || !commit || os::sync(m.fd, &err);
  int close_err = 0;
  os::close(m.fd, &close_err);
  m.fd = -1;
  m.listener = nullptr;
  if (!committed) ok.update(m.write_fail(err));
  return ok;
}

Status DbfTable::flush() {
  Impl& m = *impl_;
  Status ok = m.write_back();
  if (m.hdr_pending && !m.readonly) ok.update(m.write_header());
  ok.update(m.flush_wb());
  int err = 0;
  if (!m.readonly && !os::sync(m.fd, &err)) ok.update(m.write_fail(err));
  return ok;
}

Status DbfTable::go_to(uint32_t n) { return impl_->go_to(n); }

Status DbfTable::append_blank() {
  Impl& m = *impl_;
  if (Status s = m.write_back(); !s.ok()) return s;
  if (m.readonly) return m.readonly_fail();
  const uint32_t limit = engine_state().record_limit;
  if (m.count >= limit) {
    return dbf_error(fail::kRecordLimit, m.filename)
        .description("Record limit (" + std::to_string(limit) + " records) reached");
  }
  m.blank_buffer();
  ++m.count;
  m.recno = m.count;
  m.valid = true;
  m.positioned = true;
  m.changed = true;
  m.appended = true;
  m.hdr_pending = true;
  return Status::OK();
}

Value DbfTable::get(int f) {
  Impl& m = *impl_;
  if (f < 0 || static_cast<size_t>(f) >= m.fields.size()) return Value::absent();
  m.read_for_value();
  const FieldDesc& fd = m.fields[f];
  return decode_field(fd, std::string_view(m.rec + fd.offset, fd.len));
}

Status DbfTable::put(int f, const Value& v) {
  Impl& m = *impl_;
  if (f < 0 || static_cast<size_t>(f) >= m.fields.size() || !m.positioned) return Status::OK();
  if (Status s = m.begin_change(); !s.ok()) return s;
  const FieldDesc& fd = m.fields[f];
  switch (encode_field(fd, v, m.buf.data() + fd.offset, g_settings.utf8)) {
    case FieldFit::Stored:
      return Status::OK();
    case FieldFit::WrongType:
      return dbf_error(fail::kFieldType, "").operation(fd.name).default_allowed();
    case FieldFit::TooWide:
      return dbf_error(fail::kFieldWidth, "").operation(fd.name).default_allowed();
  }
  return Status::OK();
}

std::string_view DbfTable::field_bytes(int f) {
  Impl& m = *impl_;
  if (f < 0 || static_cast<size_t>(f) >= m.fields.size()) return {};
  m.read_for_value();
  const FieldDesc& fd = m.fields[f];
  return std::string_view(m.rec + fd.offset, fd.len);
}

std::string_view DbfTable::record_bytes() {
  Impl& m = *impl_;
  m.read_for_value();
  return std::string_view(m.rec, m.rec_len);
}

Status DbfTable::put_record(std::string_view bytes) {
  Impl& m = *impl_;
  if (!m.positioned) return Status::OK();
  if (Status s = m.begin_change(); !s.ok()) return s;
  size_t n = std::min<size_t>(bytes.size(), m.rec_len);
  std::memcpy(m.buf.data(), bytes.data(), n);
  if (n < m.rec_len) std::memset(m.buf.data() + n, ' ', m.rec_len - n);
  m.deleted = m.buf[0] == '*';
  return Status::OK();
}

Status DbfTable::set_deleted() {
  Impl& m = *impl_;
  if (!m.positioned) return Status::OK();
  if (Status s = m.begin_change(); !s.ok()) return s;
  m.buf[0] = '*';
  m.deleted = true;
  return Status::OK();
}

bool DbfTable::is_deleted() {
  Impl& m = *impl_;
  m.read_for_value();
  return m.deleted;
}

Status DbfTable::take_read_failure() { return std::move(impl_->read_failure); }

Status DbfTable::write_back() { return impl_->write_back(); }

Status DbfTable::write_header() { return impl_->write_header(); }

Status DbfTable::pack() {
  Impl& m = *impl_;
  if (m.readonly) return m.readonly_fail();
  if (!m.exclusive) return dbf_error(fail::kExclusive, m.filename);
  Status ok = m.write_back();
  ok.update(m.flush_wb());
  m.cache.forget_reads();

  // One pass: read blocks of records, move the live ones down over the
  // deleted ones.  Output record k never passes input record n, so a
  // block already read is never overwritten before it is used.
  const uint32_t block = std::max<uint32_t>(1, static_cast<uint32_t>(RecordCache::kBlockBytes / m.rec_len));
  std::vector<char> in(static_cast<size_t>(block) * m.rec_len);
  std::vector<char> out(static_cast<size_t>(block) * m.rec_len);
  uint32_t out_first = 0, out_n = 0;
  uint32_t k = 0;
  auto flush_out = [&]() -> Status {
    if (out_n == 0) return Status::OK();
    size_t bytes = static_cast<size_t>(out_n) * m.rec_len;
    int err = 0;
    int64_t w = os::write_at(m.fd, out.data(), bytes, m.offset_of(out_first), &err);
    out_n = 0;
    if (w != static_cast<int64_t>(bytes)) return m.write_fail(err);
    return Status::OK();
  };
  for (uint32_t n = 1; n <= m.count && ok.ok();) {
    uint32_t want = std::min<uint32_t>(block, m.count - n + 1);
    int err = 0;
    int64_t got = os::read_at(m.fd, in.data(), static_cast<size_t>(want) * m.rec_len,
                              m.offset_of(n), &err);
    if (got != static_cast<int64_t>(want) * m.rec_len) {
      ok = dbf_error(fail::kRead, m.filename, err);
      break;
    }
    for (uint32_t i = 0; i < want; ++i, ++n) {
      const char* rec = in.data() + static_cast<size_t>(i) * m.rec_len;
      if (rec[0] == '*') continue;
      ++k;
      if (k == n) continue;
      if (out_n && (out_first + out_n != k || out_n >= block)) {
        ok = flush_out();
        if (!ok.ok()) break;
      }
      if (out_n == 0) out_first = k;
      std::memcpy(out.data() + static_cast<size_t>(out_n) * m.rec_len, rec, m.rec_len);
      ++out_n;
    }
  }
  if (ok.ok()) ok = flush_out();
  if (ok.ok() && k != m.count) {
    m.count = k;
    ok = m.write_header();
  }
  static_cast<void>(m.go_to(1));  // the record left was written back above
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
