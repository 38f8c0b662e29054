// Opening files by path, with the path checked for NUL bytes first: the part every system shares.
#include "files/file_io.h"

namespace ostrel::helpers {
namespace {

OpenedFile open_path(std::string_view path, bool for_writing, Waiting waiting) {
  if (path.find('\0') != std::string_view::npos) return {UniqueFd(), "path contains a NUL character", false, 0};
  return open_checked_path(std::string(path), for_writing, waiting);
}

}  // namespace

OpenedFile open_for_reading(std::string_view path, Waiting waiting) { return open_path(path, false, waiting); }

OpenedFile open_for_writing(std::string_view path, Waiting waiting) { return open_path(path, true, waiting); }

bool is_regular_file(NativeFile fd) { return regular_file_length(fd).has_value(); }

}  // namespace ostrel::helpers
