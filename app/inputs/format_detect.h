// How an input is told: compressed or not by its first bytes, then JSON,
// CSV, TSV or text by its first decompressed bytes and its name.
//
// Compression is known by magic bytes only (gzip 1F 8B, bzip2 "BZh" and
// a digit, xz FD "7zXZ" 00, zstd 28 B5 2F FD), never by the name.  The
// content is JSON when its first byte that is not blank (after a UTF-8
// byte-order mark) is '{' or '['; otherwise CSV when the name, without a
// compression extension, ends in ".csv", TSV when it ends in ".tsv", and
// text else.  A format asked for by name overrides the content: "csv" is
// TSV for a ".tsv" name.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/inputs/read_options.h"

namespace zb {

enum class Compression : uint8_t { None, Gzip, Bzip2, Xz, Zstd };
enum class ContentFormat : uint8_t { Text, Json, Csv, Tsv };

// The compression the first bytes show (fewer than six bytes may do for
// a short file: a partial magic is no compression).
Compression detect_compression(std::string_view head);
// "gzip", "bzip2", "xz", "zstd"; "" for none.
const char* compression_name(Compression c);
// Whether this build can read it (the library was there when it was built).
bool compression_available(Compression c);
// The library that reads it, for the message of a build without it.
const char* compression_library(Compression c);
// Whether this build reads JSON (it needs simdjson).
bool json_available();

// The name without one trailing ".gz", ".bz2", ".xz" or ".zst" (any case).
std::string_view without_compression_extension(std::string_view name);

// head: the first decompressed bytes (all of them for a short input).
ContentFormat detect_format(std::string_view head, std::string_view name, InputFormat asked);

// The length of a UTF-8 byte-order mark at the start of s (0 or 3).
size_t bom_length(std::string_view s);

}  // namespace zb
