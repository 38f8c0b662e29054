// UTF-8 validation with the error descriptions used in argument messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::binding {

// nullopt when `bytes` is valid UTF-8; otherwise "invalid utf-8 sequence of N bytes from index I"
// or, for a sequence cut short by the end, "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace ostrel::binding
