// Conversion of settings records between sizes and versions: DrvConvertDevMode and the copy of
// the working record into a caller's output record.
#include <cstring>

#include "nx/lasterror.h"
#include "nx/settings.h"
#include "nx/uidrv-data.h"
#include "ui-private.h"

namespace {

constexpr const char* kConvert = "DrvConvertDevMode";
// Together these give the 220-byte (188+32) buffer that CDM_CONVERT351 requires and writes.
constexpr WORD kSize351 = 188, kExtra351 = 32;
constexpr WORD kSpec351 = 0x320, kDriver351 = 0x350;

// The helper's size check of ConvertDevmode: a public part of a known version whose size fields
// describe a record at all.
bool record_sizes_known(const DEVMODEW* pdm) {
  // The input is accepted only if its public part is at least 188 bytes, no larger than DEVMODEW,
  // and devmode_version gives it a nonzero version.
  return pdm != nullptr && pdm->dmSize >= kSize351 && pdm->dmSize <= sizeof(DEVMODEW) &&
         nx::devmode_version(*pdm) != 0;
}

}  // namespace

BOOL ConvertDevmodeOut(const ENVIRONMENT* pWork, const DEVMODEW* pdmIn, DEVMODEW* pdmOut) {
  if (pWork == nullptr || pdmOut == nullptr) return FALSE;
  if (!record_sizes_known(pdmIn)) {
    // With no usable input to match, the whole working record, public and driver parts, is copied
    // as it is.
    std::memcpy(pdmOut, pWork, std::size_t{pWork->dm.dmSize} + pWork->dm.dmDriverExtra);
    return TRUE;
  }
  // Each header field takes the smaller of the two records' values, so the output never claims
  // more than either record holds; for example, a driver part of 32 bytes in the input and 512 in
  // the working record gives 32.
  pdmOut->dmSize = std::min(pdmIn->dmSize, pWork->dm.dmSize);
  pdmOut->dmSpecVersion = std::min(pdmIn->dmSpecVersion, pWork->dm.dmSpecVersion);
  pdmOut->dmDriverExtra = std::min(pdmIn->dmDriverExtra, pWork->dm.dmDriverExtra);
  pdmOut->dmDriverVersion = std::min(pdmIn->dmDriverVersion, pWork->dm.dmDriverVersion);
  return ConvertDevmode(&pWork->dm, pdmOut) > 0;
}

extern "C" __attribute__((visibility("default"))) BOOL DrvConvertDevMode(LPWSTR pPrinterName, DEVMODEW* pdmIn,
                                                                         DEVMODEW* pdmOut, LONG* pcbNeeded,
                                                                         DWORD fMode) {
  nx::ui::LogScope scope(kConvert);
  // pcbNeeded is checked before any mode, because every mode reads or writes it.
  if (pcbNeeded == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (fMode) {
    case CDM_CONVERT:
      // The output record's own size fields must already state its size, and that size must fit in
      // *pcbNeeded; on failure *pcbNeeded is left unchanged.
      if (pdmIn != nullptr && pdmOut != nullptr &&
          LONG{pdmOut->dmSize} + LONG{pdmOut->dmDriverExtra} <= *pcbNeeded &&
          ConvertDevmode(pdmIn, pdmOut) > 0) {
        *pcbNeeded = LONG{pdmOut->dmSize} + LONG{pdmOut->dmDriverExtra};
        return TRUE;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    case CDM_CONVERT351:
      if (*pcbNeeded >= kSize351 + kExtra351 && pdmOut != nullptr) {
        // The header is written before the conversion, so the output keeps these values even when
        // ConvertDevmode then fails.
        pdmOut->dmSize = kSize351;
        pdmOut->dmSpecVersion = kSpec351;
        pdmOut->dmDriverVersion = kDriver351;
        pdmOut->dmDriverExtra = kExtra351;
        if (pdmIn != nullptr && ConvertDevmode(pdmIn, pdmOut) > 0) {
          *pcbNeeded = kSize351 + kExtra351;
          return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *pcbNeeded = kSize351 + kExtra351;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    case CDM_DRIVER_DEFAULT:
      // This mode treats the output buffer as a whole ENVIRONMENT, so it needs sizeof(ENVIRONMENT)
      // bytes, not just a DEVMODEW.
      if (*pcbNeeded < static_cast<LONG>(sizeof(ENVIRONMENT)) || pdmOut == nullptr) {
        *pcbNeeded = sizeof(ENVIRONMENT);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      *pcbNeeded = sizeof(ENVIRONMENT);
      return SetDefaultDevMode(reinterpret_cast<ENVIRONMENT*>(pdmOut), pPrinterName, UI_IsMetric());
    default:
      // An unknown mode fails without setting a last error.
      return FALSE;
  }
}
