// Asking the printer what it can do, and keeping the answers as its capability items (printer
// data, "%4d|" texts, nx/capability.h): over USB with the two vendor requests, over the network
// with one SNMP GET. Two gates keep the query from running on every opening of the properties.
//
// Choices made here:
// - The two gates keep apart what they remember. The query gate keeps the seconds since 1970 of
//   the last completed query in "LastTime" (REG_QWORD); the UI gate keeps its millisecond tick in
//   "LastQueryTick" (REG_DWORD). Sharing one value let the UI gate's tick overwrite the query
//   gate's seconds, so the one-hour limit never held.
// - Only a query that stored its answers counts as done: a network printer that did not answer
//   the ping or whose name is unknown leaves "QueryCapDone" as it is, and is asked again at an
//   opening after the UI gate's five seconds, instead of being taken as queried for an hour. (The
//   UI gate keeps its tick after every attempt, so the back-off stays.)
// - The SNMP settings live in the registry, HKEY_LOCAL_MACHINE "software\nxprint\SNMP":
//   "ReadCommunity" (REG_SZ, default "public"), "EnterpriseNumber" (REG_DWORD, no default: without
//   it no network query is made) and "Port" (REG_DWORD, default 161). The community is never
//   logged or shown.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "nx/wintypes.h"

// ---- the query ----
// Nonzero when the capability values are current (queried now or within the hour).
BOOL Cap_QueryCapability(LPCWSTR pPrinterName);
// One query: nonzero when the printer answered and its answers were stored.
INT Cap_QueryThread(LPCWSTR pPrinterName);
BOOL Cap_USBQueryCapability(HANDLE hPrinter, LPCWSTR pDeviceInstanceId, LPCWSTR pPortName);
BOOL Cap_USBParseCapability(HANDLE hPrinter, const BYTE* pReply, DWORD cbReply);
BOOL Cap_NETQueryCapability(HANDLE hPrinter, const char* pIPAddress);
void Cap_NETParseCapability(HANDLE hPrinter, const BYTE* pBlock, DWORD cbBlock, INT item);
// The printer's USB device for the vendor requests (INVALID_HANDLE_VALUE when not found). The
// device is the one the printer's port reaches: its printer data names it (vendor, product,
// serial), or the port is the USB test socket.
HANDLE MISC_OpenPrinter_new(LPCWSTR pDeviceInstanceId, LPCWSTR pPortName, LPCWSTR pPrinterName);

// The readers of the stored items (GetFeatureCapability, GetPaperCapability, ...) are in
// nx/capability-readers.h: every deliverable uses them.

namespace nx::ui {

inline constexpr WCHAR kLastTimeValue[] = u"LastTime";            // REG_QWORD, seconds since 1970
inline constexpr WCHAR kLastQueryTickValue[] = u"LastQueryTick";  // REG_DWORD, ms tick of the UI gate
inline constexpr WCHAR kQueryCapDoneValue[] = u"QueryCapDone";
inline constexpr WCHAR kPdmVersionValue[] = u"PDMVersion";
inline constexpr DWORD kPdmVersion = 0xAA01;
inline constexpr DWORD kUiGateMs = 5000;
inline constexpr std::int64_t kQueryGateSeconds = 3600;
// The USB request: "Nox" and the capability query; three attempts.
inline constexpr int kUsbAttempts = 3;

// The clocks the gates read; tests replace them (an empty function restores the system's).
struct CapClocks {
  std::function<DWORD()> tick;                 // GetTickCount
  std::function<std::int64_t()> unix_seconds;  // seconds since 1970
  std::function<INT(LPCWSTR)> query;           // the query the gate runs (Cap_QueryThread)
};
void set_cap_clocks(CapClocks clocks);

// The UI gate (run while the property data is built): no query within five seconds of the last
// call, none with the "Disable capability" feature bit. Writes "PDMVersion", the tick and the
// directory-service speed. Returns whether Cap_QueryCapability was called.
bool query_capability_gate(HANDLE hPrinter, LPCWSTR pPrinterName, DWORD driverFeature);

// The SNMP settings.
struct SnmpSettings {
  std::string community = "public";
  DWORD enterprise = 0;  // 0: not set
  DWORD port = 161;
};
SnmpSettings read_snmp_settings();

}  // namespace nx::ui
