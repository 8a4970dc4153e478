// File names: the base name, the extension rule, default extensions and
// a name in a folder.
//
// A name's directory part ends at its last '/' or '\' (names typed for
// DOS-style paths carry the backslash; both count on every platform).  A
// name has an extension when a '.' follows in its last part.  Names are
// otherwise used as given: no trimming, no change of letter case.
#pragma once

#include <string>
#include <string_view>

namespace zb::path {

// name in the folder dir; an empty dir is the current directory, where
// the name stays as it is.
inline std::string in_folder(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// Where the last part of name begins: just after its last '/' or '\', or 0.
inline size_t last_part(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

inline bool has_extension(std::string_view name) {
  return name.find('.', last_part(name)) != std::string_view::npos;
}

// name, with ext (".dbf", ".ntx", ".txt") appended when it has no extension.
inline std::string with_default_extension(std::string name, std::string_view ext) {
  if (!has_extension(name)) name += ext;
  return name;
}

// The base name: the part after the last directory separator and, when
// there is one, after the last ':' (a drive), without its extension (from
// the last '.').  Letter case kept.
inline std::string_view stem(std::string_view file) {
  const size_t cut = file.find_last_of("/\\:");
  std::string_view base = cut == std::string_view::npos ? file : file.substr(cut + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return base;
}

}  // namespace zb::path
