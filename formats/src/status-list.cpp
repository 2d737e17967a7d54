// Walking the status code list token by token.
#include "nx/status-list.h"

#include <cstdio>

namespace nx {

// A token runs from pos through the next '|' inclusive, or to the end of the list. A store-name
// token is never a code, and its '|' is searched for only after the prefix. A code may have spaces
// only before its first digit, then only digits: " 123|" gives code 123 and len 5. "|" or a token
// with no '|' is not a code.
StatusToken status_list_token(std::u16string_view list, std::size_t pos) {
  StatusToken t{pos, 0, false, 0};
  std::size_t end;
  if (list.substr(pos).starts_with(kStoreNameToken)) {
    end = list.find(u'|', pos + kStoreNameToken.size());
  } else {
    end = list.find(u'|', pos);
    if (end != std::u16string_view::npos) {
      bool digits = false, valid = true;
      unsigned code = 0;
      for (std::size_t i = pos; i < end && valid; ++i) {
        const char16_t c = list[i];
        if (c == u' ' && !digits) continue;
        valid = c >= u'0' && c <= u'9' && code < 100000;
        digits = true;
        code = code * 10 + static_cast<unsigned>(c - u'0');
      }
      t.is_code = valid && digits;
      t.code = t.is_code ? code : 0;
    }
  }
  t.len = (end == std::u16string_view::npos ? list.size() : end + 1) - pos;
  return t;
}

// Pads to at least four characters, so 7 gives "   7|"; wider codes take as many digits as they
// need.
std::u16string status_code_token(unsigned code) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%4u|", code);
  return std::u16string(buf, buf + n);
}

// Codes and store names are collected, with each name's prefix and trailing '|' removed; other
// tokens are skipped. Every token's len is at least 1, so the walk always ends.
StatusTokens split_status_list(std::u16string_view list) {
  StatusTokens out;
  for (std::size_t pos = 0; pos < list.size();) {
    const StatusToken t = status_list_token(list, pos);
    if (t.is_code) {
      out.codes.push_back(t.code);
    } else if (list.substr(pos).starts_with(kStoreNameToken)) {
      std::u16string_view name = list.substr(pos + kStoreNameToken.size(), t.len - kStoreNameToken.size());
      if (name.ends_with(u'|')) name.remove_suffix(1);
      out.store_names.emplace_back(name);
    }
    pos += t.len;
  }
  return out;
}

}  // namespace nx
