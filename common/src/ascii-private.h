// Case-insensitive comparison of ASCII names (paper names, settings field names, program names):
// only A-Z fold, so a byte of a UTF-8 or ANSI text never matches another by accident.
#pragma once

#include <cstddef>
#include <string_view>

namespace nx::ascii {

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

constexpr bool equal_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ci(a, b);
}

}  // namespace nx::ascii
