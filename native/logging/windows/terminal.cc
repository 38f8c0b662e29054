// The logger's output on Windows: the process's standard error handle (the add-on's C runtime
// keeps its own descriptor table, so descriptor 2 is taken as STD_ERROR_HANDLE itself), a
// console told by GetConsoleMode, and WriteFile.
#include "logging/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace ostrel::logging {
namespace {

HANDLE handle_of(int fd) {
  if (fd == kStandardError) return ::GetStdHandle(STD_ERROR_HANDLE);
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

bool is_terminal(int fd) noexcept {
  const HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void write_all(int fd, std::string_view bytes) noexcept {
  const HANDLE handle = handle_of(fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace ostrel::logging
