// write_output_file: puts encoded PCM bytes into a raw file. Failing to create the file is the
// caller's failure; errors while writing are only logged, at error level.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::helpers {

// Creates or truncates `path` (mode 0666 before the umask), writes `bytes` through an 8192-byte
// buffer (8192 bytes or more go to the file directly), logs a failed write as
// "Cannot send data to file : <description>" and a failed flush as
// "Cannot clear tmp : <description>", and closes the file. Returns the description of the open
// failure, or nullopt once the file was opened.
std::optional<std::string> write_output_file(std::span<const std::uint8_t> bytes, std::string_view path);

}  // namespace ostrel::helpers
