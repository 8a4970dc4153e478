// The platform layer over POSIX: the file system of os_file.h and the
// process services of env.h.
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
#include "runtime/env.h"
#include "runtime/env_common.h"
#include "runtime/terminal_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zb::os {

namespace {

using detail::fault_hits;
using detail::set_err;
using detail::refused;

using detail::has_nul;
using detail::same_ignoring_case;
using detail::split_name;
using detail::wild_match;

// Takes the lock for the sharing mode without waiting.  On failure the
// descriptor stays open and *err holds the code.
bool take_lock(int fd, Share share, int* err) {
  int how = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (fault_hits(Op::Lock)) {
    set_err(err, dos_code(detail::current_fault().errnum));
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

// Which descriptors opened here hold a regular file: a read at the
// position of one never waits, so it needs no wait for a break signal
// before it (see wait_readable).  Set at every open and create, cleared
// at close; a descriptor beyond the record counts as one that may wait.
constexpr int kTrackedFds = 4096;
static std::atomic<uint64_t> g_regular_fds[kTrackedFds / 64];

static void note_regular(int fd, bool regular) {
  if (fd < 0 || fd >= kTrackedFds) return;
  const uint64_t bit = uint64_t{1} << (fd % 64);
  if (regular)
    g_regular_fds[fd / 64].fetch_or(bit, std::memory_order_relaxed);
  else
    g_regular_fds[fd / 64].fetch_and(~bit, std::memory_order_relaxed);
}

static bool known_regular(int fd) {
  return fd >= 0 && fd < kTrackedFds &&
         (g_regular_fds[fd / 64].load(std::memory_order_relaxed) >> (fd % 64) & 1) != 0;
}

// A regular file that has other names besides the one opened.
static bool shared_inode(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

// Takes a name out of its directory (a missing one counts as taken out).
static bool unlink_entry(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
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
    note_regular(fd, S_ISREG(st.st_mode));
  } else {
    note_regular(fd, false);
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
    note_regular(fd, true);
    return fd;
  }
}

namespace {

// Waits until a read at the position would not block.  A break signal
// that comes just before a read starts would not interrupt it, and a pipe
// or terminal may then wait for ever; so the wait is taken in slices and
// the interrupt check runs between them.  A regular file is ready at once.
void wait_readable(int fd) {
  for (;;) {
    struct pollfd pfd {};
    pfd.fd = fd;
    pfd.events = POLLIN;
    const int r = ::poll(&pfd, 1, 100);
    if (r > 0 || (r < 0 && errno != EINTR)) return;
    if (auto check = detail::interrupt_check()) check();
  }
}

}  // namespace

// One read or write, looping over partial transfers and EINTR.  pos < 0
// means at the current position.  Returns the count transferred; an error
// after some bytes returns that count with *err set, an error before any
// byte returns -1.
int64_t detail::transfer(Op op, int fd, void* buf, size_t n, int64_t pos, int* err) {
  set_err(err, 0);
  if (fault_hits(op)) {
    if (!detail::current_fault().short_count) {
      set_err(err, dos_code(detail::current_fault().errnum, op));
      return -1;
    }
    n /= 2;
  }
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t k;
    if (op == Op::Read) {
      if (pos < 0 && !known_regular(fd)) wait_readable(fd);
      k = pos < 0 ? ::read(fd, p + done, n - done)
                  : ::pread(fd, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    } else {
      k = pos < 0 ? ::write(fd, p + done, n - done)
                  : ::pwrite(fd, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    }
    if (k < 0) {
      if (errno == EINTR) {
        if (auto check = detail::interrupt_check()) check();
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
  if (detail::fails_by_injection(Op::Truncate, err)) return false;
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
  if (detail::fails_by_injection(Op::Sync, err)) return false;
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
  note_regular(fd, false);
  if (::close(fd) != 0 && errno != EINTR) {
    set_err(err, dos_code(errno, Op::Write));
    return false;
  }
  if (injected) {
    set_err(err, dos_code(detail::current_fault().errnum, Op::Write));
    return false;
  }
  return true;
}

bool remove(const std::string& name, int* err) {
  if (refused(Op::Unlink, name, err)) return false;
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

// Calls found(name) for each regular, non-hidden entry matching the
// pattern in its directory, until it returns false.
void detail::each_match(const std::string& pattern,
                        const std::function<bool(std::string)>& found) {
  if (pattern.empty() || has_nul(pattern)) return;
  std::string dir, base;
  split_name(pattern, dir, base);
  if (base.empty()) return;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (dirent* ent = ::readdir(d)) {
    if (ent->d_name[0] == '.') continue;  // hidden, and "." and ".."
    if (!wild_match(ent->d_name, base.c_str())) continue;
    std::string full = dir + ent->d_name;
    struct stat st;
    const bool regular =
        ent->d_type == DT_REG ||
        ((ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) &&
         ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    if (regular && !found(std::move(full))) break;
  }
  ::closedir(d);
}

bool file_identity(const std::string& name, FileIdentity* id) {
  struct stat st;
  if (name.empty() || has_nul(name) || ::stat(name.c_str(), &st) != 0) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool overwrites(const std::string& written, const std::string& user) {
  FileIdentity data;
  if (!file_identity(user, &data)) return false;
  const std::string entry = resolve(written);
  struct stat st;
  if (has_nul(entry) || ::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != data)
    return false;
  // Another name of the file is replaced, and the user's name keeps the
  // data, unless the entry is the user's own name (links followed).
  return st.st_nlink == 1 || real_path(user) == real_path(entry);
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


bool windows_build() { return false; }

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string current_directory() {
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

const char* standard_input_name() { return "/dev/stdin"; }

std::string dos_code_text(int dos) {
  // The first errno value dos_code() maps to each code.
  static constexpr struct {
    int dos, errnum;
  } kFirst[] = {{2, ENOENT}, {3, ENOTDIR}, {4, EMFILE}, {5, EACCES}, {6, EBADF}, {29, EIO},
                {30, EIO},   {32, EWOULDBLOCK}, {80, EEXIST}, {112, ENOSPC}};
  for (const auto& f : kFirst)
    if (f.dos == dos) return std::strerror(f.errnum);
  return std::string();
}

std::string why_unreadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return dir ? std::strerror(EISDIR) : std::string();
}

std::string make_directories(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

std::string change_directory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) return std::strerror(errno);
  return {};
}

bool entry_exists(const std::string& name) {
  struct stat st;
  return !has_nul(name) && ::lstat(name.c_str(), &st) == 0;
}

std::string real_path(const std::string& name) {
  if (has_nul(name)) return {};
  char* full = ::realpath(name.c_str(), nullptr);
  if (full == nullptr) return {};
  std::string out = full;
  std::free(full);
  return out;
}

uint64_t regular_file_size(const std::string& name) {
  struct stat st;
  if (has_nul(name) || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool free_disk_space(const std::string& dir, uint64_t* bytes) {
  struct statvfs fs;
  if (has_nul(dir) || ::statvfs(dir.c_str(), &fs) != 0) return false;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return true;
}

unsigned usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

std::thread start_thread_without_signals(std::function<void()> body) {
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread t(std::move(body));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

Date today() {
  const time_t now = ::time(nullptr);
  struct tm lt;
  ::localtime_r(&now, &lt);
  return Date{lt.tm_year, lt.tm_mon + 1, lt.tm_mday};
}

int create_temporary(const std::string& prefix, std::string* name, int* err) {
  set_err(err, 0);
  static unsigned counter = 0;
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = prefix + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".tmp";
    if (name) *name = temp;
    if (fault_hits(Op::Create)) {
      set_err(err, dos_code(detail::current_fault().errnum));
      return -1;
    }
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Gone from the directory at once; the data lives until close.
      ::unlink(temp.c_str());
      return fd;
    }
    if (errno != EEXIST) break;
  }
  set_err(err, dos_code(errno));
  return -1;
}

int create_unique(const std::string& prefix, std::string* name, int* fd) {
  *fd = -1;
  if (const int e = detail::injected_errno(Op::Create)) return e;
  std::string temp = prefix + "XXXXXX";
  *fd = ::mkstemp(temp.data());
  if (*fd < 0) return errno;
  // mkstemp creates the file private to its owner; it gets the permissions
  // any newly created file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(*fd, 0666 & ~mask);
  *name = temp;
  return 0;
}

int write_whole(int fd, const char* p, size_t n) {
  if (const int e = detail::injected_errno(Op::Write)) return e;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int sync_file(int fd) {
  if (const int e = detail::injected_errno(Op::Sync)) return e;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
  // Released even when a fault is injected, so it is never closed twice.
  const int injected = detail::injected_errno(Op::Close);
  if (::close(fd) != 0) return errno;
  return injected;
}

int rename_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_file(const std::string& name) { ::unlink(name.c_str()); }

int map_whole(const std::string& name, const unsigned char** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  if (const int e = detail::injected_errno(Op::Open)) return e;
  *data = nullptr;
  *size = 0;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    *data = static_cast<const unsigned char*>(p);
    *size = static_cast<size_t>(st.st_size);
  }
  ::close(fd);
  return 0;
}

void unmap_whole(const unsigned char* data, size_t size) {
  if (data != nullptr && size > 0) ::munmap(const_cast<unsigned char*>(data), size);
}

int open_file(const std::string& name, int* fd) {
  *fd = -1;
  if (const int e = detail::injected_errno(Op::Open)) return e;
  *fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

int read_some(int fd, void* p, size_t n, size_t* got) {
  *got = 0;
  if (const int e = detail::injected_errno(Op::Read)) return e;
  wait_readable(fd);
  const ssize_t r = ::read(fd, p, n);
  *got = r > 0 ? static_cast<size_t>(r) : 0;
  return r < 0 ? errno : 0;
}

int read_at_file(int fd, void* p, size_t n, uint64_t off, size_t* moved) {
  *moved = 0;
  if (const int e = detail::injected_errno(Op::Read)) return e;
  const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
  *moved = r > 0 ? static_cast<size_t>(r) : 0;
  return r < 0 ? errno : 0;
}

int write_at_file(int fd, const void* p, size_t n, uint64_t off, size_t* moved) {
  *moved = 0;
  if (const int e = detail::injected_errno(Op::Write)) return e;
  const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
  *moved = w > 0 ? static_cast<size_t>(w) : 0;
  return w < 0 ? errno : 0;
}

int create_scratch(const std::string& prefix, int* fd) {
  *fd = -1;
  if (const int e = detail::injected_errno(Op::Create)) return e;
  std::string name = prefix + "XXXXXX";
  *fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (*fd < 0) return errno;
  ::unlink(name.c_str());
  return 0;
}

void release_file_range(int fd, uint64_t off, uint64_t len) {
  ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(off),
              static_cast<off_t>(len));
}

bool is_regular_file(const std::string& name) {
  struct stat st;
  return !has_nul(name) && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint64_t regular_size(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

namespace {

// Freed mappings of up to kPooledMax bytes are kept, kPoolBytes of them
// in all, and handed out again for a reservation of the same size: the
// count tables of a run that spills are made and freed over and over, and
// each mapping made or removed makes every thread of the process wait
// (and every core flush its address translations).  Never destroyed, so
// that it outlives every table.
constexpr size_t kPooledMax = 4 << 20;
constexpr size_t kPoolBytes = 4 << 20;
struct PagePool {
  std::mutex mu;
  std::vector<std::pair<void*, size_t>> free;
  size_t bytes = 0;
};
PagePool& page_pool() {
  static PagePool* pool = new PagePool;
  return *pool;
}
size_t whole_pages(size_t bytes) {
  const size_t page = 4096;
  return (std::max<size_t>(bytes, 1) + page - 1) / page * page;
}
void* pooled(size_t n) {
  PagePool& pool = page_pool();
  std::lock_guard<std::mutex> lock(pool.mu);
  for (size_t i = pool.free.size(); i-- > 0;) {
    if (pool.free[i].second != n) continue;
    void* p = pool.free[i].first;
    pool.free[i] = pool.free.back();
    pool.free.pop_back();
    pool.bytes -= n;
    return p;
  }
  return nullptr;
}

}  // namespace

void* reserve_pages(size_t bytes) {
  const size_t n = whole_pages(bytes);
  if (n <= kPooledMax) {
    if (void* p = pooled(n)) {
      std::memset(p, 0, n);
      return p;
    }
  }
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (n >= (4u << 20)) ::madvise(p, n, MADV_HUGEPAGE);
  return p;
}

void release_pages(void* p, size_t bytes) {
  const size_t n = whole_pages(bytes);
  if (n <= kPooledMax) {
    PagePool& pool = page_pool();
    std::lock_guard<std::mutex> lock(pool.mu);
    if (pool.bytes + n <= kPoolBytes) {
      pool.free.emplace_back(p, n);
      pool.bytes += n;
      return;
    }
  }
  ::munmap(p, n);
}

void* grow_pages(void* p, size_t old_bytes, size_t new_bytes) {
#ifdef MREMAP_MAYMOVE
  void* q = ::mremap(p, std::max<size_t>(old_bytes, 1), std::max<size_t>(new_bytes, 1),
                     MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  if (new_bytes >= (4u << 20)) ::madvise(q, new_bytes, MADV_HUGEPAGE);
  return q;
#else
  void* q = reserve_pages(new_bytes);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, std::min(old_bytes, new_bytes));
  release_pages(p, old_bytes);
  return q;
#endif
}

bool stream_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void keep_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

void write_standard_error(std::string_view text) { write_all(STDERR_FILENO, text); }

void exit_process(int status) { ::_exit(status); }

}  // namespace zb::os
