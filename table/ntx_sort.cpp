#include "table/ntx_sort.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

constexpr size_t kDefaultBudget = 64u << 20;
constexpr size_t kMinRunEntries = 256;
constexpr size_t kWriteChunk = 1u << 20;
size_t g_budget = kDefaultBudget;

// One entry in the sort array: the first 8 key bytes as a big-endian
// number (most comparisons end there) and the entry's index in the run.
struct SortRef {
  uint64_t prefix;
  uint32_t idx;
};

uint64_t key_prefix(const char* k, int len) {
  uint64_t p = 0;
  const int n = std::min(len, 8);
  for (int i = 0; i < n; ++i) p = (p << 8) | static_cast<unsigned char>(k[i]);
  return p << (8 * (8 - n));
}

void raise_io(int gencode, int subcode, int oscode, const std::string& name) {
  RtError e;
  e.subsystem = "DBFNTX";
  e.gencode = gencode;
  e.subcode = subcode;
  e.oscode = oscode;
  e.filename = name;
  e.can_default = true;
  raise_error(e);
}

}  // namespace

void ntx_set_sort_budget(size_t bytes) { g_budget = bytes == 0 ? kDefaultBudget : bytes; }
size_t ntx_sort_budget() { return g_budget; }

struct KeySorter::Impl {
  int key_len;
  size_t entry_size;       // key + 4-byte record number
  size_t run_cap;          // entries per run
  // Entries of the current run, in order of addition.  Allocated once at
  // full run size; untouched memory costs nothing until entries reach it.
  std::unique_ptr<char[]> run;
  size_t run_n = 0;
  std::vector<SortRef> refs;
  size_t emit_pos = 0;     // in-memory case: position in refs

  // Temporary file of sorted runs.
  int fd = -1;
  std::string temp;
  uint64_t file_end = 0;
  struct Run {
    uint64_t off;
    uint64_t count;
  };
  std::vector<Run> runs;

  // Merge state: one read buffer per run and a heap of run numbers.
  struct Reader {
    uint64_t next_off = 0;   // file offset of the next unread entry
    uint64_t left = 0;       // entries not yet read into buf
    std::vector<char> buf;
    size_t pos = 0, n = 0;   // entries consumed / in buf
    size_t es = 0;           // entry size
    const char* cur() const { return buf.data() + pos * es; }
  };
  std::vector<Reader> readers;
  std::vector<int> heap;
  bool merging = false;
  int last_run = -1;       // reader whose head was handed out last

  explicit Impl(int len) : key_len(len), entry_size(static_cast<size_t>(len) + 4) {
    const size_t per = entry_size + sizeof(SortRef);
    run_cap = std::max(kMinRunEntries, g_budget / per);
  }

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  const char* entry(size_t i) const { return run.get() + i * entry_size; }

  void sort_run() {
    refs.resize(run_n);
    for (size_t i = 0; i < run_n; ++i) refs[i] = {key_prefix(entry(i), key_len), static_cast<uint32_t>(i)};
    const int rest = key_len > 8 ? key_len - 8 : 0;
    const char* base = run.get();
    const size_t es = entry_size;
    std::sort(refs.begin(), refs.end(), [base, es, rest](const SortRef& a, const SortRef& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if (rest > 0) {
        const int c = std::memcmp(base + a.idx * es + 8, base + b.idx * es + 8, static_cast<size_t>(rest));
        if (c != 0) return c < 0;
      }
      return a.idx < b.idx;
    });
  }

  bool open_temp() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      static unsigned counter = 0;
      temp = "zbs" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".tmp";
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::unlink(temp.c_str());
        return true;
      }
      if (errno != EEXIST) break;
    }
    raise_io(EG_CREATE, 1006, os::dos_code(errno), temp);
    return false;
  }

  bool write_all(const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(file_end));
      if (w <= 0) {
        raise_io(EG_WRITE, 1011, w < 0 ? os::dos_code(errno) : 112, temp);
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
      file_end += static_cast<uint64_t>(w);
    }
    return true;
  }

  // Sorts the current run and appends it to the temporary file.
  bool spill() {
    if (fd < 0 && !open_temp()) return false;
    sort_run();
    Run r{file_end, run_n};
    std::vector<char> out;
    out.reserve(std::min(kWriteChunk, run_n * entry_size) + entry_size);
    for (size_t i = 0; i < run_n; ++i) {
      out.insert(out.end(), entry(refs[i].idx), entry(refs[i].idx) + entry_size);
      if (out.size() >= kWriteChunk) {
        if (!write_all(out.data(), out.size())) return false;
        out.clear();
      }
    }
    if (!out.empty() && !write_all(out.data(), out.size())) return false;
    runs.push_back(r);
    run_n = 0;
    return true;
  }

  bool fill(Reader& rd) {
    const size_t want = std::min<uint64_t>(rd.left, rd.buf.size() / entry_size);
    size_t got = 0;
    const size_t bytes = want * entry_size;
    while (got < bytes) {
      const ssize_t r = ::pread(fd, rd.buf.data() + got, bytes - got, static_cast<off_t>(rd.next_off + got));
      if (r <= 0) {
        raise_io(EG_READ, 1010, r < 0 ? os::dos_code(errno) : 30, temp);
        return false;
      }
      got += static_cast<size_t>(r);
    }
    rd.next_off += bytes;
    rd.left -= want;
    rd.pos = 0;
    rd.n = want;
    return true;
  }

  // Heap order: smaller key first, on equal keys the earlier run.
  bool before(int a, int b) const {
    const int c = std::memcmp(readers[a].cur(), readers[b].cur(), static_cast<size_t>(key_len));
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
    run.reset();
    refs.clear();
    refs.shrink_to_fit();
    const size_t k = runs.size();
    size_t per = std::max<size_t>(64u << 10, g_budget / 2 / std::max<size_t>(k, 1));
    per = std::min<size_t>(per, 1u << 20);
    const size_t cap = std::max<size_t>(1, per / entry_size);
    readers.resize(k);
    for (size_t i = 0; i < k; ++i) {
      Reader& rd = readers[i];
      rd.next_off = runs[i].off;
      rd.left = runs[i].count;
      rd.buf.resize(cap * entry_size);
      rd.es = entry_size;
      if (!fill(rd)) return false;
      if (rd.n > 0) heap.push_back(static_cast<int>(i));
    }
    for (size_t i = heap.size(); i-- > 0;) sift_down(i);
    merging = true;
    return true;
  }

  // Advances the reader handed out last and restores the heap.
  bool advance_last() {
    if (last_run < 0) return true;
    Reader& rd = readers[last_run];
    last_run = -1;
    ++rd.pos;
    if (rd.pos == rd.n) {
      if (rd.left > 0) {
        if (!fill(rd)) return false;
      } else {
        rd.n = 0;
      }
    }
    if (rd.n == 0) {
      heap.front() = heap.back();
      heap.pop_back();
    }
    if (!heap.empty()) sift_down(0);
    return true;
  }
};

KeySorter::KeySorter(int key_len) : impl_(std::make_unique<Impl>(key_len)) {}
KeySorter::~KeySorter() = default;

bool KeySorter::add(const char* key, uint32_t recno) {
  if (failed_) return false;
  Impl& m = *impl_;
  if (m.run_n == m.run_cap) {
    if (!m.spill()) {
      failed_ = true;
      return false;
    }
  }
  if (!m.run) m.run.reset(new char[m.run_cap * m.entry_size]);
  char* p = m.run.get() + m.run_n * m.entry_size;
  std::memcpy(p, key, static_cast<size_t>(m.key_len));
  std::memcpy(p + m.key_len, &recno, 4);
  ++m.run_n;
  ++total_;
  return true;
}

bool KeySorter::finish() {
  if (failed_) return false;
  Impl& m = *impl_;
  if (m.runs.empty()) {
    m.sort_run();
    m.emit_pos = 0;
    return true;
  }
  if (m.run_n > 0 && !m.spill()) {
    failed_ = true;
    return false;
  }
  if (!m.start_merge()) {
    failed_ = true;
    return false;
  }
  return true;
}

bool KeySorter::next(const char*& key, uint32_t& recno) {
  if (failed_) return false;
  Impl& m = *impl_;
  const char* e = nullptr;
  if (!m.merging) {
    if (m.emit_pos >= m.refs.size()) return false;
    e = m.entry(m.refs[m.emit_pos++].idx);
  } else {
    if (!m.advance_last()) {
      failed_ = true;
      return false;
    }
    if (m.heap.empty()) return false;
    m.last_run = m.heap.front();
    e = m.readers[m.last_run].cur();
  }
  key = e;
  std::memcpy(&recno, e + m.key_len, 4);
  return true;
}

bool KeySorter::spilled() const { return !impl_->runs.empty(); }
size_t KeySorter::run_count() const { return impl_->runs.size() + (impl_->runs.empty() ? 1 : 0); }
const std::string& KeySorter::temp_name() const { return impl_->temp; }

}  // namespace zb
