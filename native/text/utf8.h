// UTF-8 checks: a validator with the description of the first fault (used for the logging
// variables, where invalid UTF-8 counts as unset, and for path arguments), and trimming of
// Unicode white space.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// or stray continuation bytes.
bool is_valid_utf8(std::string_view text);

// nullopt for valid UTF-8; otherwise "invalid utf-8 sequence of N bytes from index I" or, for a
// sequence cut short by the end, "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view text);

// Drops leading and trailing Unicode white space (the White_Space property: ASCII tab to
// carriage return and space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace ostrel::text
