// The platform layer over Windows: the file system of os_file.h and the
// process services of env.h.
//
// Names are UTF-8 inside the program and UTF-16 for the system.  A name
// that is not valid UTF-8 holds the bytes of the console's keys, whose
// codes are Latin-1 characters (keyboard.h): each byte is that character.
//
// A file number is an index into a table of the system's handles; 0, 1
// and 2 are never given out (they name the standard streams).  Every
// open disk file keeps its own position, and every read and write names
// its offset, so a positioned read or write leaves the position alone.
//
// Sharing is the system's own: an exclusive opener asks for no sharing,
// every other opener lets others read and write, so a second open of a
// file held exclusively fails with the system's sharing violation (32),
// and so does deleting a file that is open.  The system matches names
// without regard to letter case itself.  The system's error codes are
// DOS codes already; the few that have a nearer DOS meaning are mapped.
//
// The directory hold is a named mutex of the session whose name is made
// from the directory's full name in capitals: the system releases it when
// the process ends, however it ends, and it leaves nothing on disk.

#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/env.h"
#include "runtime/env_common.h"
#include "runtime/os_file.h"
#include "runtime/terminal_io.h"

namespace zb::os {

namespace {

using detail::fault_hits;
using detail::has_nul;
using detail::refused;
using detail::set_err;
using detail::split_name;
using detail::wild_match;

// One slot of the table. An INVALID_HANDLE_VALUE handle marks the slot free, and that is the whole
// test: remember() looks for it, lookup() refuses it, and close() and close_file() write it back.
struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Kept here rather than in the system's handle, because a transfer on disk names its offset. It
  // counts bytes from the start of the file.
  uint64_t pos = 0;
  bool disk = false;  // positioned transfers; pipes and devices read on
};

std::vector<OpenFile>& files() {
  // The table starts with three slots that stay invalid, so an index equals a file number with no
  // offset to add. It is built on first use.
  static std::vector<OpenFile> table(3);
  return table;
}

// Takes over the handle and returns its number; from here on close() or close_file() releases it.
// The lowest free slot is reused, so with 3, 4 and 5 open, closing 4 makes the next file 4 again.
// Adding a slot can move the table, so a pointer from lookup() must not be kept across this call.
int remember(HANDLE h) {
  std::vector<OpenFile>& t = files();
  size_t slot = 3;
  while (slot < t.size() && t[slot].handle != INVALID_HANDLE_VALUE) ++slot;
  if (slot == t.size()) t.emplace_back();
  t[slot].handle = h;
  t[slot].pos = 0;
  // Asked once and remembered. The answer decides whether transfers pass an offset and whether
  // sync() has anything to flush.
  t[slot].disk = ::GetFileType(h) == FILE_TYPE_DISK;
  return static_cast<int>(slot);
}

// Returns null for a standard stream, a number past the table and a closed slot alike. Callers
// turn that into code 6 or EBADF.
OpenFile* lookup(int fd) {
  std::vector<OpenFile>& t = files();
  if (fd < 3 || static_cast<size_t>(fd) >= t.size()) return nullptr;
  OpenFile& f = t[static_cast<size_t>(fd)];
  return f.handle == INVALID_HANDLE_VALUE ? nullptr : &f;
}

// The DOS code of a system error code.
int win_code(DWORD e) {
  // Codes in the first group have the same number in both systems and pass through unchanged. The
  // rest are folded onto that set, so a lock violation (33) becomes 32 and a malformed name (123)
  // becomes 3.
  switch (e) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_DISK_FULL: return static_cast<int>(e);
    case ERROR_LOCK_VIOLATION: return 32;
    case ERROR_ALREADY_EXISTS: return 80;
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // the disk quota is exceeded
    case ERROR_FILE_TOO_LARGE: return 112;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return 3;
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: return 5;
    // 31 is the general failure. transfer() and sync() look for it and put a read or write fault
    // in its place, so a code added above also changes what they report.
    default: return 31;
  }
}

// Must run before any other system call, since a later call, even a CloseHandle, may overwrite the
// thread's last error. That is why the failure paths set the code first and close the handle
// after.
int last_code() { return win_code(::GetLastError()); }

// Asks for the converted length without converting; with MB_ERR_INVALID_CHARS a malformed sequence
// gives 0. Empty text is answered first because the call also gives 0 for a length of zero.
bool valid_utf8(const std::string& s) {
  if (s.empty()) return true;
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                               nullptr, 0) > 0;
}

// The choice is made for the whole name, not byte by byte. The bytes C3 A9 are valid UTF-8 and
// become the one character U+00E9; a lone E9 is not valid, and becomes U+00E9 through the loop.
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  if (!valid_utf8(s)) {
    std::wstring w(s.size(), L'\0');
    // The cast through unsigned char matters: a plain char may be signed, and E9 would then widen
    // to FFE9 instead of 00E9.
    for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
    return w;
  }
  // The first call measures and the second fills. The length is passed explicitly, so no
  // terminator is counted and the string has exactly n units.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The reverse of wide() for names the system hands back. The result is UTF-8, even where the name
// was first given as Latin-1 bytes.
std::string narrow(const wchar_t* w, size_t len) {
  if (len == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
  return s;
}

std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// The system's own wording of an error, without its closing full stop.
std::string reason(DWORD e) {
  wchar_t* text = nullptr;
  // The system allocates the text, so it must go back through LocalFree. IGNORE_INSERTS keeps
  // placeholders such as %1 as plain text, since there are no arguments to fill them. A code
  // without a message gives "error" and its number.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, e, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? narrow(text, n) : "error " + std::to_string(e);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' ||
                          out.back() == '.'))
    out.pop_back();
  return out;
}

// The program names its standard input as POSIX does.
bool names_standard_input(const std::string& name) { return name == "/dev/stdin"; }

HANDLE standard_handle(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  return ::GetStdHandle(which);
}

// FILE_SHARE_DELETE is left out of both forms, and this is what makes deleting an open file fail
// with 32.
DWORD share_mode(Share share) {
  return share == Share::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

}  // namespace

// The number goes to the system unchanged, which works because the DOS codes kept by win_code()
// are also system codes with the same meaning.
std::string dos_code_text(int dos) { return dos == 0 ? std::string() : reason(static_cast<DWORD>(dos)); }

// The name needs no search for another spelling here, as the system finds the entry whatever the
// case of its letters.
std::string resolve(const std::string& name) { return name; }

int open(const std::string& name, Access access, Share share, int* err) {
  if (refused(Op::Open, name, err)) return -1;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (names_standard_input(name)) {
    // A duplicate is taken so that closing the file number leaves the process's own standard input
    // open. The access and sharing asked for play no part on this path.
    if (!::DuplicateHandle(::GetCurrentProcess(), standard_handle(0), ::GetCurrentProcess(), &h, 0,
                           FALSE, DUPLICATE_SAME_ACCESS)) {
      set_err(err, 6);
      return -1;
    }
    return remember(h);
  }
  const DWORD want = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // OPEN_EXISTING makes a missing file an error (2) instead of creating it; create() is the call
  // that makes files.
  h = ::CreateFileW(wide(name).c_str(), want, share_mode(share), nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_err(err, last_code());
    return -1;
  }
  return remember(h);
}

int create(const std::string& name, Share share, int* err) {
  if (refused(Op::Create, name, err)) return -1;
  // Opened first and cut after: a file that another opener holds fails
  // with 32 and keeps its content.
  HANDLE h = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, share_mode(share),
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_err(err, last_code());
    return -1;
  }
  // Names such as NUL or CON open successfully but are devices, which cannot be cut to length.
  // They are refused with access denied.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    set_err(err, 5);
    return -1;
  }
  LARGE_INTEGER zero{};
  // SetEndOfFile cuts at the handle's own pointer, so the pointer is placed at 0 first. A file
  // just made by OPEN_ALWAYS is empty already and passes through unharmed.
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
    set_err(err, last_code());
    ::CloseHandle(h);
    return -1;
  }
  return remember(h);
}

// One read or write of n bytes, in pieces the system takes.  pos < 0:
// at the file's own position, which moves on.  Returns the count moved;
// an error after some bytes returns that count with *err set, an error
// before any byte returns -1.
int64_t detail::transfer(Op op, int fd, void* buf, size_t n, int64_t pos, int* err) {
  set_err(err, 0);
  if (fault_hits(op)) {
    // An injected fault takes one of two forms: an outright error before anything moves, or a
    // short transfer. In the second form a request for 10 bytes moves 5 and returns 5 with *err
    // still 0.
    if (!detail::current_fault().short_count) {
      set_err(err, dos_code(detail::current_fault().errnum, op));
      return -1;
    }
    n /= 2;
  }
  OpenFile* f = lookup(fd);
  if (f == nullptr) {
    set_err(err, 6);
    return -1;
  }
  // The running offset is a local copy. The file's own position is updated on the way out, and
  // just when the caller passed a negative pos.
  uint64_t at = pos < 0 ? f->pos : static_cast<uint64_t>(pos);
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    // The system counts in 32 bits, so a piece is held to 1 GiB. A request of 2.5 GiB goes as two
    // full pieces and one of half a GiB.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD moved = 0;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    // A disk file is told the offset, split into two 32-bit halves. A pipe or device has no offset
    // and gets null, so it carries on from wherever it stands.
    OVERLAPPED* where = f->disk ? &ov : nullptr;
    const BOOL ok = op == Op::Read ? ::ReadFile(f->handle, p + done, want, &moved, where)
                                   : ::WriteFile(f->handle, p + done, want, &moved, where);
    if (!ok) {
      const DWORD e = ::GetLastError();
      // Reading at the end of a file by offset is reported as an error, and so is a pipe whose
      // writer has closed. Both are an ordinary end here: the bytes so far are returned and *err
      // stays 0.
      if (op == Op::Read && (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE)) break;
      int code = win_code(e);
      // The general failure is made specific to the direction: 30 for a read fault, 29 for a write
      // fault.
      if (code == 31) code = op == Op::Read ? 30 : 29;
      set_err(err, code);
      // The bytes moved before the error count, so the position steps over them and a retry
      // continues after the part already done.
      if (pos < 0) f->pos = at;
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (moved == 0) break;  // end of file (read), or nothing accepted (write)
    done += moved;
    at += moved;
  }
  if (pos < 0) f->pos = at;
  return static_cast<int64_t>(done);
}

// Works for numbers in the table; a standard stream gives 6. regular_size() is the form that also
// accepts 0, 1 and 2.
int64_t size(int fd, int* err) {
  OpenFile* f = lookup(fd);
  LARGE_INTEGER sz{};
  if (f == nullptr || !::GetFileSizeEx(f->handle, &sz)) {
    set_err(err, f == nullptr ? 6 : last_code());
    return -1;
  }
  set_err(err, 0);
  return sz.QuadPart;
}

// Changes the stored position without touching the system's handle. A position beyond the end is
// accepted, and the file does not grow until something is written there. Any whence other than
// SEEK_CUR and SEEK_END counts from the start.
int64_t seek(int fd, int64_t off, int whence, int* err) {
  OpenFile* f = lookup(fd);
  if (f == nullptr) {
    set_err(err, 6);
    return -1;
  }
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(f->pos);
  if (whence == SEEK_END) {
    base = size(fd, err);
    if (base < 0) return -1;
  }
  // A place before the start is refused and the old position stays. With the position at 10, an
  // offset of -11 from SEEK_CUR fails with 31.
  if (base + off < 0) {
    set_err(err, 31);
    return -1;
  }
  f->pos = static_cast<uint64_t>(base + off);
  set_err(err, 0);
  return static_cast<int64_t>(f->pos);
}

// Sets the length in either direction, so a size past the end extends the file. The stored
// position is left alone, even if it now lies beyond the end.
bool truncate(int fd, uint64_t size, int* err) {
  if (detail::fails_by_injection(Op::Truncate, err)) return false;
  OpenFile* f = lookup(fd);
  if (f == nullptr) {
    set_err(err, 6);
    return false;
  }
  // The system takes a signed 64-bit length. A larger value would turn negative in the cast below,
  // so it is reported as a full disk.
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    set_err(err, 112);
    return false;
  }
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  // This moves the system's own pointer, which does not disturb later calls of transfer() because
  // on disk they pass their offset.
  if (!::SetFilePointerEx(f->handle, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(f->handle)) {
    set_err(err, last_code());
    return false;
  }
  return true;
}

// A hint the system has no cheap form of; the commit flushes.
void start_writeback(int, uint64_t, uint64_t) {}

bool sync(int fd, int* err) {
  if (detail::fails_by_injection(Op::Sync, err)) return false;
  OpenFile* f = lookup(fd);
  if (f == nullptr) {
    set_err(err, 6);
    return false;
  }
  // Pipes and devices hold nothing to commit.
  if (f->disk && !::FlushFileBuffers(f->handle)) {
    const int code = last_code();
    set_err(err, code == 31 ? 29 : code);
    return false;
  }
  return true;
}

bool close(int fd, int* err) {
  set_err(err, 0);
  // The fault is noted now but reported last, so that the handle is released and the slot freed
  // first. The caller must not close the number again after an injected failure.
  const bool injected = fault_hits(Op::Close);
  OpenFile* f = lookup(fd);
  if (f == nullptr) {
    set_err(err, 6);
    return false;
  }
  const BOOL ok = ::CloseHandle(f->handle);
  f->handle = INVALID_HANDLE_VALUE;
  if (!ok) {
    set_err(err, 29);
    return false;
  }
  if (injected) {
    // The errno value is translated as for a write.
    set_err(err, dos_code(detail::current_fault().errnum, Op::Write));
    return false;
  }
  return true;
}

bool remove(const std::string& name, int* err) {
  if (refused(Op::Unlink, name, err)) return false;
  const std::wstring w = wide(name);
  // The attributes are read first so that a directory gets a definite 5 and a missing name its own
  // code, before any delete is tried.
  const DWORD attr = ::GetFileAttributesW(w.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    set_err(err, last_code());
    return false;
  }
  if (attr & FILE_ATTRIBUTE_DIRECTORY) {
    set_err(err, 5);
    return false;
  }
  if (!::DeleteFileW(w.c_str())) {
    set_err(err, last_code());
    return false;
  }
  return true;
}

// Calls found(name) for each entry matching the pattern in its directory
// that is neither a directory nor hidden, until it returns false.
void detail::each_match(const std::string& pattern,
                        const std::function<bool(std::string)>& found) {
  if (pattern.empty() || has_nul(pattern)) return;
  std::string dir, base;
  split_name(pattern, dir, base);
  if (base.empty()) return;
  WIN32_FIND_DATAW entry;
  // The system is asked for every entry, and the pattern is applied by wild_match() below. This
  // keeps the program's own wildcard rules instead of the system's, which differ and also match
  // short 8.3 names.
  HANDLE h = ::FindFirstFileW(wide(dir + "*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.cFileName[0] == L'.') continue;
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) continue;
    const std::string name = narrow(entry.cFileName, std::wcslen(entry.cFileName));
    // The callback receives the name with the directory part of the pattern put back, so it can be
    // opened as it stands. Its false ends the listing, and the search handle is still closed.
    if (wild_match(name.c_str(), base.c_str()) && !found(dir + name)) break;
  } while (::FindNextFileW(h, &entry));
  ::FindClose(h);
}

// The identity and attributes of what the name reaches, links followed.
static bool identity_of(const std::string& name, FileIdentity* id, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (names_standard_input(name)) {
    // The standard handle belongs to the process and is not closed here, unlike the one opened
    // below.
    if (!::GetFileInformationByHandle(standard_handle(0), &info)) return false;
  } else {
    if (name.empty() || has_nul(name)) return false;
    // Asking for no access rights lets this succeed on a file that another opener holds
    // exclusively. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened at all.
    HANDLE h = ::CreateFileW(wide(name).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return false;
  }
  id->volume = info.dwVolumeSerialNumber;
  // The two halves form one 64-bit index: high 1 and low 2 give 0x100000002. The index is unique
  // within a volume, which is why the volume's serial number goes with it.
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (attributes) *attributes = info.dwFileAttributes;
  return true;
}

bool file_identity(const std::string& name, FileIdentity* id) {
  return identity_of(name, id, nullptr);
}

// True when both names reach the same entry and it is not a directory, so two spellings or a link
// count as the same file. If either name cannot be reached there is nothing to compare, and the
// answer is false.
bool overwrites(const std::string& written, const std::string& user) {
  FileIdentity data, entry;
  DWORD attributes = 0;
  return file_identity(user, &data) && identity_of(written, &entry, &attributes) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY) && entry == data;
}

namespace {

std::wstring full_name(const std::wstring& w) {
  // Called with no buffer, the system returns the length including the terminator; the second call
  // returns it without. The resize drops that extra unit, which would otherwise enter the hash in
  // lock_directory().
  const DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring out(n, L'\0');
  const DWORD got = ::GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  out.resize(got);
  return out;
}

std::vector<HANDLE>& directory_holds() {
  static std::vector<HANDLE> holds;
  return holds;
}

}  // namespace

// Returns an index into directory_holds() for unlock_directory(), not a file number. A second hold
// on the same directory fails with 32, also within this process.
int lock_directory(const std::string& dir, int* err) {
  if (detail::fails_by_injection(Op::Lock, err)) return -1;
  if (has_nul(dir)) {
    set_err(err, 3);
    return -1;
  }
  // An empty name means the current directory. Trailing separators are then dropped and the
  // letters raised, so "c:\data\" and "C:\Data" give one name; the limit of 3 leaves a root such
  // as "C:\" whole.
  std::wstring full = full_name(wide(dir.empty() ? "." : dir));
  const DWORD attr = ::GetFileAttributesW(full.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    set_err(err, attr == INVALID_FILE_ATTRIBUTES ? last_code() : 3);
    return -1;
  }
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  // A mutex name takes no backslash; a hash keeps it short.
  uint64_t h = 1469598103934665603ull;
  // Each character is folded into the 64-bit hash with both separators counted as a backslash. All
  // programs that are to exclude each other must compute the same value, so a change here breaks
  // the hold between old and new builds.
  for (wchar_t c : full) {
    h ^= static_cast<uint16_t>(c == L'/' ? L'\\' : c);
    h *= 1099511628211ull;
  }
  wchar_t name[64];
  ::wsprintfW(name, L"Local\\zembar-dir-%08lx%08lx", static_cast<unsigned long>(h >> 32),
              static_cast<unsigned long>(h & 0xFFFFFFFFu));
  // The mutex is not owned by anyone: its existence is the hold. So no thread has to release it,
  // and closing the handle is enough.
  HANDLE m = ::CreateMutexW(nullptr, FALSE, name);
  if (m == nullptr) {
    set_err(err, last_code());
    return -1;
  }
  // CreateMutexW succeeds on an existing name and returns a handle to it, telling the difference
  // through the last error alone. That handle must be closed, or this process would keep the other
  // holder's mutex alive.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(m);
    set_err(err, 32);
    return -1;
  }
  std::vector<HANDLE>& holds = directory_holds();
  holds.push_back(m);
  return static_cast<int>(holds.size() - 1);
}

// The slot is cleared but not removed, since removing it would shift the indexes of later holds. A
// second call with the same index does nothing.
void unlock_directory(int handle) {
  std::vector<HANDLE>& holds = directory_holds();
  if (handle < 0 || static_cast<size_t>(handle) >= holds.size()) return;
  if (holds[static_cast<size_t>(handle)] != nullptr) ::CloseHandle(holds[static_cast<size_t>(handle)]);
  holds[static_cast<size_t>(handle)] = nullptr;
}

bool windows_build() { return true; }

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  // The arguments are taken from the UTF-16 command line, because argv holds them in the system's
  // code page and can lose characters. argv serves as the fallback; either way the program's own
  // name is skipped.
  wchar_t** wargs = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wargs == nullptr) return argc <= 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(wargs[i], std::wcslen(wargs[i])));
  ::LocalFree(wargs);
  return out;
}

std::string current_directory() {
  // As in full_name(), the measured length includes the terminator and the final one does not.
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring w(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, w.data());
  w.resize(got);
  return narrow(w);
}

// "\x" and "C:\x" are absolute. "C:x" is not, as it depends on the current directory of that
// drive.
bool is_absolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

const char* standard_input_name() { return "/dev/stdin"; }

// An empty result means the file could be opened for reading at this moment. Otherwise the text is
// the system's reason.
std::string why_unreadable(const std::string& path) {
  if (names_standard_input(path)) return {};
  const std::wstring w = wide(path);
  const DWORD attr = ::GetFileAttributesW(w.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
    return reason(ERROR_ACCESS_DENIED);
  HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return reason(::GetLastError());
  ::CloseHandle(h);
  return {};
}

std::string make_directories(const std::string& dir) {
  // Makes each leading part in turn: "a/b/c" tries "a", "a/b" and "a/b/c". Starting at 1 keeps a
  // leading separator from yielding an empty part.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/' && dir[pos] != '\\') continue;
    const std::string part = dir.substr(0, pos);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive
    // A failure on an inner part is passed over, because a parent may exist and still refuse the
    // call, as a drive's root does. If a parent is really missing, the last part fails and reports
    // it.
    if (!::CreateDirectoryW(wide(part).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS && pos == dir.size())
      return reason(::GetLastError());
  }
  // ERROR_ALREADY_EXISTS is also given when a plain file has the name, so what stands there is
  // checked before success is reported.
  const DWORD attr = ::GetFileAttributesW(wide(dir).c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return reason(::GetLastError());
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) return reason(ERROR_DIRECTORY);
  return {};
}

std::string change_directory(const std::string& dir) {
  if (!::SetCurrentDirectoryW(wide(dir).c_str())) return reason(::GetLastError());
  return {};
}

bool entry_exists(const std::string& name) {
  return !has_nul(name) && ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string real_path(const std::string& name) {
  if (name.empty() || has_nul(name) || names_standard_input(name)) return {};
  // Opened without access rights and with full sharing, so files in use and directories can be
  // resolved too.
  HANDLE h = ::CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = ::GetFinalPathNameByHandleW(h, buf, static_cast<DWORD>(std::size(buf)), 0);
  ::CloseHandle(h);
  // On success n is the length without the terminator. A value of the buffer's size or more means
  // the path did not fit, and no partial path is returned.
  if (n == 0 || n >= std::size(buf)) return {};
  // The same letters for every way to reach the entry.
  ::CharUpperBuffW(buf, n);
  return narrow(buf, n);
}

// A missing name, a directory and an empty file all give 0, so the result cannot tell them apart.
uint64_t regular_file_size(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (has_nul(name) || !::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data))
    return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool free_disk_space(const std::string& dir, uint64_t* bytes) {
  ULARGE_INTEGER avail{};
  // The first figure is the space available to this user, which a quota can make smaller than the
  // free space of the disk.
  if (!::GetDiskFreeSpaceExW(wide(dir).c_str(), &avail, nullptr, nullptr)) return false;
  *bytes = avail.QuadPart;
  return true;
}

unsigned usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed core: 1101 becomes
    // 1100, 1000, 0 and counts 3.
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  return 1;
}

std::thread start_thread_without_signals(std::function<void()> body) {
  // Windows has no signal mask per thread, so there is nothing to block around the start.
  return std::thread(std::move(body));
}

uint32_t process_id() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

Date today() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  // The year is counted from 1900 while the month keeps the system's 1 to 12: March 2024 gives 124
  // and 3.
  return Date{t.wYear - 1900, t.wMonth, t.wDay};
}

int create_temporary(const std::string& prefix, std::string* name, int* err) {
  set_err(err, 0);
  static unsigned counter = 0;
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process number separates running programs and the counter separates files within one.
    // Process 812 with the prefix "t" tries "t812_1.tmp", then "t812_2.tmp".
    temp = prefix + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter) + ".tmp";
    if (name) *name = temp;
    if (fault_hits(Op::Create)) {
      set_err(err, dos_code(detail::current_fault().errnum));
      return -1;
    }
    // The system deletes it when the last handle closes, also on a crash.
    HANDLE h = ::CreateFileW(wide(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return remember(h);
    // A name already taken leads to another try; any other error would repeat, so the loop ends
    // and that error is reported.
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  set_err(err, last_code());
  return -1;
}

namespace {

// The errno value nearest to a system error code.
int errno_of(DWORD e) {
  // Goes through win_code(), so both families of calls sort errors in the same way. Codes without
  // a nearer errno value become EIO.
  switch (win_code(e)) {
    case 2:
    case 3: return ENOENT;
    case 4: return EMFILE;
    case 5: return EACCES;
    case 6: return EBADF;
    case 32: return EBUSY;
    case 80: return EEXIST;
    case 112: return ENOSPC;
    default: return EIO;
  }
}

}  // namespace

// Returns 0 or an errno value, like the calls that follow it. The file is opened without sharing
// and stays on disk after closing; the caller removes or renames it.
int create_unique(const std::string& prefix, std::string* name, int* fd) {
  *fd = -1;
  if (const int e = detail::injected_errno(Op::Create)) return e;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed = (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The upper bits are used because the low bits of such a generator repeat in short cycles.
      // The seed runs on between attempts, so each try gets a fresh name. CREATE_NEW, not the
      // seed, guarantees that no existing file is taken.
      temp += kLetters[(seed >> 33) % 36];
    }
    HANDLE h = ::CreateFileW(wide(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *fd = remember(h);
      *name = temp;
      return 0;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return errno_of(::GetLastError());
  }
  return EEXIST;
}

// Writes at the system's own pointer and leaves the stored position alone, unlike transfer().
// After create_unique() both stand at 0; mixing the two kinds of write on one number would put
// data in the wrong place.
int write_whole(int fd, const char* p, size_t n) {
  if (const int e = detail::injected_errno(Op::Write)) return e;
  OpenFile* f = lookup(fd);
  if (f == nullptr) return EBADF;
  while (n > 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!::WriteFile(f->handle, p, want, &put, nullptr)) return errno_of(::GetLastError());
    p += put;
    n -= put;
  }
  return 0;
}

int sync_file(int fd) {
  if (const int e = detail::injected_errno(Op::Sync)) return e;
  OpenFile* f = lookup(fd);
  if (f == nullptr) return EBADF;
  return !f->disk || ::FlushFileBuffers(f->handle) ? 0 : errno_of(::GetLastError());
}

int close_file(int fd) {
  // Released even when a fault is injected, so it is never closed twice.
  const int injected = detail::injected_errno(Op::Close);
  // The slot is freed whatever CloseHandle answers. A real failure gives EIO and takes precedence
  // over the injected value.
  OpenFile* f = lookup(fd);
  if (f == nullptr) return EBADF;
  const BOOL ok = ::CloseHandle(f->handle);
  f->handle = INVALID_HANDLE_VALUE;
  return ok ? injected : EIO;
}

int rename_file(const std::string& from, const std::string& to) {
  // An existing target is replaced, and WRITE_THROUGH holds the return until the move is on disk.
  // Copying is not allowed, so a move to another volume fails.
  return ::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : errno_of(::GetLastError());
}

void remove_file(const std::string& name) { ::DeleteFileW(wide(name).c_str()); }

int map_whole(const std::string& name, const unsigned char** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  if (const int e = detail::injected_errno(Op::Open)) return e;
  *data = nullptr;
  *size = 0;
  HANDLE h = ::CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errno_of(::GetLastError());
  LARGE_INTEGER sz{};
  if (!::GetFileSizeEx(h, &sz)) {
    const int e = errno_of(::GetLastError());
    ::CloseHandle(h);
    return e;
  }
  // An empty file cannot be mapped; the system refuses it. It counts as success with null data and
  // size 0, which unmap_whole() accepts.
  if (sz.QuadPart > 0) {
    HANDLE m = ::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* p = m != nullptr ? ::MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0) : nullptr;
    // The error is read before the handles are closed, as closing may replace it.
    const int e = p == nullptr ? errno_of(::GetLastError()) : 0;
    if (m != nullptr) ::CloseHandle(m);  // the view keeps the mapping
    if (p == nullptr) {
      ::CloseHandle(h);
      return e;
    }
    *data = static_cast<const unsigned char*>(p);
    *size = static_cast<size_t>(sz.QuadPart);
  }
  ::CloseHandle(h);
  return 0;
}

void unmap_whole(const unsigned char* data, size_t size) {
  if (data != nullptr && size > 0) ::UnmapViewOfFile(data);
}

namespace {

// A file number of this layer, or one of the standard streams.
HANDLE handle_for(int fd) {
  // These handles belong to the process, so the caller uses them without closing them.
  if (fd >= 0 && fd <= 2) return standard_handle(fd);
  OpenFile* f = lookup(fd);
  return f != nullptr ? f->handle : INVALID_HANDLE_VALUE;
}

// Makes a single transfer of at most 1 GiB, so *moved can be less than n and the caller has to go
// on from there. The stored position is neither read nor changed.
int moved_at(bool write, int fd, void* p, size_t n, uint64_t off, size_t* moved) {
  *moved = 0;
  const HANDLE h = handle_for(fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return EBADF;
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(off & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(off >> 32);
  DWORD done = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  const BOOL ok = write ? ::WriteFile(h, p, want, &done, &ov) : ::ReadFile(h, p, want, &done, &ov);
  // A read at or past the end is success with *moved 0.
  if (!ok && ::GetLastError() != ERROR_HANDLE_EOF) return errno_of(::GetLastError());
  *moved = done;
  return 0;
}

}  // namespace

int open_file(const std::string& name, int* fd) {
  *fd = -1;
  if (const int e = detail::injected_errno(Op::Open)) return e;
  HANDLE h = ::CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *fd = -1;
    return errno_of(::GetLastError());
  }
  *fd = remember(h);
  return 0;
}

int read_some(int fd, void* p, size_t n, size_t* got) {
  *got = 0;
  if (const int e = detail::injected_errno(Op::Read)) return e;
  *got = 0;
  const HANDLE h = handle_for(fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return EBADF;
  OpenFile* f = lookup(fd);
  OVERLAPPED ov{};
  if (f != nullptr && f->disk) {
    ov.Offset = static_cast<DWORD>(f->pos & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(f->pos >> 32);
  }
  DWORD done = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  // On disk the offset comes from the stored position. A standard stream is not in the table, so
  // it gets null and continues at the system's own pointer.
  if (!::ReadFile(h, p, want, &done, f != nullptr && f->disk ? &ov : nullptr)) {
    const DWORD e = ::GetLastError();
    // The end of a file and a pipe closed by its writer both give 0 with *got 0, which is how the
    // caller recognises the end.
    if (e != ERROR_HANDLE_EOF && e != ERROR_BROKEN_PIPE) return errno_of(e);
  }
  if (f != nullptr) f->pos += done;
  *got = done;
  return 0;
}

int read_at_file(int fd, void* p, size_t n, uint64_t off, size_t* moved) {
  *moved = 0;
  if (const int e = detail::injected_errno(Op::Read)) return e;
  return moved_at(false, fd, p, n, off, moved);
}

int write_at_file(int fd, const void* p, size_t n, uint64_t off, size_t* moved) {
  *moved = 0;
  if (const int e = detail::injected_errno(Op::Write)) return e;
  return moved_at(true, fd, const_cast<void*>(p), n, off, moved);
}

int create_scratch(const std::string& prefix, int* fd) {
  std::string name;
  const int e = create_unique(prefix, &name, fd);
  if (e != 0) return e;
  // Reopened to be deleted on close: the name goes with the last handle.
  OpenFile* f = lookup(*fd);
  ::CloseHandle(f->handle);
  // The first handle had to be closed before this, because it shares nothing and would block the
  // second open. The file number stays the same; its slot receives the new handle.
  HANDLE h = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  f->handle = h;
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(wide(name).c_str());
    *fd = -1;
    return errno_of(::GetLastError());
  }
  return 0;
}

// The scratch file is not sparse: its space comes back when it closes.
void release_file_range(int, uint64_t, uint64_t) {}

bool is_regular_file(const std::string& name) {
  const DWORD attr = has_nul(name) ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide(name).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t regular_size(int fd) {
  const HANDLE h = handle_for(fd);
  LARGE_INTEGER sz{};
  if (h == INVALID_HANDLE_VALUE || h == nullptr || ::GetFileType(h) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(h, &sz))
    return 0;
  return static_cast<uint64_t>(sz.QuadPart);
}

void* reserve_pages(size_t bytes) {
  // A size of 0 is raised to 1 because the system refuses an empty request. The pages come zeroed,
  // and the result is null on failure.
  return ::VirtualAlloc(nullptr, std::max<size_t>(bytes, 1), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// MEM_RELEASE demands a size of 0 and frees the whole reservation, so p must be the exact address
// reserve_pages() gave.
void release_pages(void* p, size_t) { ::VirtualFree(p, 0, MEM_RELEASE); }

void* grow_pages(void* p, size_t old_bytes, size_t new_bytes) {
  // The new block is filled before the old one is released. On failure null comes back and the old
  // block is still valid and still the caller's. Both blocks exist for a moment, so growing needs
  // room for the two together.
  void* q = reserve_pages(new_bytes);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, std::min(old_bytes, new_bytes));
  release_pages(p, old_bytes);
  return q;
}

// The system reports a missing stream as null and a failed query as the invalid value, so both are
// tested.
bool stream_open(int fd) {
  const HANDLE h = standard_handle(fd);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

bool is_terminal(int fd) {
  DWORD mode = 0;
  // GetConsoleMode succeeds on console handles alone. NUL is also a character device, so the file
  // type would not tell them apart.
  return stream_open(fd) && ::GetConsoleMode(standard_handle(fd), &mode) != 0;
}

void keep_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (stream_open(fd)) continue;
    // A missing stream is tied to the null device: reads from it end at once and writes vanish.
    // The handle is kept open on purpose, as it serves as the standard stream until the process
    // ends.
    HANDLE nul = ::CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) continue;
    ::SetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, nul);
  }
}

void write_standard_error(std::string_view text) { write_all(2, text); }

void exit_process(int status) { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace zb::os
