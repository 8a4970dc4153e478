// The platform's file system as the system sees it: names matched without
// regard to letter case, exclusive and shared opening between openers of
// this program (advisory locks), positioned 64-bit reads and writes, and
// DOS-style error codes.
//
// Every function reports failure through its result and stores the DOS
// code of the failure in *err (0 after success) when err is not null.
//
// DOS codes used: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied (also: a directory, a read-only file system),
// 6 invalid handle, 29 write fault (I/O error on write), 30 read fault
// (I/O error on read), 32 sharing violation (the file is locked by another
// opener), 80 file exists, 112 disk full (also quota exceeded, file too
// large), 31 general failure for everything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zb::os {

int dos_code(int errnum);
// The system's own words for a DOS code, as the command line shows them
// after it ("No space left on device" for 112): on POSIX those of the errno
// value the code first stands for, on Windows those of the same error
// number (DOS codes are Windows' error numbers).  Empty for 0 and for a
// code no single system error stands for (31, general failure, on POSIX).
std::string dos_code_text(int dos);

// The name as it exists on disk: when no entry has exactly this name but
// one differs from it only in letter case, that entry's name (in the same
// directory).  Otherwise the name unchanged.
std::string resolve(const std::string& name);

enum class Access { Read, ReadWrite };
enum class Share { Exclusive, Shared, DenyNone };

// Opens an existing file.  Exclusive fails with 32 while anyone else holds
// the file; Shared and DenyNone fail with 32 only while someone holds it
// exclusively (exclusive denies all), and keep only exclusive openers out.
// Directories fail with 5; so does a read-write open of a symbolic link
// or of a file that has other names besides this one (hard links).
int open(const std::string& name, Access access, Share share, int* err);
// Creates the file (or the case variant that exists) for reading and
// writing, truncated to 0 bytes, held with the given sharing.  A file held
// by another opener is not truncated: 32.  The directory entry is replaced
// when it is a symbolic link, a hard link of a file with other names, or
// not a plain file (a named pipe, a device): the new file is the name's
// own, and what the old entry pointed at is never written.
int create(const std::string& name, Share share, int* err);

// Reads and writes loop over partial transfers: the result is n, fewer
// only at the end of the file or on an error (then *err is set), -1 when
// an error came before any byte.
int64_t read(int fd, void* buf, size_t n, int* err);           // at the position
int64_t read_at(int fd, void* buf, size_t n, uint64_t off, int* err);
int64_t write(int fd, const void* buf, size_t n, int* err);    // at the position
int64_t write_at(int fd, const void* buf, size_t n, uint64_t off, int* err);
int64_t seek(int fd, int64_t off, int whence, int* err);       // new position or -1
int64_t size(int fd, int* err);
bool truncate(int fd, uint64_t size, int* err);
bool sync(int fd, int* err);
// Asks the system to start writing a range of the file to disk now,
// without waiting for it, so that a later sync has less to wait for.  A
// hint only: it reports nothing and does nothing where the platform has
// no such call.
void start_writeback(int fd, uint64_t off, uint64_t len);
bool close(int fd, int* err);
// Deletes the file; fails with 2 when missing and 32 while it is open
// (held by any opener of this program).
bool remove(const std::string& name, int* err);
// True when a regular, non-hidden entry matches the pattern ("*" and "?"
// wildcards, letter case ignored) in the name's directory.  A trailing
// ".*" also matches a name without an extension ("NOTES.*" finds NOTES).
bool exists(const std::string& pattern);
// The entries exists() would find for the pattern, each with the
// pattern's directory part in front, in the directory's order.
std::vector<std::string> matching_files(const std::string& pattern);

// Which file a name reaches: the device and inode on POSIX, the volume
// serial number and file index on Windows.  Two names reach the same file
// exactly when their identities are equal, however each is spelt (letter
// case, "./", a trailing dot on Windows, links on the way).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of what the name reaches, its links followed (standard
// input's name: the file or pipe behind it); false when it reaches
// nothing.
bool file_identity(const std::string& name, FileIdentity* id);
// True when creating the entry `written`, erasing it or renaming onto it,
// as this layer does them, would destroy the data that the name `user`
// reaches; the files are compared by identity.  On POSIX a symbolic link
// there is replaced, never written through, and so is a name the file
// shares with other names unless it is the user's own name for the file;
// on Windows the system follows links, so any name of the user's file
// counts.  A missing entry or a directory destroys nothing.
bool overwrites(const std::string& written, const std::string& user);

// Holds a directory for this opener: an exclusive lock on the directory
// itself (a Lock operation), kept until unlock_directory() or the end of
// the process, so no lock file is ever left behind.  Fails with 32 while
// another opener holds it; where the file system has no locks, nothing is
// held and the call succeeds.  Returns a handle (>= 0), or -1.
int lock_directory(const std::string& dir, int* err);
void unlock_directory(int handle);

// Called when a signal interrupts a read or write before it goes on (the
// console looks at its break flag there, so that a read that blocks on a
// named pipe cannot hold a cancel back).  Null: nothing is called.
void set_interrupt_check(void (*check)());

// Fault injection, for tests only (tests/support/fault_injector.h): the
// nth call (1-based, counted from the last reset) of an operation kind
// fails with the errno value, or, for read and write with short_count set,
// transfers fewer bytes, or, with signal set, raises that signal at that
// moment and succeeds.  The program itself installs no injector.
enum class Op { Open, Create, Read, Write, Truncate, Sync, Close, Unlink, Lock, kCount };
struct Fault {
  Op op = Op::Open;
  uint64_t nth = 0;       // 0: no fault
  int errnum = 0;         // ENOSPC, EACCES, EIO, EWOULDBLOCK ...
  bool short_count = false;
  bool sticky = false;    // fail every call from the nth on
  int signal = 0;         // instead of failing: the call raises this signal, then goes on
};
// The DOS code of an errno value met by an operation of the kind: EIO is
// 29 on writes (truncate, sync and close included) and 30 on reads.
int dos_code(int errnum, Op op);
// Asked at the start of every operation that can fail: true, with the
// fault in *hit, when this call is to fail.  It may be called from several
// threads at once.  nullptr (the default): nothing is asked.
using FaultHook = bool (*)(Op op, Fault* hit);
void set_fault_hook(FaultHook hook);

}  // namespace zb::os
