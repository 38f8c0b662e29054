// Shared pieces of the helpers tests: a temporary folder per test, file contents as bytes, and the
// capture of the lines the process logger writes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log.h"
#include "pcm/channel_planes.h"

namespace ostrel::testing {

// The planes' samples as bit patterns, so that comparisons are exact and NaN compares equal.
inline std::vector<std::vector<std::uint32_t>> bits_of(const ChannelPlanes& planes) {
  std::vector<std::vector<std::uint32_t>> bits;
  for (const auto& plane : planes) {
    auto& out = bits.emplace_back();
    for (const float sample : plane) out.push_back(std::bit_cast<std::uint32_t>(sample));
  }
  return bits;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-helpers-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ from their neighbours and use the high bit, so misplaced or
// sign-extended bytes show.
inline std::vector<std::uint8_t> patterned_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

// Installs the process logger (once per process) admitting every record of the helpers
// target, sends standard error to a file while it lives, and gives back the lines written.
// The level gate is open only during the capture, so other tests stay quiet.
class CapturedLog {
 public:
  CapturedLog() : saved_level_(logging::max_log_level.load()) {
    ::setenv(logging::kFilterVariable, "ostrel_resampler_native_velisto::helpers=trace", 1);
    ::setenv(logging::kStyleVariable, "never", 1);
    logging::setup_logging();
    logging::max_log_level.store(static_cast<std::uint8_t>(logging::LogLevel::Trace));
    const std::string path = dir_.file("stderr");
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_stderr_ = ::dup(STDERR_FILENO);
    if (file < 0 || saved_stderr_ < 0 || ::dup2(file, STDERR_FILENO) < 0) ADD_FAILURE() << "cannot capture stderr";
    if (file >= 0) ::close(file);
  }
  ~CapturedLog() { stop(); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Ends the capture and returns the lines written, without their line feeds.
  std::vector<std::string> lines() {
    stop();
    std::istringstream text(std::string(captured_.begin(), captured_.end()));
    std::vector<std::string> result;
    for (std::string line; std::getline(text, line);) result.push_back(line);
    return result;
  }

 private:
  void stop() {
    if (saved_stderr_ < 0) return;
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    saved_stderr_ = -1;
    logging::max_log_level.store(saved_level_);
    captured_ = read_file(dir_.file("stderr"));
  }

  TempDir dir_;
  std::uint8_t saved_level_;
  int saved_stderr_ = -1;
  std::vector<std::uint8_t> captured_;
};

}  // namespace ostrel::testing
