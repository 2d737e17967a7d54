// The enhance step of a page that is to be sent: printer polarity, rotation to the feed
// direction, mirror, 180-degree turns, black-dot count and the twin-colour pair buffer.
#include <algorithm>
#include <cstring>

#include "nx/band-bits.h"
#include "nx/band.h"
#include "nx/bitmap-ops.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/lib-paper.h"
#include "nx/misc-printerdata.h"
#include "nx/pdev.h"
#include "nx/prnt-pagedata.h"
#include "nx/settings-record.h"
#include "nx/sync.h"

namespace {

// The pause after each transform that ran, which lets the printing thread and the output thread
// run between the heavy steps of an image thread.
constexpr DWORD kStepPauseMs = 20;

// Back side of an automatic duplex sheet whose image the printer feeds turned: it is turned by
// 180 degrees so that both sides read the same way up.
bool needs_back_side_turn(const PageJob& job, bool rotated) {
  if (!(job.DriverFeature & nx::drv_feature::kQuillChip) || job.DuplexMode == DUPLEX_UNSPECIFIED ||
      job.DuplexMode == 0 || (job.PrinterFeature & nx::printer_feature::kIMPR) || job.TwinColorEnable)
    return false;
  const DWORD n = job.NUP == 0 ? 1 : job.NUP;
  if ((job.epPageIndex / n) % 2 != 0) return false;
  if (job.DuplexMode == static_cast<WORD>(DMDUP_DUPLEX_CALENDER) && rotated) {
    Dbg_Log("Band_EnhanceProc", "NeedRotate90 WITH = DMDUP_DUPLEX_CALENDER");
    return true;
  }
  if (job.DuplexMode == static_cast<WORD>(DMDUP_DUPLEX_BOOKLET) && !rotated) {
    Dbg_Log("Band_EnhanceProc", "NOT NeedRotate90 WITH = DMDUP_DUPLEX_BOOKLET");
    return true;
  }
  return false;
}

// Copies the page into its half of the twin pair buffer (main page first, second colour below),
// row by row within both geometries: a page that does not match the buffer's planes is cut or
// padded instead of overrunning the neighbouring plane.
void copy_to_twin_buffer(const PageJob& job) {
  TwinBuf* t = job.pTwinBuf;
  if (t == nullptr || t->hBuf == nullptr || job.TwinIndex > 1) return;
  if (static_cast<DWORD>(job.fmWidthBytes) != t->LineBytes || static_cast<DWORD>(job.fmHeight) != t->Height)
    Dbg_LogError("Band_EnhanceProc", "twin page %d x %d does not match its buffer %d x %d",
                 static_cast<int>(job.fmWidthBytes), static_cast<int>(job.fmHeight),
                 static_cast<int>(t->LineBytes), static_cast<int>(t->Height));
  BYTE* plane = t->hBuf + static_cast<SIZE_T>(t->LineBytes) * t->Height * job.TwinIndex;
  const SIZE_T bytes = std::min(static_cast<SIZE_T>(job.fmWidthBytes), static_cast<SIZE_T>(t->LineBytes));
  const DWORD lines = std::min(static_cast<DWORD>(job.fmHeight), t->Height);
  for (DWORD y = 0; y < lines; ++y)
    std::memcpy(plane + static_cast<SIZE_T>(y) * t->LineBytes,
                job.fmBits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(job.fmWidthBytes), bytes);
}

}  // namespace

BOOL Band_EnhanceProc(PageJob* lpJob) {
  DbgScope scope("Band_EnhanceProc");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0) {
    Dbg_LogError("Band_EnhanceProc", "application image buffer null!");
    return FALSE;
  }
  // The mirror switch (a printer data value of the printer's set-up).
  const bool mirror = MISC_GetPrinterDataDWORD(lpJob->hPrinter, u"mirror", 0) != 0;

  // Printer polarity (1 = black); a negative page keeps the drawing polarity.
  if (!lpJob->negative) {
    nx::invert_bytes(lpJob->fmBits, lpJob->fmSize);
    Dbg_Log("Band_EnhanceProc", "mono invert image");
    Sleep(kStepPauseMs);
  }
  if (lpJob->SaveBmp >= 2 && !Band_SavePage(lpJob, "mono invert image")) {
    Dbg_LogError("Band_EnhanceProc", "Band_SavePage Fail!");
    return FALSE;
  }

  // Turned to the feed direction.
  const bool rotated = Lib_IsNeedRotate(lpJob->feeding, lpJob->CurrentOri, lpJob->NUP) != 0;
  if (rotated) {
    if (!Band_RotatePage(lpJob, 1)) {
      Dbg_LogError("Band_EnhanceProc", "rotate page fail!");
      return FALSE;
    }
    Sleep(kStepPauseMs);
  }

  // Mirror.
  if (mirror) {
    nx::mirror_1bit_rows(lpJob->fmBits, lpJob->fmWidth, lpJob->fmHeight, lpJob->fmWidthBytes);
    Dbg_Log("Band_EnhanceProc", "mirror image");
    Sleep(kStepPauseMs);
  }

  // Every page turned by 180 degrees.
  if (lpJob->Rotate180) {
    nx::turn_1bit_180(lpJob->fmBits, lpJob->fmWidth, lpJob->fmHeight, lpJob->fmWidthBytes);
    Dbg_Log("Band_EnhanceProc", "rotate 180");
    Sleep(kStepPauseMs);
  }

  // Dump, black dots and cover rate.
  if (lpJob->SaveBmp && !Band_SavePage(lpJob, "enhance image")) {
    Dbg_LogError("Band_EnhanceProc", "Band_SavePage Fail!");
    return FALSE;
  }
  lpJob->BlackDots = Prnt_CountBlackDots(lpJob->fmBits, lpJob->fmSize);
  const double area = static_cast<double>(lpJob->XPhys) * static_cast<double>(lpJob->YPhys);
  if (area > 0)
    Dbg_Log("Band_EnhanceProc", "cover rate = %f", static_cast<double>(lpJob->BlackDots) / area * 100.0);

  // Twin colour: the page goes into its plane of the pair buffer.
  if (lpJob->TwinColorEnable) copy_to_twin_buffer(*lpJob);

  // Back sides of automatic duplex.
  if (needs_back_side_turn(*lpJob, rotated))
    nx::turn_1bit_180(lpJob->fmBits, lpJob->fmWidth, lpJob->fmHeight, lpJob->fmWidthBytes);
  return TRUE;
}
