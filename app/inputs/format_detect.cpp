// Telling formats and compressions apart.
#include "app/inputs/format_detect.h"

#include "runtime/ascii.h"

namespace zb {

namespace {

// Only s is folded to lower case, so tail must be given in lower case.
bool ends_with_nocase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  const std::string_view end = s.substr(s.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (ascii::to_lower(end[i]) != tail[i]) return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view magic) {
  return s.size() >= magic.size() && s.substr(0, magic.size()) == magic;
}

}  // namespace

Compression detect_compression(std::string_view head) {
  if (starts_with(head, "\x1F\x8B")) return Compression::Gzip;
  if (head.size() >= 4 && starts_with(head, "BZh") && head[3] >= '1' && head[3] <= '9')
    return Compression::Bzip2;
  // The literal is split after \xFD because the 7 would otherwise be read as part of the hex
  // escape. The length 6 is given because the magic ends in a zero byte, where a plain literal
  // would stop.
  if (starts_with(head, std::string_view("\xFD"
                                         "7zXZ\0",
                                         6)))
    return Compression::Xz;
  if (starts_with(head, "\x28\xB5\x2F\xFD")) return Compression::Zstd;
  return Compression::None;
}

const char* compression_name(Compression c) {
  switch (c) {
    case Compression::Gzip: return "gzip";
    case Compression::Bzip2: return "bzip2";
    case Compression::Xz: return "xz";
    case Compression::Zstd: return "zstd";
    case Compression::None: break;
  }
  return "";
}

const char* compression_library(Compression c) {
  switch (c) {
    case Compression::Gzip: return "zlib";
    case Compression::Bzip2: return "libbz2";
    case Compression::Xz: return "liblzma";
    case Compression::Zstd: return "libzstd";
    case Compression::None: break;
  }
  return "";
}

std::string_view without_compression_extension(std::string_view name) {
  // Takes off one extension at most: "a.csv.GZ" gives "a.csv", and "a.gz.xz" gives "a.gz".
  for (std::string_view ext : {".gz", ".bz2", ".xz", ".zst"})
    if (ends_with_nocase(name, ext)) return name.substr(0, name.size() - ext.size());
  return name;
}

size_t bom_length(std::string_view s) { return starts_with(s, "\xEF\xBB\xBF") ? 3 : 0; }

ContentFormat detect_format(std::string_view head, std::string_view name, InputFormat asked) {
  // The compression extension goes first, so that "posts.tsv.gz" still counts as a ".tsv" name.
  const std::string_view plain = without_compression_extension(name);
  const bool tsv = ends_with_nocase(plain, ".tsv");
  switch (asked) {
    case InputFormat::Text: return ContentFormat::Text;
    case InputFormat::Json: return ContentFormat::Json;
    case InputFormat::Csv: return tsv ? ContentFormat::Tsv : ContentFormat::Csv;
    case InputFormat::Auto: break;
  }
  // The first byte that is not blank decides, before the name is looked at. For a byte-order mark
  // and then "\n[1]", i starts at 3, skips the LF and finds '[' at 4: Json, even for a ".csv"
  // name. An empty or blank head leaves it to the name.
  for (size_t i = bom_length(head); i < head.size(); ++i) {
    const char c = head[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '{' || c == '[') return ContentFormat::Json;
    break;
  }
  if (ends_with_nocase(plain, ".csv")) return ContentFormat::Csv;
  if (tsv) return ContentFormat::Tsv;
  return ContentFormat::Text;
}

}  // namespace zb
