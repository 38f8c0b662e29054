// The "<text> (os error N)" description, from strerror_r in either of its two forms.
#include "files/os_error.h"

#include <cstring>

#include "text/format.h"

namespace ostrel::helpers {
namespace {

// glibc (with _GNU_SOURCE, as g++ sets it) returns the text, possibly not in the buffer; the
// XSI form, as in musl, fills the buffer and returns 0 on success. Overloading on the return
// type picks the right reading without a configure check.
[[maybe_unused]] std::string text_from(const char* text, const char*, int error_number) {
  if (text == nullptr) return text::str_cat("Unknown error ", error_number);
  return text;
}

[[maybe_unused]] std::string text_from(int result, const char* buffer, int error_number) {
  if (result != 0 || buffer[0] == '\0') return text::str_cat("Unknown error ", error_number);
  return buffer;
}

}  // namespace

std::string describe_os_error(int error_number) {
  char buffer[256] = {};
  std::string text = text_from(strerror_r(error_number, buffer, sizeof buffer), buffer, error_number);
  return text::str_cat(text, " (os error ", error_number, ")");
}

}  // namespace ostrel::helpers
