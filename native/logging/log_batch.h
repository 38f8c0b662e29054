// LogBatch: debug lines made now and written later, in the order they were made.
//
// A step whose lines must come after lines that only a later step can write (a timing that is
// known only once the work is done) puts them in a batch; the caller writes its own lines and
// then the batch. Each line is built, as at any call site, only when debug lines are admitted.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.h"

namespace ostrel::logging {

class LogBatch {
 public:
  template <class MakeMessage>
  void debug(std::string_view target, MakeMessage&& make_message) {
    if (log_enabled(LogLevel::Debug)) [[unlikely]] {
      lines_.emplace_back(target, make_message());
    }
  }

  // Hands every line to the logger, in order, and empties the batch.
  void write() {
    for (const auto& [target, message] : lines_) log_record(LogLevel::Debug, target, message);
    lines_.clear();
  }

  bool empty() const { return lines_.empty(); }

 private:
  // Targets are the module's own constants, which outlive every batch.
  std::vector<std::pair<std::string_view, std::string>> lines_;
};

}  // namespace ostrel::logging
