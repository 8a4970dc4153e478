// Directory listing on Windows, in UTF-16 with the system.
#include "runtime/dir_list.h"

#include <windows.h>

namespace zb::os {

namespace {

// Names go to the system as UTF-16 and come back as UTF-8. list_directory() runs a "*" search and
// takes the flags from the attributes in each found record, with no second lookup per entry; a
// search that cannot start is reported through last_error_text().
std::wstring to_wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string to_utf8(const wchar_t* w) {
  // Length -1 makes the count include the ending zero: "ab" gives n = 3 and a string of 2 bytes. 1
  // means empty text, 0 a failed conversion.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string last_error_text() {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system store its own buffer's address here, hence the
  // cast of &msg; LocalFree must release it.
  wchar_t* msg = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ::GetLastError(), 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string s = msg ? to_utf8(msg) : std::string("Unknown error");
  if (msg) ::LocalFree(msg);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace

std::string list_directory(const std::string& dir, std::vector<DirEntry>* out) {
  out->clear();
  std::string base = dir.empty() ? std::string(".") : dir;
  if (base.back() != '/' && base.back() != '\\') base += '\\';
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(to_wide(base + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return last_error_text();
  do {
    const std::string name = to_utf8(fd.cFileName);
    if (name == "." || name == ".." || name.empty()) continue;
    DirEntry e;
    e.name = name;
    e.hidden = name[0] == '.' || (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    e.is_link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.is_directory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.is_regular = !e.is_directory && (fd.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    out->push_back(std::move(e));
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  return {};
}

bool is_directory(const std::string& name) {
  const DWORD a = ::GetFileAttributesW(to_wide(name).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing name would
  // count as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zb::os
