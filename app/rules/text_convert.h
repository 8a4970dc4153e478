// The block-wise text conversion that turns a text file into a work file
// with uniform line ends: 512-byte blocks, each converted by itself (LF ->
// CR LF, then CR CR -> CR), the last (short) block without its trailing
// blanks.  Used for the input text and for the stop-word list.
#pragma once

#include <string>
#include <string_view>

namespace zb {

inline constexpr int kConvertBlock = 512;

// One block's conversion: every LF becomes CR LF, then every pair of CRs,
// taken left to right without overlap, becomes one CR.
std::string convert_block(std::string_view block);
// The same conversion appended to out (for a stream of blocks).
void convert_block_append(std::string& out, std::string_view block);

// Erases and creates work_file and copies source into it block by block.  A
// source that cannot be opened gives an empty work file.  Nothing is
// reported: failures show only as a missing or short work file.  With
// decode_utf16 (the command line), a source that starts with a UTF-16
// byte-order mark is decoded to UTF-8 first (utf16_text.h), the mark
// dropped, and the blocks are those of the decoded text.
void text_convert(const std::string& source, const std::string& work_file, bool decode_utf16 = false);

}  // namespace zb
