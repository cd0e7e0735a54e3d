#pragma once
// Text that came from outside (the game log, a hand-edited file) made fit to
// be a stored name or key.
#include <string>
#include <string_view>

namespace hoardex::util {

// `s` without control characters: C0 (NUL, tab, CR, LF, ESC ...), DEL and
// the C1 range U+0080..U+009F, which no name or key holds and which would end
// up in rows, log lines and the page. Everything else is kept byte for byte.
std::string without_controls(std::string_view s);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(std::string_view s);

}  // namespace hoardex::util
