// HTML character references in the text of a post.
//
// Posts fetched from the platforms' interfaces carry the characters &, <
// and > (and sometimes others) as HTML character references: &amp;, &lt;,
// &#39;, &#x1F600;, &eacute;.  decode_char_refs() gives back the text as
// it was written.  A reference is decoded only when it is complete: the
// name (one of HTML 4's 252 named references, or &apos;) or the number
// must be followed by its semicolon; anything else stays as it is.  A
// number that names no character (zero, a surrogate, past U+10FFFF)
// becomes U+FFFD, as HTML reads it.  One pass: &amp;amp; becomes &amp;.
#pragma once

#include <string>
#include <string_view>

namespace zb {

// out := s with its character references decoded.  s need not be UTF-8;
// the bytes around the references are copied as they are.
void decode_char_refs(std::string_view s, std::string& out);

// True when s holds an & that could start a reference (a cheap test that
// spares the copy for most posts).
inline bool may_hold_char_refs(std::string_view s) {
  return s.find('&') != std::string_view::npos;
}

}  // namespace zb
