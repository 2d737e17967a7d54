#include <cstdio>
#include <functional>

#include "nx/strings.h"
#include "object-name-private.h"

namespace nx {

std::string object_file_name(std::u16string_view name) {
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  std::string utf8 = to_utf8(name);
  std::string out;
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' ||
                 b == '_' || b == '-';
    // A leading dot is escaped too, so the result is never hidden and never '.' or '..'.
    if (plain && !(out.empty() && b == '.')) {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  constexpr std::size_t kMax = 180;
  if (out.size() > kMax) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(out));
    out = out.substr(0, kMax) + hash;
  }
  return out;
}

}  // namespace nx
