// The job side of the engine: abort state, writing to the spooler, the last error.
#include <chrono>
#include <vector>

#include "gdi-private.h"
#include "nx/spool.h"

namespace {

using namespace nx::gdi::detail;

bool job_is_deleting(HANDLE printer, DWORD job_id) {
  DWORD needed = 0;
  GetJob(printer, job_id, 1, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_1)) return false;
  std::vector<BYTE> buf(needed);
  if (!GetJob(printer, job_id, 1, buf.data(), needed, &needed)) return false;
  JOB_INFO_1 info;
  std::memcpy(&info, buf.data(), sizeof info);
  return (info.Status & JOB_STATUS_DELETING) != 0;
}

}  // namespace

BOOL EngCheckAbort(SURFOBJ* pso) {
  if (pso == nullptr) return FALSE;
  Device* d = device_from(pso->hdev);
  if (d == nullptr) return FALSE;
  if (d->aborted.load()) return TRUE;
  if (d->printer == nullptr || d->job_id == 0) return FALSE;
  // The driver asks before every drawing call; reading the job store that often would cost more
  // than the drawing, so the spooler is asked at most every 100 ms and a deletion, once seen, sticks.
  using clock = std::chrono::steady_clock;
  thread_local clock::time_point last_check{};
  thread_local const void* last_device = nullptr;
  const auto now = clock::now();
  if (last_device == d && now - last_check < std::chrono::milliseconds(100)) return FALSE;
  last_device = d;
  last_check = now;
  try {
    if (job_is_deleting(d->printer, d->job_id)) {
      d->aborted.store(true);
      return TRUE;
    }
  } catch (const std::bad_alloc&) {
  }
  return FALSE;
}

BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return WritePrinter(hPrinter, pBuf, cbBuf, pcWritten);
}

void EngSetLastError(ULONG iError) {
  SetLastError(iError);
}
ULONG EngGetLastError() {
  return GetLastError();
}
