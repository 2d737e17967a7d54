// The status code list: appending, counting, finding and removing code tokens (the token format
// is nx/status-list.h, shared with the readers of the list).
#include <string>
#include <string_view>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lm-status.h"
#include "nx/status-list.h"
#include "nx/strings.h"

namespace nx::langmon {

// Fails without changing the list when the token and its terminating zero would not fit; for
// example, with 10 characters used and a 5-character token, 15 must be below kStatusTextChars so
// that index 15 can hold the zero.
bool append_code(LPWSTR pStatus, DWORD code) {
  const std::size_t used = nx::u16len(pStatus);
  const std::u16string token = nx::status_code_token(code);
  if (used + token.size() >= kStatusTextChars) {
    Dbg_LogError("append_code", "no room for code %u in the status list", code);
    return false;
  }
  token.copy(pStatus + used, token.size());
  pStatus[used + token.size()] = 0;
  return true;
}

INT count_codes(LPCWSTR pStatus) {
  return static_cast<INT>(nx::split_status_list(nx::u16view(pStatus)).codes.size());
}

}  // namespace nx::langmon

// Every matching token is erased, not just the first. After an erase, pos stays put so the token
// that moved down is read next. The count drops by one per removal but never below zero, and
// pStatus is rewritten only when something was removed.
void LM_RemoveErrCode(LPWSTR pStatus, INT* pCount, DWORD code) {
  Dbg_Log("LM_RemoveErrCode", "remove code = %u", code);
  std::u16string text(nx::u16view(pStatus));
  const std::size_t before = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    const nx::StatusToken t = nx::status_list_token(text, pos);
    if (t.is_code && t.code == code) {
      text.erase(pos, t.len);
      if (pCount != nullptr && *pCount > 0) *pCount -= 1;
      Dbg_Log("LM_RemoveErrCode", "code = %u remove", code);
    } else {
      pos += t.len;
    }
  }
  if (text.size() != before) {
    Dbg_Log("LM_RemoveErrCode", "TotalLen = %zu, newlen = %zu", before, text.size());
    text.copy(pStatus, text.size());
    pStatus[text.size()] = 0;
  }
}

// Only tokens marked as codes are compared; other text is stepped over by its token length.
BOOL LM_FindErrCode(LPCWSTR pStatus, DWORD code) {
  Dbg_Log("LM_FindErrCode", "find code = %u", code);
  const std::u16string_view text = nx::u16view(pStatus);
  for (std::size_t pos = 0; pos < text.size();) {
    const nx::StatusToken t = nx::status_list_token(text, pos);
    if (t.is_code && t.code == code) {
      Dbg_Log("LM_FindErrCode", "code = %u found", code);
      return TRUE;
    }
    pos += t.len;
  }
  return FALSE;
}
