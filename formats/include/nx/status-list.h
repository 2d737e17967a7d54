// The status code list: the text the language monitor hands to the status monitor.
//
// Tokens, one after the other: a message code written "%4d|" (right-aligned in four columns, then
// "|"; 65535 takes five columns) or a stored job's name "StoreName|<name>|". The list is walked
// token by token, never searched at every character position, so the digits of a name are never
// taken for a code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

inline constexpr std::u16string_view kStoreNameToken = u"StoreName|";

struct StatusToken {
  std::size_t pos = 0;   // first character
  std::size_t len = 0;   // characters, with the closing '|' (a cut last token runs to the end)
  bool is_code = false;  // a message code (else a name token or text that is neither)
  unsigned code = 0;
};

// The token that begins at `pos` of `list` (pos < list.size()).
StatusToken status_list_token(std::u16string_view list, std::size_t pos);

// The token of `code`: "%4d|".
std::u16string status_code_token(unsigned code);

// The codes of a list in order, and the stored-job names it carries.
struct StatusTokens {
  std::vector<unsigned> codes;
  std::vector<std::u16string> store_names;
};
StatusTokens split_status_list(std::u16string_view list);

}  // namespace nx
