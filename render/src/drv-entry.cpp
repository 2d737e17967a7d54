// Driver-level entry points: the engine binds to the driver through DrvEnableDriver's table.
#include "nx/drv-entry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"
#include "nx/misc-path.h"

namespace {

// The engine version the driver needs and the one it reports.
constexpr ULONG kEngineVersionNeeded = DDI_DRIVER_VERSION_NT4;  // 0x00020000
constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;

template <typename F>
PFN as_pfn(F f) {
  return reinterpret_cast<PFN>(f);
}

// The hooked calls in the order the engine receives them, with the engine's function indexes.
const std::array<DRVFN, DRV_HOOK_COUNT> kDriverFunctions{{
    {INDEX_DrvDisableDriver, as_pfn(&DrvDisableDriver)},
    {INDEX_DrvEnablePDEV, as_pfn(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, as_pfn(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, as_pfn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, as_pfn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, as_pfn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, as_pfn(&DrvDisableSurface)},
    {INDEX_DrvLineTo, as_pfn(&DrvLineTo)},
    {INDEX_DrvStrokePath, as_pfn(&DrvStrokePath)},
    {INDEX_DrvStrokeAndFillPath, as_pfn(&DrvStrokeAndFillPath)},
    {INDEX_DrvFillPath, as_pfn(&DrvFillPath)},
    {INDEX_DrvRealizeBrush, as_pfn(&DrvRealizeBrush)},
    {INDEX_DrvDitherColor, as_pfn(&DrvDitherColor)},
    {INDEX_DrvBitBlt, as_pfn(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, as_pfn(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, as_pfn(&DrvCopyBits)},
    {INDEX_DrvPlgBlt, as_pfn(&DrvPlgBlt)},
    {INDEX_DrvAlphaBlend, as_pfn(&DrvAlphaBlend)},
    {INDEX_DrvGradientFill, as_pfn(&DrvGradientFill)},
    {INDEX_DrvTransparentBlt, as_pfn(&DrvTransparentBlt)},
    {INDEX_DrvPaint, as_pfn(&DrvPaint)},
    {INDEX_DrvGetGlyphMode, as_pfn(&DrvGetGlyphMode)},
    {INDEX_DrvTextOut, as_pfn(&DrvTextOut)},
    {INDEX_DrvSendPage, as_pfn(&DrvSendPage)},
    {INDEX_DrvStartPage, as_pfn(&DrvStartPage)},
    {INDEX_DrvStartDoc, as_pfn(&DrvStartDoc)},
    {INDEX_DrvEndDoc, as_pfn(&DrvEndDoc)},
    {INDEX_DrvStartBanding, as_pfn(&DrvStartBanding)},
    {INDEX_DrvNextBand, as_pfn(&DrvNextBand)},
    {INDEX_DrvQueryPerBandInfo, as_pfn(&DrvQueryPerBandInfo)},
    {INDEX_DrvEscape, as_pfn(&DrvEscape)},
}};

// The table is handed out by pointer; the engine may keep it as long as the module is loaded.
DRVFN g_functions[DRV_HOOK_COUNT];

// The OS version code read by DrvEnableDriver; 0 until then.
std::atomic<DWORD> g_os_version{0};

}  // namespace

namespace nx {

DWORD driver_os_version() {
  DWORD os = g_os_version.load();
  return os != 0 ? os : MISC_GetOSVersion();
}

}  // namespace nx

BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded) {
  DbgScope scope("DrvQueryDriverInfo");
  if (dwMode != DRVQUERY_USERMODE) {
    Dbg_LogError("DrvQueryDriverInfo", "%s:: Unknown dwMode in DrvQueryDriverInfo: %d", "renderdrv",
                 static_cast<int>(dwMode));
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pcbNeeded != nullptr) *pcbNeeded = sizeof(DWORD);
  if (pBuffer == nullptr || cbBuf < sizeof(DWORD)) {
    EngSetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const DWORD user_mode = 1;
  std::memcpy(pBuffer, &user_mode, sizeof user_mode);
  return TRUE;
}

BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  DbgScope scope("DrvEnableDriver");
  if (iEngineVersion < kEngineVersionNeeded) {
    Dbg_LogError("DrvEnableDriver", "EngineVersion(%08lx) < Request(%08lx)",
                 static_cast<unsigned long>(iEngineVersion),
                 static_cast<unsigned long>(kEngineVersionNeeded));
    EngSetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  // A missing result record is refused like a short one: there is nowhere to put the table.
  if (pded == nullptr || cj < sizeof(DRVENABLEDATA)) {
    Dbg_LogError("DrvEnableDriver", "cb=%ld, should be %ld", static_cast<long>(cj),
                 static_cast<long>(sizeof(DRVENABLEDATA)));
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::copy(kDriverFunctions.begin(), kDriverFunctions.end(), g_functions);
  pded->iDriverVersion = kDriverVersion;
  pded->c = DRV_HOOK_COUNT;
  pded->pdrvfn = g_functions;

  // The metric-country answer (IsMetricCountry) is read afresh from the locale at every call on
  // this platform, so there is no cached answer to reset here.
  DWORD os = MISC_GetOSVersion();
  if ((os & 0xFFFFFF) < 128) {
    Dbg_Log("DrvEnableDriver", "Get OS version maybe Fail!");
    os = (os & 0xFF000000u) | 128;
  }
  g_os_version.store(os);
  // The pool is needed only under the test harness; its failure does not fail the driver.
  if (!Enable_InitCachedMem()) Dbg_LogError("DrvEnableDriver", "Alloc cache memory fail!");
  return TRUE;
}

void DrvDisableDriver() {
  DbgScope scope("DrvDisableDriver");
  nx::release_context_pool();
}

ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) {
  // Solid colours are left to the engine's halftoning with the device pattern.
  return DCR_HALFTONE;
}

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) {
  return FO_GLYPHBITS;
}

ULONG DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi) {
  DbgScope scope("DrvQueryPerBandInfo");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr || pbi == nullptr) return FALSE;
  pbi->bRepeatThisBand = FALSE;
  pbi->szlBand.cx = static_cast<LONG>(lpDevice->BandSizeW);
  pbi->szlBand.cy = static_cast<LONG>(lpDevice->BandSizeH);
  pbi->ulHorzRes = lpDevice->ulHorzRes;
  pbi->ulVertRes = lpDevice->ulVertRes;
  return TRUE;
}
