// The platform's process services, beside its file system (os_file.h):
// the working directory, what a name is, the process's number, today's
// date, scratch files, the standard streams and the end of the process.
//
// runtime/env_posix.cpp and runtime/env_windows.cpp implement this and
// os_file.h, one each; they and the console's devices are the only code
// that includes system headers.  Texts returned as reasons ("No such file
// or directory") are the system's own wording of the failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zb::os {

// True in the program built for Windows.
bool windows_build();

// The arguments after the program's name, in UTF-8 (on Windows taken
// from the system's wide command line, whatever the code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// The working directory as an absolute name; "" when it cannot be had.
std::string current_directory();

// True for a name that does not depend on the working directory.
bool is_absolute(const std::string& path);

// The name of the process's standard input as a file to open.
const char* standard_input_name();

// Empty when the file can be opened for reading and is no directory; else
// the reason it cannot be read.
std::string why_unreadable(const std::string& path);
// Creates the directory and its missing parents; empty on success, else
// the reason.  A directory that exists already is success.
std::string make_directories(const std::string& dir);
// Makes dir the working directory; empty on success, else the reason.
std::string change_directory(const std::string& dir);

// True when the name has a directory entry of its own (not followed when
// it is a link).
bool entry_exists(const std::string& name);
// The entry that holds the data the name reaches: the absolute name at the
// end of its links, "" when there is none.
std::string real_path(const std::string& name);

// The size of a regular file; 0 for anything else or a missing name.
uint64_t regular_file_size(const std::string& name);
// The bytes this user may still write on the disk that holds dir.
bool free_disk_space(const std::string& dir, uint64_t* bytes);

uint32_t process_id();
// A thread that takes no signals: they stay with the thread that waits for
// the console and the files (where the system has no signals, a plain
// thread).
std::thread start_thread_without_signals(std::function<void()> body);
// The processors this process may run on (at least 1).
unsigned usable_cores();

// The local calendar date: years since 1900, month 1-12, day 1-31.
struct Date {
  int years_since_1900 = 0;
  int month = 1;
  int day = 1;
};
Date today();

// Creates a scratch file in the working directory whose name starts with
// prefix, opened exclusively for reading and writing, gone from the
// directory by the time it is closed (at once where the system allows).
// Its name goes into *name (for messages).  -1 with *err set on failure.
// Counted and injected as a Create.
int create_temporary(const std::string& prefix, std::string* name, int* err);

// Files written whole and mapped whole, for the writers and readers that
// word their failures as the C library does (std::strerror): each call
// returns 0 or the errno value of the failure.  A call here that does what
// a call of os_file.h does (which answers with DOS codes) has that call's
// name with _file appended: open_file (for reading only), read_at_file,
// write_at_file, sync_file, close_file, remove_file.  The fault hook of
// os_file.h reaches these too (opens, creates, reads, writes, syncs and
// closes are asked about with the others).
//
// create_unique(): a new file named prefix plus six characters that make
// it unique, with the permissions any new file gets; *fd is a file number
// of this layer, for write_whole(), sync_file() and close_file().
// rename_file() replaces `to` in one step.  map_whole(): the whole file
// read-only in memory (an empty file gives an empty view), undone by
// unmap_whole().
int create_unique(const std::string& prefix, std::string* name, int* fd);
int write_whole(int fd, const char* p, size_t n);
int sync_file(int fd);
int close_file(int fd);
int rename_file(const std::string& from, const std::string& to);
void remove_file(const std::string& name);
int map_whole(const std::string& name, const unsigned char** data, size_t* size);
void unmap_whole(const unsigned char* data, size_t size);
// open_file(): an existing file for reading, shared with everyone (EINTR
// when a signal ended the wait for a pipe's writer).  read_some(): one
// read of up to n bytes at the position, *got 0 at the end; fd 0 is the
// standard input.  read_at_file() and write_at_file() move up to n bytes at
// the offset, *moved telling how many.  create_scratch(): a new file
// under a unique name starting with prefix, gone from its directory
// when closed (at once where the system allows).
int open_file(const std::string& name, int* fd);
int read_some(int fd, void* p, size_t n, size_t* got);
int read_at_file(int fd, void* p, size_t n, uint64_t off, size_t* moved);
int write_at_file(int fd, const void* p, size_t n, uint64_t off, size_t* moved);
int create_scratch(const std::string& prefix, int* fd);
// Gives the disk space of a range back to the system where it can take
// it (the range then reads as zeros); elsewhere nothing happens.
void release_file_range(int fd, uint64_t off, uint64_t len);

// Regular files: whether the name is one, and the size of an open one (0
// for a pipe or a device).  Whether two names reach one file is
// os::overwrites (os_file.h), by the files' identities.
bool is_regular_file(const std::string& name);
uint64_t regular_size(int fd);

// Memory straight from the system, in whole pages, zero-filled; null
// when there is none.  A reservation of 4 MB or more asks for large pages
// where the system hands them out on request: a count table read at
// random then misses the address translation far less often.
void* reserve_pages(size_t bytes);
void release_pages(void* p, size_t bytes);
// Pages of reserve_pages() made new_bytes long, their bytes kept (the
// rest zero): moved, not copied, where the system can.  The old address
// is no longer valid unless it is the one returned; null when there is
// no memory (the old pages then stay as they were).
void* grow_pages(void* p, size_t old_bytes, size_t new_bytes);

// Standard streams 0, 1, 2: whether one is open, whether it is a
// terminal (a console), and a null device for each that is closed, so
// that nothing the program opens later is taken for one.
bool stream_open(int fd);
bool is_terminal(int fd);
void keep_standard_streams();

// Writes straight to standard error, bypassing every buffer; errors drop
// the rest.
void write_standard_error(std::string_view text);

// Ends the process at once with the status (no static destructors).
[[noreturn]] void exit_process(int status);

}  // namespace zb::os
