// concat: joins texts and whole numbers into one message, for the binding's error texts.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace ostrel::binding {

namespace detail {
inline void append_text(std::string& out, std::string_view text) { out.append(text); }
template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
void append_text(std::string& out, Number number) {
  out.append(std::to_string(number));
}
}  // namespace detail

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string out;
  (detail::append_text(out, pieces), ...);
  return out;
}

}  // namespace ostrel::binding
