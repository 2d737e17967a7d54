// The capability query's gates and its one run: which connection the printer has, and asking it.
#include "nx/cap-query.h"

#include <chrono>
#include <mutex>

#include "nx/capability-readers.h"
#include "nx/feature.h"
#include "nx/net-helpers.h"
#include "nx/port.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "ui-private.h"

namespace {

constexpr const char* kGate = "Cap_QueryCapability";
constexpr const char* kThread = "Cap_QueryThread";

// set_cap_clocks can swap the hooks in clocks, so each read of a hook and each swap take this
// lock.
std::mutex clocks_mutex;  // guards clocks
nx::ui::CapClocks clocks;

DWORD now_tick() {
  std::lock_guard lock(clocks_mutex);
  return clocks.tick ? clocks.tick() : GetTickCount();
}

std::int64_t now_seconds() {
  std::lock_guard lock(clocks_mutex);
  if (clocks.unix_seconds) return clocks.unix_seconds();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

INT run_query(LPCWSTR name) {
  std::function<INT(LPCWSTR)> query;
  {
    std::lock_guard lock(clocks_mutex);
    query = clocks.query;
  }
  // The hook is copied under the lock and called after the lock is released, so a long query never
  // holds it, and a hook that calls set_cap_clocks does not block on it.
  return query ? query(name) : Cap_QueryThread(name);
}

bool set_dword(HANDLE h, LPCWSTR name, DWORD value) {
  const DWORD rc = SetPrinterData(h, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (rc != ERROR_SUCCESS) Dbg_Log(kGate, "SetPrinterData fail! error = %d", static_cast<int>(rc));
  return rc == ERROR_SUCCESS;
}

// 0 when the value is missing or of another size.
DWORD read_dword(HANDLE h, LPCWSTR name) {
  DWORD value = 0, type = 0, needed = 0;
  if (GetPrinterData(h, name, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed) !=
          ERROR_SUCCESS ||
      needed != sizeof value)
    return 0;
  return value;
}

HANDLE open_full(LPCWSTR name) {
  // Full access is asked for because the handle is also used to write printer data.
  PRINTER_DEFAULTS defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  return OpenPrinter(name, &h, &defaults) ? h : nullptr;
}

}  // namespace

namespace nx::ui {

void set_cap_clocks(CapClocks c) {
  std::lock_guard lock(clocks_mutex);
  clocks = std::move(c);
}

bool query_capability_gate(HANDLE h, LPCWSTR name, DWORD driverFeature) {
  // Returns false when no query is attempted: there is no handle, the disable-capability feature
  // bit is set, or a recent attempt gates it.
  if (h == nullptr || (driverFeature & drv_feature::kDisableCapability) != 0) {
    Dbg_Log("PSUI_FillUiData", "Ignore Cap_QueryCapability");
    return false;
  }
  const DWORD now = now_tick();
  const DWORD last = read_dword(h, kLastQueryTickValue);
  // Unsigned subtraction keeps the gap right across a tick wraparound: a last of 0xFFFFFF00 and a
  // now of 0x100 give 0x200. A gap of 0 does not gate, so an equal tick still queries.
  if (now - last > 0 && now - last <= kUiGateMs) return false;
  // The settings-record version is written before asking, and only when the stored one differs.
  if (read_dword(h, kPdmVersionValue) != kPdmVersion && !set_dword(h, kPdmVersionValue, kPdmVersion))
    Dbg_Log("PSUI_FillUiData", "set APPNAME_PDM_VERSION error");
  const BOOL current = Cap_QueryCapability(name);
  // The tick is kept after every attempt, answered or not: a printer that is switched off is then
  // asked again after five seconds, not at every opening of its properties.
  if (!set_dword(h, kLastQueryTickValue, now)) Dbg_Log("PSUI_FillUiData", "set Timevalue error");
  // Pages per minute go to the DsDriver key only after an answered query, and only when nonzero.
  if (current != 0) {
    const LONG ppm = GetPPMCapability(h);
    if (ppm != 0) {
      const DWORD value = static_cast<DWORD>(ppm);
      (void)SetPrinterDataEx(h, u"DsDriver", u"printPagesPerMinute", REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
  }
  return true;
}

}  // namespace nx::ui

BOOL Cap_QueryCapability(LPCWSTR pPrinterName) {
  nx::ui::LogScope scope(kGate);
  if (pPrinterName == nullptr) return 0;
  const std::u16string_view name(pPrinterName);
  // A comma names a server or port handle, never a printer.
  if (name.find(u',') != std::u16string_view::npos) return 0;
  HANDLE h = open_full(pPrinterName);
  if (h == nullptr) return 0;
  // Seconds since the epoch are stored as an 8-byte REG_QWORD after a successful query; a missing
  // stamp leaves last at 0 and forces a query.
  const std::int64_t now = now_seconds();
  std::int64_t last = 0;
  DWORD type = 0, needed = 0;
  (void)GetPrinterData(h, nx::ui::kLastTimeValue, &type, reinterpret_cast<BYTE*>(&last), sizeof last,
                       &needed);
  // A fresh answer is reused without asking when it lies within kQueryGateSeconds, is not in the
  // future and has the done flag set. The now >= last test makes a clock that was set back force a
  // new query, where a negative gap would otherwise pass.
  if (now - last <= nx::ui::kQueryGateSeconds && now >= last &&
      read_dword(h, nx::ui::kQueryCapDoneValue) != 0) {
    ClosePrinter(h);
    return 1;
  }
  // The handle is closed first because Cap_QueryThread opens its own.
  ClosePrinter(h);
  const INT result = run_query(pPrinterName);
  h = open_full(pPrinterName);
  if (h == nullptr) return result > 0 ? 1 : 0;
  BOOL done = 0;
  // A result of 0 or below stamps nothing and returns 0, so the next call asks again.
  if (result > 0) {
    WCHAR paper[2] = {};
    const DWORD rc =
        GetPrinterData(h, u"PAPER", &type, reinterpret_cast<BYTE*>(paper), sizeof paper, &needed);
    // The two-character buffer only tests that "PAPER" exists; ERROR_MORE_DATA means it exists and
    // is longer. Any other failure still returns 1, but the done flag and the time stay unstamped.
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
      Dbg_Log(kGate, "GetPrinterData fail! error = %d", static_cast<int>(rc));
      done = 1;
    } else {
      const DWORD one = 1;
      const DWORD r1 = SetPrinterData(h, nx::ui::kQueryCapDoneValue, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&one), sizeof one);
      const DWORD r2 = SetPrinterData(h, nx::ui::kLastTimeValue, REG_QWORD,
                                      reinterpret_cast<const BYTE*>(&now), sizeof now);
      if (r1 != ERROR_SUCCESS || r2 != ERROR_SUCCESS)
        Dbg_Log(kGate, "SetPrinterData fail! error = %d", static_cast<int>(r1 != ERROR_SUCCESS ? r1 : r2));
      done = 1;
    }
  }
  ClosePrinter(h);
  return done;
}

INT Cap_QueryThread(LPCWSTR pPrinterName) {
  nx::ui::LogScope scope(kThread);
  HANDLE h = open_full(pPrinterName);
  if (h == nullptr) return 0;
  nx::ui::PrinterInfo2 info;
  INT result = 0;
  if (!nx::ui::read_printer_info2(h, info)) {
    ClosePrinter(h);
    return 0;
  }
  const PRINTER_INFO_2* p = info.get();
  // Null names become empty strings, so the port and name tests below simply fail.
  const std::u16string port = p->pPortName != nullptr ? p->pPortName : u"";
  const std::u16string printer = p->pPrinterName != nullptr ? p->pPrinterName : u"";
  // Offline printers and network connections are not asked, and the result stays 0.
  if ((p->Status & PRINTER_STATUS_OFFLINE) != 0 || (p->Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0) {
    Dbg_Log(kThread, "share printer or printer off line");
  } else if (port.starts_with(u"USB")) {
    // Only printer names without a backslash are asked over USB; other names return 0.
    if (printer.find(u'\\') == std::u16string::npos) {
      WCHAR instance[261] = {};
      DWORD type = 0, needed = 0;
      (void)GetPrinterDataEx(h, u"PnPData", u"DeviceInstanceId", &type, reinterpret_cast<BYTE*>(instance),
                             sizeof instance - sizeof(WCHAR), &needed);
      // The loop stops at the first success or after kUsbAttempts tries.
      for (int attempt = 1; attempt <= nx::ui::kUsbAttempts && result == 0; ++attempt) {
        if (Cap_USBQueryCapability(h, instance, port.c_str())) {
          result = 1;
        } else {
          Dbg_Log(kThread, "try = %d", attempt);
        }
      }
    }
  } else {
    // The address the port prints to: what the standard TCP/IP port's "IPAddress" answers.
    nx::port::PortAddress address;
    if (!nx::port::parse_port_name(port, address, nullptr) || address.kind != nx::port::PortKind::Tcp ||
        address.host.empty()) {
      Dbg_Log(kThread, "Not USB or Network");
    } else if (nx::ui::read_snmp_settings().enterprise == 0) {
      // Without the maker's variable there is nothing to ask: the printer is not even pinged.
      Dbg_Log(kThread, "no SNMP enterprise number is set");
    } else {
      const int ping = Ping(address.host.c_str(), 2);
      // Ping codes 0 and -2 both go on to the SNMP query; any other code is returned as the result
      // as it stands.
      if (ping == 0 || ping == -2) {
        result = Cap_NETQueryCapability(h, address.host.c_str()) ? 1 : 0;
      } else {
        Dbg_Log(kThread, "ping %s: %d", address.host.c_str(), ping);
        result = ping;
      }
    }
  }
  ClosePrinter(h);
  return result;
}
