// The platform file layer over POSIX.
//
// Sharing between openers of this program uses flock() on every descriptor
// it opens: an exclusive opener holds LOCK_EX, every other opener LOCK_SH.
// flock locks belong to the open file description, so two opens of one
// file conflict within one process just as between processes.  Exclusive
// means "deny all": while a file is held exclusively nobody else opens it,
// not even a reader that lets others write (DenyNone); DenyNone and Shared
// openers only keep an exclusive opener out.
//
// Only the last component of a name is matched without regard to letter
// case, and only when no entry has exactly that name.
//
// Nothing is written through a link: creating a file replaces a symbolic
// link, a name that shares its file with other names (a hard link) or any
// other entry that is not a plain file of its own by a new file, and an
// existing file opened for writing must be a plain file with one name.

#include "runtime/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace zb::os {

namespace {

constexpr size_t kOps = static_cast<size_t>(Op::kCount);
void (*g_interrupt_check)() = nullptr;
// Atomic: result files may be written by several threads at once.
std::atomic<uint64_t> g_counts[kOps] = {};
Fault g_fault;

void set_err(int* err, int code) {
  if (err) *err = code;
}

// Counts a call of the operation kind; true when the installed fault hits
// this call.
bool fault_hits(Op op) {
  uint64_t n = ++g_counts[static_cast<size_t>(op)];
  if (g_fault.nth == 0 || g_fault.op != op) return false;
  const bool hit = g_fault.sticky ? n >= g_fault.nth : n == g_fault.nth;
  if (hit && g_fault.signal != 0) {
    ::raise(g_fault.signal);
    return false;
  }
  return hit;
}

bool fault_is_short() { return g_fault.short_count; }

char ascii_lower(char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + 32) : c;
}

bool same_ignoring_case(const char* a, const std::string& b) {
  size_t k = 0;
  for (; a[k] != '\0'; ++k) {
    if (k >= b.size() || ascii_lower(a[k]) != ascii_lower(b[k])) return false;
  }
  return k == b.size();
}

// Directory part ("" for the current directory, else with its trailing
// slash) and base name.
void split_name(const std::string& name, std::string& dir, std::string& base) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    base = name;
  } else {
    dir = name.substr(0, slash + 1);
    base = name.substr(slash + 1);
  }
}

bool has_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

// Wildcard match, letter case ignored: "*" any run, "?" one byte.  A
// trailing ".*" also matches a name without an extension.
bool wild_match(const char* name, const char* pat) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '?' || (*pat != '*' && *pat != '\0' && ascii_lower(*pat) == ascii_lower(*name))) {
      ++name;
      ++pat;
    } else if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  if (pat[0] == '.' && pat[1] == '*') {
    pat += 2;
    while (*pat == '*') ++pat;
  }
  return *pat == '\0';
}

// Takes the lock for the sharing mode without waiting.  On failure the
// descriptor stays open and *err holds the code.
bool take_lock(int fd, Share share, int* err) {
  int how = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (fault_hits(Op::Lock)) {
    set_err(err, dos_code(g_fault.errnum));
    return false;
  }
  for (;;) {
    if (::flock(fd, how) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without flock support gives no sharing control; the
    // open itself is still good.  (Where flock is emulated by record locks,
    // an exclusive lock on a read-only descriptor fails with EBADF.)
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EBADF) return true;
    set_err(err, dos_code(errno));
    return false;
  }
}

// Files are opened with O_NONBLOCK so that a named pipe without a writer
// cannot hang the open; reads and writes then block as usual.
void clear_nonblock(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0 && (fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

int close_keep_errno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

}  // namespace

int dos_code(int errnum) {
  switch (errnum) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case EBADF: return 6;
    case EWOULDBLOCK: return 32;
    case EEXIST: return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 112;
    default: return 31;
  }
}

int dos_code(int errnum, Op op) {
  if (errnum == EIO) {
    if (op == Op::Write || op == Op::Truncate || op == Op::Sync) return 29;
    if (op == Op::Read) return 30;
  }
  return dos_code(errnum);
}

std::string resolve(const std::string& name) {
  if (name.empty() || has_nul(name)) return name;
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0) return name;
  std::string dir, base;
  split_name(name, dir, base);
  if (base.empty() || base == "." || base == "..") return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  // Several variants: take the smallest by byte order, so the choice does
  // not depend on the order of the directory.
  std::string best;
  bool found = false;
  while (dirent* ent = ::readdir(d)) {
    if (same_ignoring_case(ent->d_name, base) && (!found || best > ent->d_name)) {
      best = ent->d_name;
      found = true;
    }
  }
  ::closedir(d);
  return found ? dir + best : name;
}

// A regular file that has other names besides the one opened.
static bool shared_inode(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

// Takes a name out of its directory (a missing one counts as taken out).
static bool unlink_entry(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The checks before an open or create: an injected fault, or a name that
// cannot name a file.  True (with the code in *err) when the call fails.
static bool refused(Op op, const std::string& name, int* err) {
  set_err(err, 0);
  if (fault_hits(op)) {
    set_err(err, dos_code(g_fault.errnum));
    return true;
  }
  if (name.empty() || has_nul(name)) {
    set_err(err, 2);
    return true;
  }
  return false;
}

int open(const std::string& name, Access access, Share share, int* err) {
  if (refused(Op::Open, name, err)) return -1;
  std::string path = resolve(name);
  // A file opened for writing is never reached through a symbolic link.
  const int flags = (access == Access::Read ? O_RDONLY : O_RDWR | O_NOFOLLOW) | O_CLOEXEC |
                    O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    set_err(err, errno == ELOOP ? 5 : dos_code(errno));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    // A directory is no file; a file written here must not be one that
    // other names share.
    if (S_ISDIR(st.st_mode) || (access == Access::ReadWrite && shared_inode(st))) {
      ::close(fd);
      set_err(err, 5);
      return -1;
    }
  }
  clear_nonblock(fd);
  if (!take_lock(fd, share, err)) return close_keep_errno(fd);
  return fd;
}

int create(const std::string& name, Share share, int* err) {
  if (refused(Op::Create, name, err)) return -1;
  std::string path = resolve(name);
  // Creating replaces the directory entry: a symbolic link, a name that
  // shares its file with other names, or anything else that is not a
  // plain file of its own is taken away first (only the entry: what it
  // pointed at stays as it was), so that nothing is written through it.
  // A few rounds at most, in case the entry changes under us.
  for (int round = 0;; ++round) {
    // Not O_TRUNC: a file held by another opener must keep its content,
    // so the lock comes first and the cut after it.
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == ELOOP && round < 3 && unlink_entry(path)) continue;
      set_err(err, dos_code(errno));
      return -1;
    }
    clear_nonblock(fd);
    if (!take_lock(fd, share, err)) return close_keep_errno(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      set_err(err, dos_code(errno));
      return close_keep_errno(fd);
    }
    if (!S_ISREG(st.st_mode) || shared_inode(st)) {
      if (round < 3 && unlink_entry(path)) {
        ::close(fd);
        continue;
      }
      ::close(fd);
      set_err(err, 5);
      return -1;
    }
    if (::ftruncate(fd, 0) != 0) {
      set_err(err, dos_code(errno, Op::Truncate));
      return close_keep_errno(fd);
    }
    return fd;
  }
}

namespace {

// One read or write, looping over partial transfers and EINTR.  pos < 0
// means at the current position.  Returns the count transferred; an error
// after some bytes returns that count with *err set, an error before any
// byte returns -1.
int64_t transfer(Op op, int fd, void* buf, size_t n, int64_t pos, int* err) {
  set_err(err, 0);
  if (fault_hits(op)) {
    if (!fault_is_short()) {
      set_err(err, dos_code(g_fault.errnum, op));
      return -1;
    }
    n /= 2;
  }
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t k;
    if (op == Op::Read) {
      k = pos < 0 ? ::read(fd, p + done, n - done)
                  : ::pread(fd, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    } else {
      k = pos < 0 ? ::write(fd, p + done, n - done)
                  : ::pwrite(fd, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    }
    if (k < 0) {
      if (errno == EINTR) {
        if (g_interrupt_check) g_interrupt_check();
        continue;
      }
      set_err(err, dos_code(errno, op));
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (k == 0) break;  // end of file (read), or nothing accepted (write)
    done += static_cast<size_t>(k);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

int64_t read(int fd, void* buf, size_t n, int* err) {
  return transfer(Op::Read, fd, buf, n, -1, err);
}

int64_t read_at(int fd, void* buf, size_t n, uint64_t off, int* err) {
  if (off > static_cast<uint64_t>(INT64_MAX)) {
    set_err(err, 31);
    return -1;
  }
  return transfer(Op::Read, fd, buf, n, static_cast<int64_t>(off), err);
}

int64_t write(int fd, const void* buf, size_t n, int* err) {
  return transfer(Op::Write, fd, const_cast<void*>(buf), n, -1, err);
}

int64_t write_at(int fd, const void* buf, size_t n, uint64_t off, int* err) {
  if (off > static_cast<uint64_t>(INT64_MAX)) {
    set_err(err, 31);
    return -1;
  }
  return transfer(Op::Write, fd, const_cast<void*>(buf), n, static_cast<int64_t>(off), err);
}

int64_t seek(int fd, int64_t off, int whence, int* err) {
  off_t r = ::lseek(fd, static_cast<off_t>(off), whence);
  if (r < 0) {
    set_err(err, dos_code(errno));
    return -1;
  }
  set_err(err, 0);
  return static_cast<int64_t>(r);
}

int64_t size(int fd, int* err) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    set_err(err, dos_code(errno));
    return -1;
  }
  set_err(err, 0);
  return static_cast<int64_t>(st.st_size);
}

bool truncate(int fd, uint64_t size, int* err) {
  set_err(err, 0);
  if (fault_hits(Op::Truncate)) {
    set_err(err, dos_code(g_fault.errnum, Op::Truncate));
    return false;
  }
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    set_err(err, 112);
    return false;
  }
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    set_err(err, dos_code(errno, Op::Truncate));
    return false;
  }
  return true;
}

void start_writeback(int fd, uint64_t off, uint64_t len) {
#ifdef __linux__
  ::sync_file_range(fd, static_cast<off64_t>(off), static_cast<off64_t>(len),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)off;
  (void)len;
#endif
}

bool sync(int fd, int* err) {
  set_err(err, 0);
  if (fault_hits(Op::Sync)) {
    set_err(err, dos_code(g_fault.errnum, Op::Sync));
    return false;
  }
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  // Pipes and terminals cannot be synced; there is nothing to commit.
  if (r != 0 && errno != EINVAL && errno != EROFS) {
    set_err(err, dos_code(errno, Op::Sync));
    return false;
  }
  return true;
}

bool close(int fd, int* err) {
  set_err(err, 0);
  // The descriptor is released even when close reports an error (an
  // injected one included), so it is never closed twice.
  bool injected = fault_hits(Op::Close);
  if (::close(fd) != 0 && errno != EINTR) {
    set_err(err, dos_code(errno, Op::Write));
    return false;
  }
  if (injected) {
    set_err(err, dos_code(g_fault.errnum, Op::Write));
    return false;
  }
  return true;
}

bool remove(const std::string& name, int* err) {
  set_err(err, 0);
  if (fault_hits(Op::Unlink)) {
    set_err(err, dos_code(g_fault.errnum));
    return false;
  }
  if (name.empty() || has_nul(name)) {
    set_err(err, 2);
    return false;
  }
  std::string path = resolve(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    set_err(err, dos_code(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    set_err(err, 5);
    return false;
  }
  // In use: some opener holds a lock.  Keep the exclusive lock while
  // unlinking so that nobody opens the file in between.
  int fd = -1;
  if (S_ISREG(st.st_mode)) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && !take_lock(fd, Share::Exclusive, err)) {
      ::close(fd);
      return false;
    }
  }
  int r = ::unlink(path.c_str());
  int saved = errno;
  if (fd >= 0) ::close(fd);
  if (r != 0) {
    set_err(err, dos_code(saved));
    return false;
  }
  return true;
}

bool exists(const std::string& pattern) {
  if (pattern.empty() || has_nul(pattern)) return false;
  std::string dir, base;
  split_name(pattern, dir, base);
  if (base.empty()) return false;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* ent = ::readdir(d)) {
    if (ent->d_name[0] == '.') continue;  // hidden, and "." and ".."
    if (!wild_match(ent->d_name, base.c_str())) continue;
    if (ent->d_type == DT_REG) {
      found = true;
      break;
    }
    if (ent->d_type != DT_UNKNOWN && ent->d_type != DT_LNK) continue;
    struct stat st;
    std::string full = dir + ent->d_name;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

int lock_directory(const std::string& dir, int* err) {
  set_err(err, 0);
  if (has_nul(dir)) {
    set_err(err, 3);
    return -1;
  }
  int fd;
  do {
    fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    set_err(err, dos_code(errno));
    return -1;
  }
  if (!take_lock(fd, Share::Exclusive, err)) return close_keep_errno(fd);
  return fd;
}

void unlock_directory(int handle) {
  if (handle >= 0) ::close(handle);
}

void set_interrupt_check(void (*check)()) { g_interrupt_check = check; }

void set_fault(const Fault& f) {
  g_fault = f;
  reset_op_counts();
}

void clear_fault() { g_fault = Fault{}; }

void reset_op_counts() {
  for (std::atomic<uint64_t>& c : g_counts) c = 0;
}

uint64_t op_count(Op op) { return g_counts[static_cast<size_t>(op)]; }

}  // namespace zb::os
