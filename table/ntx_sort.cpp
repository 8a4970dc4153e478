#include "table/ntx_sort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
#include "table/engine_state.h"

namespace zb {

namespace {

// Entries are held with their trailing blanks cut off: a word key of 100
// bytes usually takes a dozen.  Layout of one entry: 2-byte length of the
// cut key, 4-byte record number, the cut key bytes.
constexpr size_t kEntryHead = 6;
constexpr size_t kWriteChunk = 1u << 20;

struct SortRef {
  uint64_t prefix;   // the first 8 key bytes, blank-filled, big-endian
  uint32_t off;      // the entry's offset in the run buffer
};

uint16_t cut_len(const char* e) {
  uint16_t n;
  std::memcpy(&n, e, 2);
  return n;
}
const char* cut_key(const char* e) { return e + kEntryHead; }

uint64_t key_prefix(const char* k, size_t n) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < n ? static_cast<unsigned char>(k[i]) : 0x20u);
  return p;
}

// Compares two keys cut of their trailing blanks as if both were filled
// with blanks to the same length.
int cmp_cut(const char* a, size_t la, const char* b, size_t lb) {
  const size_t m = std::min(la, lb);
  const int c = std::memcmp(a, b, m);
  if (c != 0) return c;
  if (la == lb) return 0;
  const char* rest = la > lb ? a + m : b + m;
  const size_t rn = (la > lb ? la : lb) - m;
  for (size_t i = 0; i < rn; ++i) {
    const unsigned char ch = static_cast<unsigned char>(rest[i]);
    if (ch != 0x20) {
      const int sign = ch < 0x20 ? -1 : 1;
      return la > lb ? sign : -sign;
    }
  }
  return 0;
}

void raise_io(Failure failure, int oscode, const std::string& name) {
  raise_error(ErrorBuilder("DBFNTX", failure).file(name).dos_code(oscode).default_allowed());
}

}  // namespace

size_t ntx_sort_budget() { return engine_state().sort_budget; }

namespace {

// One run being filled or sorted: entries in order of addition and one
// SortRef each.  Both arrays are allocated once at their largest size;
// memory that no entry reached is never touched.
struct SortBuffer {
  std::unique_ptr<char[]> bytes;
  std::unique_ptr<SortRef[]> refs;
  size_t used = 0, n = 0;
};

void sort_refs(const SortBuffer& b, size_t key_len) {
  const char* base = b.bytes.get();
  const size_t kl = key_len;
  std::sort(b.refs.get(), b.refs.get() + b.n, [base, kl](const SortRef& a, const SortRef& c) {
    if (a.prefix != c.prefix) return a.prefix < c.prefix;
    if (kl > 8) {
      const char* ea = base + a.off;
      const char* ec = base + c.off;
      const size_t la = cut_len(ea), lc = cut_len(ec);
      if (la > 8 || lc > 8) {
        const int r = cmp_cut(cut_key(ea) + std::min<size_t>(la, 8), la > 8 ? la - 8 : 0,
                              cut_key(ec) + std::min<size_t>(lc, 8), lc > 8 ? lc - 8 : 0);
        if (r != 0) return r < 0;
      }
    }
    return a.off < c.off;
  });
}

}  // namespace

struct KeySorter::Impl {
  size_t key_len;
  size_t budget;
  // The run being filled, and the one the worker sorts and writes
  // meanwhile; each gets half the budget.
  SortBuffer cur, spare;
  size_t run_bytes_cap = 0, refs_cap = 0;
  size_t emit_pos = 0;
  std::string out;   // the full key handed out by next()

  // Temporary file of sorted runs.
  int fd = -1;
  std::string temp;
  uint64_t file_end = 0;
  struct Run {
    uint64_t off, end;
  };
  std::vector<Run> runs;

  // The worker that sorts and writes a full run while the next one fills.
  // It raises nothing: its failure (a DOS code) is raised by the caller's
  // thread when the worker is joined.
  std::thread worker;
  int worker_err = 0;

  struct Reader {
    uint64_t next_off = 0, end = 0;   // unread part of the run in the file
    std::vector<char> buf;
    size_t pos = 0, len = 0;          // parsed / valid bytes in buf
    bool has = false;                 // an entry is at pos
  };
  std::vector<Reader> readers;
  std::vector<int> heap;
  bool merging = false;
  int last_run = -1;

  Impl(int len, uint64_t expected) : key_len(static_cast<size_t>(len)), budget(ntx_sort_budget() / 2) {
    out.assign(key_len, ' ');
    run_bytes_cap = budget;
    refs_cap = budget / (sizeof(SortRef) + kEntryHead);
    if (expected > 0) {
      run_bytes_cap = static_cast<size_t>(std::min<uint64_t>(run_bytes_cap, expected * (kEntryHead + key_len)));
      refs_cap = static_cast<size_t>(std::min<uint64_t>(refs_cap, expected));
    }
  }
  ~Impl() {
    if (worker.joinable()) worker.join();
    if (fd >= 0) os::close(fd, nullptr);
  }

  const char* entry_at(uint32_t off) const { return cur.bytes.get() + off; }

  bool full_for(size_t cut) const {
    const size_t bytes = cur.used + kEntryHead + cut + (cur.n + 1) * sizeof(SortRef);
    return cur.n > 0 && (bytes > budget || cur.n == refs_cap || cur.used + kEntryHead + cut > run_bytes_cap);
  }

  void allocate(SortBuffer& b) {
    if (b.bytes) return;
    b.bytes.reset(new char[run_bytes_cap]);
    b.refs.reset(new SortRef[refs_cap]);
  }

  void sort_run() { sort_refs(cur, key_len); }

  // The runs go to a scratch file that leaves nothing behind.
  bool open_temp() {
    int err = 0;
    fd = os::create_temporary("zbs", &temp, &err);
    if (fd >= 0) return true;
    raise_io(fail::kCreateIndex, err, temp);
    return false;
  }

  // Appends to the temporary file; a DOS code on failure, else 0.
  int append(const char* p, size_t n) {
    int err = 0;
    const int64_t w = os::write_at(fd, p, n, file_end, &err);
    if (w > 0) file_end += static_cast<uint64_t>(w);
    if (w == static_cast<int64_t>(n)) return 0;
    return err != 0 ? err : 112;
  }

  // Sorts a full run and appends it to the temporary file as one run (on
  // the worker).  A DOS code on failure, else 0.
  int write_run(SortBuffer& b) {
    sort_refs(b, key_len);
    Run r{file_end, 0};
    std::vector<char> chunk;
    chunk.reserve(kWriteChunk + kEntryHead + key_len);
    for (size_t i = 0; i < b.n; ++i) {
      const char* e = b.bytes.get() + b.refs[i].off;
      chunk.insert(chunk.end(), e, e + kEntryHead + cut_len(e));
      if (chunk.size() >= kWriteChunk) {
        if (const int err = append(chunk.data(), chunk.size())) return err;
        chunk.clear();
      }
    }
    if (!chunk.empty()) {
      if (const int err = append(chunk.data(), chunk.size())) return err;
    }
    r.end = file_end;
    runs.push_back(r);
    b.n = 0;
    b.used = 0;
    return 0;
  }

  // Waits for the worker; false (after the write error) when its run could
  // not be written.
  bool join_worker() {
    if (worker.joinable()) worker.join();
    if (worker_err == 0) return true;
    raise_io(fail::kWrite, worker_err, temp);
    worker_err = 0;
    return false;
  }

  // Hands the full run to the worker and goes on filling the other buffer.
  bool spill() {
    if (fd < 0 && !open_temp()) return false;
    if (!join_worker()) return false;
    allocate(spare);
    std::swap(cur, spare);
    // The worker takes no signals: they stay with the thread that waits
    // for the console and the files.
    // An allocation that fails there comes back as DOS code 8 (not enough
    // memory): an exception must not leave a thread's body.
    worker = os::start_thread_without_signals([this] {
      try {
        worker_err = write_run(spare);
      } catch (const std::bad_alloc&) {
        worker_err = 8;
      }
    });
    return true;
  }

  // Makes a whole entry available at rd.pos, reading more of the run when
  // the buffer ends inside one.  False at the run's end or on failure.
  bool load(Reader& rd, bool& failed) {
    auto whole = [&] {
      if (rd.len - rd.pos < kEntryHead) return false;
      return rd.len - rd.pos >= kEntryHead + cut_len(rd.buf.data() + rd.pos);
    };
    if (whole()) return rd.has = true;
    if (rd.next_off >= rd.end) {
      if (rd.pos != rd.len) failed = true;   // a cut-off entry: damaged run
      return rd.has = false;
    }
    const size_t keep = rd.len - rd.pos;
    std::memmove(rd.buf.data(), rd.buf.data() + rd.pos, keep);
    rd.pos = 0;
    rd.len = keep;
    const size_t want = std::min<uint64_t>(rd.buf.size() - keep, rd.end - rd.next_off);
    int err = 0;
    const int64_t got = os::read_at(fd, rd.buf.data() + keep, want, rd.next_off, &err);
    if (got != static_cast<int64_t>(want)) {
      raise_io(fail::kRead, err != 0 ? err : 30, temp);
      failed = true;
      return rd.has = false;
    }
    rd.next_off += want;
    rd.len += want;
    if (whole()) return rd.has = true;
    failed = true;
    return rd.has = false;
  }

  const char* head(int r) const { return readers[r].buf.data() + readers[r].pos; }

  bool before(int a, int b) const {
    const char* ea = head(a);
    const char* eb = head(b);
    const int c = cmp_cut(cut_key(ea), cut_len(ea), cut_key(eb), cut_len(eb));
    return c != 0 ? c < 0 : a < b;
  }

  void sift_down(size_t i) {
    const size_t n = heap.size();
    for (;;) {
      size_t m = i;
      const size_t l = 2 * i + 1, r = l + 1;
      if (l < n && before(heap[l], heap[m])) m = l;
      if (r < n && before(heap[r], heap[m])) m = r;
      if (m == i) return;
      std::swap(heap[i], heap[m]);
      i = m;
    }
  }

  bool start_merge() {
    cur = SortBuffer();
    spare = SortBuffer();
    const size_t k = runs.size();
    size_t per = std::max<size_t>(64u << 10, budget / 2 / std::max<size_t>(k, 1));
    per = std::min<size_t>(per, 1u << 20);
    per = std::max(per, 2 * (kEntryHead + key_len));
    readers.resize(k);
    bool failed = false;
    for (size_t i = 0; i < k; ++i) {
      Reader& rd = readers[i];
      rd.next_off = runs[i].off;
      rd.end = runs[i].end;
      rd.buf.resize(per);
      if (load(rd, failed)) heap.push_back(static_cast<int>(i));
      if (failed) return false;
    }
    for (size_t i = heap.size(); i-- > 0;) sift_down(i);
    merging = true;
    return true;
  }

  bool advance_last() {
    if (last_run < 0) return true;
    Reader& rd = readers[last_run];
    last_run = -1;
    rd.pos += kEntryHead + cut_len(rd.buf.data() + rd.pos);
    bool failed = false;
    if (!load(rd, failed)) {
      if (failed) return false;
      heap.front() = heap.back();
      heap.pop_back();
    }
    if (!heap.empty()) sift_down(0);
    return true;
  }

  void emit(const char* e, const char*& key, uint32_t& recno) {
    const size_t n = cut_len(e);
    std::memcpy(out.data(), cut_key(e), n);
    std::memset(out.data() + n, ' ', key_len - n);
    std::memcpy(&recno, e + 2, 4);
    key = out.data();
  }
};

KeySorter::KeySorter(int key_len, uint64_t expected) : impl_(std::make_unique<Impl>(key_len, expected)) {}
KeySorter::~KeySorter() = default;

bool KeySorter::add(const char* key, uint32_t recno) {
  if (failed_) return false;
  Impl& m = *impl_;
  size_t cut = m.key_len;
  while (cut > 0 && key[cut - 1] == ' ') --cut;
  if (m.full_for(cut) && !m.spill()) {
    failed_ = true;
    return false;
  }
  m.allocate(m.cur);
  char* e = m.cur.bytes.get() + m.cur.used;
  const uint16_t n16 = static_cast<uint16_t>(cut);
  std::memcpy(e, &n16, 2);
  std::memcpy(e + 2, &recno, 4);
  std::memcpy(e + kEntryHead, key, cut);
  m.cur.refs[m.cur.n] = {key_prefix(key, cut), static_cast<uint32_t>(m.cur.used)};
  m.cur.used += kEntryHead + cut;
  ++m.cur.n;
  ++total_;
  return true;
}

bool KeySorter::finish() {
  if (failed_) return false;
  Impl& m = *impl_;
  if (m.fd < 0) {
    m.sort_run();
    m.emit_pos = 0;
    return true;
  }
  if ((m.cur.n > 0 && !m.spill()) || !m.join_worker() || !m.start_merge()) {
    failed_ = true;
    return false;
  }
  return true;
}

bool KeySorter::next(const char*& key, uint32_t& recno) {
  if (failed_) return false;
  Impl& m = *impl_;
  if (!m.merging) {
    if (m.emit_pos >= m.cur.n) return false;
    m.emit(m.entry_at(m.cur.refs[m.emit_pos++].off), key, recno);
    return true;
  }
  if (!m.advance_last()) {
    failed_ = true;
    return false;
  }
  if (m.heap.empty()) return false;
  m.last_run = m.heap.front();
  m.emit(m.head(m.last_run), key, recno);
  return true;
}

bool KeySorter::spilled() const { return !impl_->runs.empty(); }
size_t KeySorter::run_count() const { return impl_->runs.empty() ? 1 : impl_->runs.size(); }
const std::string& KeySorter::temp_name() const { return impl_->temp; }

}  // namespace zb
