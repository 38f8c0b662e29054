// UTF-8 checks for the logging variables: a validator (a value that is not valid UTF-8 counts
// as unset) and trimming of Unicode white space.
#pragma once

#include <string_view>

namespace ostrel::logging {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// or stray continuation bytes.
bool is_valid_utf8(std::string_view text);

// Drops leading and trailing Unicode white space (the White_Space property: ASCII tab to
// carriage return and space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace ostrel::logging
