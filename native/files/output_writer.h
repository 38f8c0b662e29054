// write_output_file: puts encoded PCM bytes into a raw file. Every failure is the caller's: the
// file cannot be created, or writing, flushing or closing it fails (those three are logged at
// error level first). What was written before a failure stays in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/unique_fd.h"

namespace ostrel::helpers {

// Creates or truncates `path` (mode 0666 before the umask), writes `bytes` through an 8192-byte
// buffer (8192 bytes or more go to the file directly) and closes the file. Gives nullopt once all
// of it succeeded, else the failure's message: "Cannot create output file: <description>" when
// the file cannot be opened (nothing logged, nothing written), or the text of the error line
// logged for the first step that failed: "Cannot send data to file : <description>" (the
// write), "Cannot clear tmp : <description>" (the flush), "Cannot close output file :
// <description>" (the close).
std::optional<std::string> write_output_file(std::span<const std::uint8_t> bytes, std::string_view path);

// The writing half of write_output_file, for an output opened already (open_for_writing):
// writes, flushes and closes, with the same failures and error lines.
std::optional<std::string> write_output(UniqueFd fd, std::span<const std::uint8_t> bytes);

}  // namespace ostrel::helpers
