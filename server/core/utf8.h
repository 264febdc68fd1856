// The server's text is UTF-8 on both engines: what comes in is checked once,
// and what is kept from outside (the audit, a receiver's answer) is escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// The length of the well-formed UTF-8 sequence at `at` (1 to 4); 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF, or a sequence cut short).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at);

bool isUtf8(std::string_view text);

// Every byte that is not part of a well-formed sequence as \xNN, and so are
// the control characters (and DEL) when `controlsToo`.
std::string escapedToUtf8(std::string_view text, bool controlsToo = false);

} // namespace server
