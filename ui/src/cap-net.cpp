// The capability query over the network: one SNMP GET of the maker's capability variable, whose
// 64-byte value is decoded into six capability items.
#include <cstdio>
#include <cstring>

#include "cap-snmp-get.h"
#include "cap-store.h"
#include "nx/cap-query.h"
#include "nx/capability-reply.h"
#include "nx/registry.h"
#include "nx/strings.h"
#include "ui-private.h"

namespace {

constexpr const char* kNet = "Cap_NETQueryCapability";
// One second per try, with up to three retries, is handed to the SNMP request below.
constexpr int kTimeoutMicroseconds = 1000 * 1000;
constexpr int kRetries = 3;
// A failed item write is tried this often in all (it is the printer data's file, which another
// process may hold for a moment).
constexpr int kItemWriteAttempts = 3;

std::string read_text(HKEY key, const char16_t* name, const std::string& fallback) {
  WCHAR text[128] = {};
  // The buffer is zeroed and the size passed is one character short, so even a full-length string
  // still ends in a zero.
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return fallback;
  return nx::to_utf8(text);
}

DWORD read_number(HKEY key, const char16_t* name, DWORD fallback) {
  DWORD value = 0, type = 0, size = sizeof value;
  // Anything but an exact four-byte REG_DWORD falls back, so a value of the wrong type keeps the
  // default.
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return fallback;
  return value;
}

}  // namespace

namespace nx::ui {

SnmpSettings read_snmp_settings() {
  SnmpSettings s;
  HKEY key = nullptr;
  // Without the key, the SnmpSettings defaults come back; with it, each value falls back to its
  // own default on its own.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\nxprint\\SNMP", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return s;
  s.community = read_text(key, u"ReadCommunity", s.community);
  s.enterprise = read_number(key, u"EnterpriseNumber", s.enterprise);
  s.port = read_number(key, u"Port", s.port);
  RegCloseKey(key);
  return s;
}

}  // namespace nx::ui

BOOL Cap_NETQueryCapability(HANDLE hPrinter, const char* pIPAddress) {
  nx::ui::LogScope scope(kNet);
  if (pIPAddress == nullptr) return FALSE;
  const nx::ui::SnmpSettings settings = nx::ui::read_snmp_settings();
  // An enterprise number of 0 leaves no maker variable to ask, so nothing is sent.
  if (settings.enterprise == 0) {
    Dbg_LogError(kNet,
                 "no SNMP enterprise number is set (registry software\\nxprint\\SNMP, EnterpriseNumber)");
    return FALSE;
  }
  if (settings.port == 0 || settings.port > 65535) {
    Dbg_LogError(kNet, "the SNMP port setting %u is not a port", static_cast<unsigned>(settings.port));
    return FALSE;
  }
  nx::ui::SnmpGet request;
  request.peer = "udp:" + std::string(pIPAddress) + ":" + std::to_string(settings.port);
  request.community = settings.community;
  // The variable sits under 1.3.6.1.4.1, the private-enterprises arc, followed by the configured
  // number and .2.1: an enterprise number of 1234 asks for 1.3.6.1.4.1.1234.2.1.
  request.name = {1, 3, 6, 1, 4, 1, settings.enterprise, 2, 1};
  request.timeout_us = kTimeoutMicroseconds;
  request.retries = kRetries;
  std::vector<std::uint8_t> value;
  bool octets = false;
  int code = 0;
  switch (nx::ui::snmp_get(request, value, octets, code)) {
    case nx::ui::SnmpGetResult::NoSession:
      Dbg_LogError(kNet, "SnmpMgrOpen fail! (%s)", pIPAddress);
      return FALSE;
    case nx::ui::SnmpGetResult::Failed:
      std::printf("SnmpMgrRequest fail! error code = %d.\n", code);
      std::fflush(stdout);
      Dbg_LogError(kNet, "SnmpMgrRequest fail! error code = %d.", code);
      return FALSE;
    case nx::ui::SnmpGetResult::Ok:
      break;
  }
  // Only an octet-string value of exactly the block size is decoded; any other type or length
  // fails the whole query.
  if (!octets || value.size() != nx::kSnmpCapabilityBlockSize) {
    Dbg_LogError(kNet, "the capability value is not %d bytes",
                 static_cast<int>(nx::kSnmpCapabilityBlockSize));
    return FALSE;
  }
  // Each item is decoded and stored separately, and failed stores only log, so TRUE means the
  // printer answered, not that every item was saved.
  for (const int item : nx::kSnmpCapabilityItems)
    Cap_NETParseCapability(hPrinter, value.data(), static_cast<DWORD>(value.size()), item);
  return TRUE;
}

void Cap_NETParseCapability(HANDLE hPrinter, const BYTE* pBlock, DWORD cbBlock, INT item) {
  nx::ui::LogScope scope("Cap_NETParseCapability");
  const auto values = nx::decode_snmp_capability_item(
      std::span<const std::uint8_t>(pBlock, pBlock != nullptr ? cbBlock : 0), item);
  // A null block or a block of the wrong size stores nothing.
  if (cbBlock != nx::kSnmpCapabilityBlockSize || pBlock == nullptr) return;
  // The loop returns on the first successful store; each failure is logged, and after the last
  // failure the item is left unstored.
  for (int attempt = 1; attempt <= kItemWriteAttempts; ++attempt) {
    const DWORD rc = nx::ui::store_capability_item(hPrinter, item, values);
    if (rc == ERROR_SUCCESS) return;
    Dbg_LogError("Cap_NETParseCapability", "SetPrinterData fail! error = %d", static_cast<int>(rc));
  }
}
