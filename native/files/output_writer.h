// write_output: puts encoded PCM bytes into a raw file opened already. Every failure is the caller's: the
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

// Writes `bytes` to `fd` (opened with open_for_writing) through an 8192-byte buffer (8192 bytes
// or more go to the file directly), flushes and closes it. Gives nullopt once all of it
// succeeded, else the text of the error line logged for the first step that failed: "Cannot
// send data to file : <description>" (the write), "Cannot clear tmp : <description>" (the
// flush), "Cannot close output file : <description>" (the close).
std::optional<std::string> write_output(UniqueFd fd, std::span<const std::uint8_t> bytes);

}  // namespace ostrel::helpers
