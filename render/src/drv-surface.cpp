// The drawing surfaces of a context: band planes, their engine bitmaps, the whole-page buffers and
// the device surface handed to the engine.
#include <cstring>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"
#include "nx/pat.h"
#include "nx/thread.h"

namespace {

// The drawing calls the engine routes to the driver for the device surface, passed when hsurf1 is
// associated with the device at the end of enable_surface.
constexpr FLONG kHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_PAINT |
                         HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO |
                         HOOK_COPYBITS | HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND | HOOK_GRADIENTFILL;

// A band plane: memory, the engine bitmap over it and the locked surface object.
bool make_plane(PDEV* lpDevice, BYTE** mem, HBITMAP* bitmap, SURFOBJ** surf, const char* memName,
                const char* bitmapName, const char* lockName) {
  *mem = static_cast<BYTE*>(MemAlloc(lpDevice->bandBufSz));
  // A failure at any step returns with what was made so far still stored in the context, so
  // DrvDisableSurface, called by DrvEnableSurface on failure, releases it through free_plane.
  if (*mem == nullptr) {
    Dbg_LogError("DrvEnableSurface", "MEMALLOC for %s Fail, %d!", memName,
                 static_cast<int>(lpDevice->bandBufSz));
    return false;
  }
  // The engine bitmap lies over the plane memory itself: bandBufW x bandBufH pixels with
  // stripeBytes per line, top-down and not zeroed, within the bandBufSz bytes that
  // Enable_CalBandSzInfo sized.
  const SIZEL size{static_cast<LONG>(lpDevice->bandBufW), static_cast<LONG>(lpDevice->bandBufH)};
  *bitmap = EngCreateBitmap(size, static_cast<LONG>(lpDevice->stripeBytes), surface_format(lpDevice->epType),
                            BMF_TOPDOWN | BMF_NOZEROINIT, *mem);
  if (*bitmap == nullptr) {
    Dbg_LogError("DrvEnableSurface", "EngCreateBitmap for %s Fail, %ld!", bitmapName,
                 static_cast<long>(EngGetLastError()));
    return false;
  }
  *surf = EngLockSurface(reinterpret_cast<HSURF>(*bitmap));
  if (*surf == nullptr) {
    Dbg_LogError("DrvEnableSurface", "EngLockSurface for %s Fail!", lockName);
    return false;
  }
  return true;
}

// The surface is unlocked before its bitmap is deleted, and the memory is freed last; each pointer
// is set to null afterwards, so a plane that was only partly made, or not made, can go through
// here too.
void free_plane(BYTE** mem, HBITMAP* bitmap, SURFOBJ** surf) {
  if (*surf != nullptr) EngUnlockSurface(*surf);
  *surf = nullptr;
  if (*bitmap != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(*bitmap));
  *bitmap = nullptr;
  MemFree(*mem);
  *mem = nullptr;
}

bool enable_surface(PDEV* lpDevice) {
  // Band planes and their bitmaps; the main one belongs to the engine's device.
  if (!make_plane(lpDevice, &lpDevice->pBandBufMem, &lpDevice->hsurf, &lpDevice->psurf, "pBandBufMem",
                  "hsurf", "psurf"))
    return false;
  // The main plane is associated with no hooks, so the engine draws into it itself.
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(lpDevice->hsurf), lpDevice->hdev, 0)) {
    Dbg_LogError("DrvEnableSurface", "EngAssociateSurface for hsurf Fail!");
    return false;
  }
  // The twin plane exists only with TwinColorEnable, and the BitBlt plane only when QualityMode is
  // also set; otherwise their pointers stay null, which the white fill below skips.
  if (lpDevice->TwinColorEnable) {
    if (!make_plane(lpDevice, &lpDevice->pTwinBufMem, &lpDevice->hTwinBitmap, &lpDevice->pTwinSurf,
                    "pTwinBufMem", "hTwinBitmap", "pTwinSurf"))
      return false;
    if (lpDevice->dm.pdm.QualityMode &&
        !make_plane(lpDevice, &lpDevice->pBitBltBufMem, &lpDevice->hBitBltBitmap, &lpDevice->pBitBltSurf,
                    "pBitBltBufMem", "hBitBltBitmap", "pBitBltSurf"))
      return false;
  }

  // Every band plane starts white.
  for (BYTE* plane : {lpDevice->pBandBufMem, lpDevice->pTwinBufMem, lpDevice->pBitBltBufMem})
    if (plane != nullptr) std::memset(plane, 0xFF, lpDevice->bandBufSz);

  // Whole-page buffers.
  const PAPERFORMAT& p = lpDevice->curPaper;
  // 1-bit surfaces use the output size with lines rounded up to whole bytes, e.g. outXPhys 4961
  // gives 621 bytes per line times outYPhys; other types take XPhys x YPhys bytes.
  const SIZE_T bytes = is_1bit_surface(lpDevice->epType)
                           ? static_cast<SIZE_T>(p.outYPhys) * static_cast<SIZE_T>((p.outXPhys + 7) / 8)
                           : static_cast<SIZE_T>(p.XPhys) * static_cast<SIZE_T>(p.YPhys);
  Dbg_Log("DrvEnableSurface", "alloc job memory size %d", static_cast<int>(bytes));
  lpDevice->feedingBuf = static_cast<BYTE*>(MemAlloc(bytes));
  if (lpDevice->feedingBuf == nullptr) {
    Dbg_LogError("DrvEnableSurface", "MEMALLOC for feedingBuf Fail!");
    return false;
  }
  if (lpDevice->TwinColorEnable) {
    lpDevice->feedingBufTwin = static_cast<BYTE*>(MemAlloc(bytes));
    if (lpDevice->feedingBufTwin == nullptr) {
      Dbg_LogError("DrvEnableSurface", "MEMALLOC for twin color feedingBuf Fail!");
      return false;
    }
  }
  // The twin buffer has the same size, so one recorded size serves both.
  lpDevice->feedingBufSz = bytes;

  // The device surface the engine draws through, hooking the drawing calls.
  const SIZEL size{static_cast<LONG>(lpDevice->bandBufW), static_cast<LONG>(lpDevice->bandBufH)};
  lpDevice->hsurf1 =
      EngCreateDeviceSurface(reinterpret_cast<DHSURF>(lpDevice), size, surface_format(lpDevice->epType));
  if (lpDevice->hsurf1 == nullptr) {
    Dbg_LogError("DrvEnableSurface", "EngCreateDeviceSurface for hsurf1 Fail!");
    return false;
  }
  // Only a banding surface is marked; a whole-page surface gets its one band from DrvStartPage and
  // is sent through DrvSendPage.
  if (!lpDevice->NoBanding) {
    Dbg_Log("DrvEnableSurface", "Banding");
    EngMarkBandingSurface(lpDevice->hsurf1);
  } else {
    Dbg_Log("DrvEnableSurface", "No Banding");
  }
  // The device surface the engine sees carries every hook in kHooks.
  if (!EngAssociateSurface(lpDevice->hsurf1, lpDevice->hdev, kHooks)) {
    Dbg_LogError("DrvEnableSurface", "EngAssociateSurface for hsurf1 Fail!");
    return false;
  }
  return true;
}

}  // namespace

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  DbgScope scope("DrvEnableSurface");
  auto* lpDevice = reinterpret_cast<PDEV*>(dhpdev);
  if (!Enable_bValidatePDEV(lpDevice)) {
    Dbg_LogError("DrvEnableSurface", "Enable_bValidatePDEV fail!");
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A failed setup is torn down here, so the engine never gets a half-built set of surfaces.
  if (!enable_surface(lpDevice)) {
    DrvDisableSurface(dhpdev);
    return nullptr;
  }
  return lpDevice->hsurf1;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  DbgScope scope("DrvDisableSurface");
  auto* lpDevice = reinterpret_cast<PDEV*>(dhpdev);
  if (!Enable_bValidatePDEV(lpDevice)) return;
  // Worker threads are told to exit and stopped before any buffer or surface below is freed.
  lpDevice->m_JobData.ExitAllThread = 1;
  Page_TerminateThread(lpDevice);

  MemFree(lpDevice->feedingBuf);
  lpDevice->feedingBuf = nullptr;
  MemFree(lpDevice->feedingBufTwin);
  lpDevice->feedingBufTwin = nullptr;
  lpDevice->feedingBufSz = 0;
  if (lpDevice->hsurf1 != nullptr) EngDeleteSurface(lpDevice->hsurf1);
  lpDevice->hsurf1 = nullptr;
  // The planes go in the reverse order of their creation, the main plane last.
  free_plane(&lpDevice->pBitBltBufMem, &lpDevice->hBitBltBitmap, &lpDevice->pBitBltSurf);
  free_plane(&lpDevice->pTwinBufMem, &lpDevice->hTwinBitmap, &lpDevice->pTwinSurf);
  free_plane(&lpDevice->pBandBufMem, &lpDevice->hsurf, &lpDevice->psurf);
  Pat_FreeClipLines(lpDevice);
}
