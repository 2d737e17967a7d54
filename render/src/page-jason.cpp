// The reader of the pay-print program's answer: a flat object of double-quoted strings. It is
// outside input, so every limit is checked before anything is stored: at most the block's bytes,
// at most ATM_JSON_MAX_STRINGS strings of at most ATM_JSON_MAX_CHARS characters each.
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/page-jobhooks.h"
#include "nx/strings.h"

namespace {

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One collected string. A string longer than the limit keeps its place in the order (so that the
// strings after it still pair up as they were written) but is never stored: as a key it matches
// nothing and as a value it is not taken. The alternatives were cutting it, which would hand the
// printer a code that is not the one the service issued, or refusing the whole answer, which
// would fail a job over a field the driver does not even read.
struct Token {
  std::string_view text;
  bool too_long = false;
};

enum class Key {
  AuthCode,
  CheckUrl,
  OrderNo,
  AppIp,
  AppPort,
  NotifyUrl,
  PrintType,
  Duplex,
  DuplexType,
  Copies,
  PathName
};

struct KeyName {
  const char* name;
  Key key;
};
constexpr KeyName kKeys[] = {
    {"authCode", Key::AuthCode},    {"checkAuthCodeUrl", Key::CheckUrl},
    {"printOrderNo", Key::OrderNo}, {"ACCTPASS", Key::OrderNo},
    {"appIp", Key::AppIp},          {"appPort", Key::AppPort},
    {"notifyUrl", Key::NotifyUrl},  {"printType", Key::PrintType},
    {"DUPLEX", Key::Duplex},        {"DUPLEXTYPE", Key::DuplexType},
    {"COPIES", Key::Copies},        {"PATHNAME", Key::PathName},
};

void store(char (&field)[ATM_TEXT_BYTES], std::string_view value) {
  (void)nx::copy_to_field(field, sizeof field, value);
}

// 1..999 written as digits only, else 0.
DWORD copies_of(std::string_view value) {
  if (value.empty() || value.size() > 3) return 0;
  DWORD n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<DWORD>(c - '0');
  }
  return n >= 1 && n <= 999 ? n : 0;
}

void apply(PDEV* d, Key key, std::string_view value) {
  switch (key) {
    case Key::AuthCode:
      store(d->AtmAuthCode, value);
      break;
    case Key::CheckUrl:
      store(d->AtmCheckUrl, value);
      break;
    case Key::OrderNo:
      store(d->AtmOrderNo, value);
      break;
    case Key::AppIp:
      store(d->AtmAppIP, value);
      break;
    case Key::AppPort:
      store(d->AtmAppPort, value);
      break;
    case Key::NotifyUrl:
      store(d->AtmNotifyUrl, value);
      break;
    case Key::PrintType:
      store(d->AtmPrintType, value);
      break;
    case Key::PathName:
      store(d->AtmDumpName, value);
      break;
    case Key::Duplex: {
      const WORD on = same_text(value, "ON") ? 1 : 0;
      d->AtmDuplex = on;
      d->DuplexEnable = on;
      d->dm.pdm.DuplexEnable = on;
      Dbg_Log("Page_ParseJason", "DUPLEX = %d", on);
      break;
    }
    case Key::DuplexType: {
      const WORD mode = same_text(value, "CALENDAR") ? 172 : 171;
      d->DuplexMode = mode;
      d->AtmDuplexMode = mode;
      Dbg_Log("Page_ParseJason", "DUPLEXTYPE = %d", mode);
      break;
    }
    case Key::Copies:
      if (const DWORD n = copies_of(value); n != 0) {
        d->ATM_COPIES = n;
        d->cCopies = n;
        d->epPageCollate = 1;
        d->fMySpool = Enable_SaveToFileCheck(d);
        Dbg_Log("Page_ParseJason", "COPIES = %d", static_cast<int>(n));
      }
      break;
  }
}

}  // namespace

BOOL Page_ParseJason(PDEV* lpDevice, const char* text, std::size_t size) {
  DbgScope scope("Page_ParseJason");
  if (lpDevice == nullptr || text == nullptr) return FALSE;
  std::size_t length = 0;
  const std::size_t most = size < ATM_BLOCK_BYTES ? size : ATM_BLOCK_BYTES;
  while (length < most && text[length] != 0) ++length;
  const std::string_view all(text, length);
  const std::size_t open = all.find('{');
  if (open == std::string_view::npos) {
    Dbg_LogError("Page_ParseJason", "no \"{\" found");
    return FALSE;
  }
  const std::size_t close = all.find('}', open + 1);
  if (close == std::string_view::npos) {
    Dbg_LogError("Page_ParseJason", "no \"}\" found");
    return FALSE;
  }
  const std::string_view body = all.substr(open + 1, close - open - 1);

  std::array<Token, ATM_JSON_MAX_STRINGS> tokens{};
  int count = 0;
  std::size_t at = 0;
  while (count < ATM_JSON_MAX_STRINGS) {
    const std::size_t start = body.find('"', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = body.find('"', start + 1);
    if (end == std::string_view::npos) break;  // an unterminated string is not a string
    const std::string_view s = body.substr(start + 1, end - start - 1);
    tokens[static_cast<std::size_t>(count++)] = Token{s, s.size() > ATM_JSON_MAX_CHARS};
    at = end + 1;
  }
  if (count == ATM_JSON_MAX_STRINGS && body.find('"', at) != std::string_view::npos)
    Dbg_Log("Page_ParseJason", "more than %d strings, the rest is ignored", ATM_JSON_MAX_STRINGS);

  for (int i = 0; i + 1 < count; ++i) {
    const Token& k = tokens[static_cast<std::size_t>(i)];
    const Token& v = tokens[static_cast<std::size_t>(i + 1)];
    if (k.too_long) continue;
    for (const KeyName& entry : kKeys) {
      if (!same_text(k.text, entry.name)) continue;
      if (v.too_long)
        Dbg_Log("Page_ParseJason", "the value of %s is longer than %d characters and is ignored", entry.name,
                static_cast<int>(ATM_JSON_MAX_CHARS));
      else
        apply(lpDevice, entry.key, v.text);
      break;
    }
  }
  return TRUE;
}
