// The Windows side of files: UTF-8 paths as wide paths for CreateFileW (with the \\?\ prefix
// past the 260-character limit), ReadFile, WriteFile, CloseHandle and GetFileType on HANDLEs,
// PeekNamedPipe for a pipe that must not be waited for, and FormatMessageW's texts with
// GetLastError's numbers. Windows has no fifos: opening never waits.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "files/file_io.h"
#include "files/os_error.h"
#include "files/system_file.h"
#include "text/format.h"

namespace ostrel::helpers {
namespace {

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

int last_error() { return static_cast<int>(::GetLastError()); }

// Wide text of UTF-8 bytes; false with GetLastError set when they are not UTF-8.
bool widen(const std::string& utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const int length = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<std::size_t>(needed));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed) == needed;
}

std::string narrow(const wchar_t* wide, int length) {
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

// The path as CreateFileW takes it. From MAX_PATH characters on (the limit counts the final
// NUL) the system refuses a plain path unless the machine opted in to long paths, so a long one
// becomes the full path behind \\?\ (or \\?\UNC\ for a share), which the system passes on
// without its limit and without the clean-up it would do itself: GetFullPathNameW does that
// part first (relative to the current folder, slashes turned around, "." and ".." resolved).
bool system_path(const std::string& path, std::wstring& wide) {
  if (!widen(path, wide)) return false;
  if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) return true;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    wide = std::move(full);  // a device path has no length limit to lift
  } else if (full.rfind(L"\\\\", 0) == 0) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    wide = L"\\\\?\\" + full;
  }
  return true;
}

OpenedFile failed_open(int error_number) { return {UniqueFd(), describe_os_error(error_number), false, error_number}; }

}  // namespace

std::string describe_os_error(int error_number) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = narrow(text, static_cast<int>(length));
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = text::str_cat("Unknown error ", error_number);
  return text::str_cat(message, " (os error ", error_number, ")");
}

Transfer read_some(NativeFile file, std::uint8_t* into, std::size_t size) {
  DWORD count = 0;
  if (!::ReadFile(file, into, static_cast<DWORD>(std::min(size, kMostPerCall)), &count, nullptr)) {
    const int error = last_error();
    // The writing end of a pipe closed: its end, as on POSIX.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
    return {0, error};
  }
  return {count, 0};
}

Transfer write_some(NativeFile file, const std::uint8_t* from, std::size_t size) {
  DWORD count = 0;
  if (!::WriteFile(file, from, static_cast<DWORD>(std::min(size, kMostPerCall)), &count, nullptr)) {
    return {0, last_error()};
  }
  return {count, 0};
}

int close_file(NativeFile file) { return ::CloseHandle(file) ? 0 : last_error(); }

std::optional<std::uint64_t> regular_file_length(NativeFile file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
}

OpenedFile open_checked_path(const std::string& path, bool for_writing, Waiting) {
  std::wstring wide;
  if (!system_path(path, wide)) return failed_open(last_error());
  // Other processes may read, write, rename and delete the file meanwhile, as on POSIX.
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = ::CreateFileW(wide.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ, sharing, nullptr,
                                for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed_open(last_error());
  return {UniqueFd(handle), std::string(), false, 0};
}

ReadProgress read_available(NativeFile fd, std::vector<std::uint8_t>& bytes, int& error_number) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  const bool pipe = ::GetFileType(fd) == FILE_TYPE_PIPE;
  for (;;) {
    std::size_t wanted = kPiece;
    if (pipe) {
      DWORD available = 0;
      if (!::PeekNamedPipe(fd, nullptr, 0, nullptr, &available, nullptr)) {
        const int error = last_error();
        if (error == ERROR_BROKEN_PIPE) return ReadProgress::Ended;
        error_number = error;
        return ReadProgress::Failed;
      }
      if (available == 0) return ReadProgress::WouldBlock;
      wanted = std::min<std::size_t>(available, kPiece);
    }
    const std::size_t size = bytes.size();
    bytes.resize(size + wanted);
    const Transfer read = read_some(fd, bytes.data() + size, wanted);
    bytes.resize(size + read.count);
    if (read.error_number != 0) {
      error_number = read.error_number;
      return ReadProgress::Failed;
    }
    if (read.count == 0) return ReadProgress::Ended;
  }
}

}  // namespace ostrel::helpers
