// Escapes an application reaches the driver with: escape support query, copy count, pass-through
// data and the device-context handle of the user-interface driver.
#include <algorithm>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"

namespace {
// Private escape that carries an 8-byte device-context handle into the PDEV; QUERYESCSUPPORT does
// not report it.
constexpr ULONG kEscapeDeviceContext = 6001;
// SETCOPYCOUNT clamps larger requests to this value, e.g. 150 becomes 99.
constexpr DWORD kMaxCopies = 99;
}  // namespace

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  DbgScope scope("DrvEscape");
  PDEV* lpDevice = pso != nullptr ? nx::pdev_from_surface(pso, "DrvEscape") : nullptr;
  // Without a PDEV behind the surface, every escape returns 0.
  if (lpDevice == nullptr) return 0;
  const auto* in = static_cast<const BYTE*>(pvIn);
  switch (iEsc) {
    case QUERYESCSUPPORT: {
      // The input must be exactly one DWORD naming the escape asked about; only the three escapes
      // listed below answer TRUE.
      if (in == nullptr || cjIn != sizeof(DWORD)) return FALSE;
      DWORD asked = 0;
      std::memcpy(&asked, in, sizeof asked);
      return (asked == QUERYESCSUPPORT || asked == SETCOPYCOUNT || asked == PASSTHROUGH) ? TRUE : FALSE;
    }
    case SETCOPYCOUNT: {
      if (in == nullptr || cjIn < sizeof(DWORD)) return FALSE;
      DWORD count = 0;
      std::memcpy(&count, in, sizeof count);
      // A zero count is refused and the previous count stays in force.
      if (count == 0) return FALSE;
      // The count holds for this document and for the documents that follow on the context.
      lpDevice->cCopies = std::min(count, kMaxCopies);
      lpDevice->CopiesAsked = lpDevice->cCopies;
      // The clamped count is echoed back, cut to cjOut bytes if the output buffer is shorter than
      // a DWORD.
      if (pvOut != nullptr) std::memcpy(pvOut, &lpDevice->cCopies, std::min<ULONG>(cjOut, sizeof(DWORD)));
      return TRUE;
    }
    case PASSTHROUGH: {
      if (EngCheckAbort(pso)) {
        Dbg_LogError("DrvEscape", "(PASSTHROUGH): Job Canceled");
        return FALSE;
      }
      // The first two bytes are the length of the data, so at least one data byte must follow
      // them.
      if (in == nullptr || cjIn <= 2) {
        Dbg_LogError("DrvEscape", "(PASSTHROUGH): cjIn <= 2 or pvIn=NULL, nothing to output");
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      // Little-endian length: bytes 05 00 followed by five data bytes (cjIn = 7) gives count 5,
      // which passes because 5 <= 7 - 2.
      const DWORD count = static_cast<DWORD>(in[0] | (in[1] << 8));
      if (count == 0 || count > cjIn - 2) {
        Dbg_LogError("DrvEscape", "(PASSTHROUGH): cjIn to small OR wCount is zero/too big");
        EngSetLastError(ERROR_INVALID_DATA);
        return 0;
      }
      DWORD written = 0;
      // A short write counts as a failure, so on success the return value equals the bytes
      // written.
      if (!EngWritePrinter(lpDevice->hEngPrinter, const_cast<BYTE*>(in + 2), count, &written) ||
          written != count) {
        Dbg_LogError("DrvEscape", "(PASSTHROUGH): WritePrinter() FAILED, cbWritten=%ld bytes",
                     static_cast<long>(written));
        return 0;
      }
      return count;
    }
    case kEscapeDeviceContext: {
      if (in != nullptr && cjIn >= sizeof(ULONGLONG))
        std::memcpy(&lpDevice->hEscapeDC, in, sizeof(ULONGLONG));
      // Returns 0 whether or not the handle was stored.
      return 0;
    }
    default:
      Dbg_LogError("DrvEscape", "Unsupported Escape Code : %d", static_cast<int>(iEsc));
      EngSetLastError(ERROR_INVALID_FUNCTION);
      return 0;
  }
}
