// The status and capability exchanges with the printer, and their simulation files.
//
// Every attempt waits before it reads the reply, also when the query could not be written or is
// simulated: a held element repeats the status step until the condition clears, and that loop must
// never spin.
#include <cerrno>
#include <cstdio>
#include <span>
#include <string>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/lm-status.h"
#include "nx/root.h"
#include "nx/status-record.h"

namespace {

constexpr int kAttempts = 3;
constexpr DWORD kReplyWaitMs = 250;
constexpr char kStatusFile[] = "c:\\status.x9";
constexpr char kCapabilityFile[] = "c:\\capability.x9";

// Reads up to `size` bytes of a simulation file into `out`; the count read (0 when it is missing).
DWORD read_simulation(const char* windows_path, BYTE* out, std::size_t size) {
  const std::filesystem::path path = nx::map_windows_path(windows_path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Dbg_Log("LM_QueryStatus", "no simulation file %s", path.c_str());
    return 0;
  }
  const std::size_t n = std::fread(out, 1, size, f);
  std::fclose(f);
  return static_cast<DWORD>(n);
}

// Keeps a reply where the simulation reads it from.
void save_reply(const char* windows_path, const BYTE* data, DWORD size) {
  const std::filesystem::path path = nx::map_windows_path(windows_path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  (void)std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::int16_t reply_tag(const BYTE* data, DWORD size) {
  return nx::status_record_tag(std::span<const std::uint8_t>(data, size)).value_or(0);
}

}  // namespace

BOOL LM_QueryStatus(PortEntry* pPort, BYTE* pRecord, DWORD* pcbRecord) {
  DbgScope scope("LM_QueryStatus");
  const auto& m = nx::langmon::monitor_state();
  *pcbRecord = 0;
  pRecord[0] = 0;
  if (m.PortType != USB_PORT && m.LMSimulate == 0) {
    Dbg_Log("LM_QueryStatus", "not usb port!");
    return TRUE;
  }
  Dbg_Log("LM_QueryStatus", "query str = %s", std::string(nx::kStatusQueryCommand.substr(5)).c_str());
  if (m.LMSimulate != 0) {
    Dbg_Log("LM_QueryStatus", "Simulate status read");
    nx::langmon::pause(kReplyWaitMs);
    if (Dbg_IsOn()) *pcbRecord = read_simulation(kStatusFile, pRecord, nx::kStatusReplyMax);
    pRecord[*pcbRecord] = 0;
    return TRUE;
  }

  BOOL read_ok = FALSE;
  bool done = false;
  for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
    *pcbRecord = 0;
    if (!nx::langmon::write_query(pPort, reinterpret_cast<const BYTE*>(nx::kStatusQueryCommand.data()),
                                  static_cast<DWORD>(nx::kStatusQueryCommand.size()))) {
      Dbg_LogError("LM_QueryStatus", "write query command err = %u", GetLastError());
      if (pPort != nullptr) pPort->flags.fetch_or(kPortError);
      nx::langmon::pause(kReplyWaitMs);
      continue;
    }
    nx::langmon::pause(kReplyWaitMs);
    DWORD got = 0;
    read_ok =
        pPort->PortMonitor.pfnReadPort != nullptr &&
        pPort->PortMonitor.pfnReadPort(pPort->hPort, pRecord, static_cast<DWORD>(nx::kStatusReplyMax), &got);
    *pcbRecord = std::min<DWORD>(got, static_cast<DWORD>(nx::kStatusReplyMax));
    if (!read_ok) break;
    if (*pcbRecord >= nx::kRecordMinSize && reply_tag(pRecord, *pcbRecord) == nx::kStatusRecordTag) {
      if (Dbg_IsOn()) save_reply(kStatusFile, pRecord, *pcbRecord);
      pPort->flags.fetch_and(~kPortError);
      done = true;
    } else if (*pcbRecord < nx::kRecordMinSize) {
      Dbg_Log("LM_QueryStatus", "error! no response!");
    } else {
      Dbg_Log("LM_QueryStatus", "not status info! retry!");
    }
  }
  if (!read_ok) {
    Dbg_LogError("LM_QueryStatus", "Status Err -  sz:%u; err:%u", *pcbRecord, GetLastError());
    *pcbRecord = 0;
    return FALSE;
  }
  pRecord[*pcbRecord] = 0;
  Dbg_Log("LM_QueryStatus", "got bytes = %u", *pcbRecord);
  return TRUE;
}

// With status simulation on, the capability record is read from its simulation file as the
// status record is: the query is never written into the job's port then.
BOOL LM_QueryCapabilityInfo(PortEntry* pPort, BYTE* pRecord, DWORD* pcbRecord) {
  DbgScope scope("LM_QueryCapabilityInfo");
  const auto& m = nx::langmon::monitor_state();
  *pcbRecord = 0;
  if (m.LMSimulate != 0) {
    nx::langmon::pause(kReplyWaitMs);
    *pcbRecord = Dbg_IsOn() ? read_simulation(kCapabilityFile, pRecord, nx::kCapabilityReplyMax) : 0;
    return *pcbRecord >= nx::kRecordMinSize && reply_tag(pRecord, *pcbRecord) == nx::kCapabilityRecordTag;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!nx::langmon::write_query(pPort, reinterpret_cast<const BYTE*>(nx::kCapabilityQueryCommand.data()),
                                  static_cast<DWORD>(nx::kCapabilityQueryCommand.size()))) {
      Dbg_LogError("LM_QueryCapabilityInfo", "Write Fail");
      return FALSE;
    }
    nx::langmon::pause(kReplyWaitMs);
    DWORD got = 0;
    if (pPort->PortMonitor.pfnReadPort == nullptr ||
        !pPort->PortMonitor.pfnReadPort(pPort->hPort, pRecord, static_cast<DWORD>(nx::kCapabilityReplyMax),
                                        &got)) {
      Dbg_LogError("LM_QueryCapabilityInfo", "read fail!");
      return FALSE;
    }
    *pcbRecord = std::min<DWORD>(got, static_cast<DWORD>(nx::kCapabilityReplyMax));
    if (*pcbRecord >= nx::kRecordMinSize && reply_tag(pRecord, *pcbRecord) == nx::kCapabilityRecordTag) {
      Dbg_Log("LM_QueryCapabilityInfo", "Read Success size=%u", *pcbRecord);
      if (Dbg_IsOn()) save_reply(kCapabilityFile, pRecord, *pcbRecord);
      return TRUE;
    }
    Dbg_Log("LM_QueryCapabilityInfo",
            *pcbRecord >= nx::kRecordMinSize ? "not capability data!" : "read size error!");
  }
  *pcbRecord = 0;
  return FALSE;
}
