// The page hand-off: the finished page buffer becomes one or two page job records that go to the
// page processing and the output, on a worker or on the printing thread.
#include <algorithm>
#include <cstring>

#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/lib-paper.h"
#include "nx/nup.h"
#include "nx/page-observer.h"
#include "nx/page.h"
#include "nx/paper-geometry.h"
#include "nx/prnt-output.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/thread.h"

namespace {

using namespace nx::drv_feature;

// Returns the paper list entry whose index Lib_LocatePaperFormatIdx finds for the code, by
// reference into the device's own list.
const PAPERFORMAT& entry_of(const PDEV* lpDevice, int code) {
  return lpDevice
      ->PaperFormat[static_cast<std::size_t>(Lib_LocatePaperFormatIdx(lpDevice->PaperFormat, code))];
}

// Whether this page carries the watermark, by the page selection of the settings.
DWORD watermark_mode(const PDEV* lpDevice) {
  // The image watermark wins over the text one when both flags are set.
  const DWORD kind = (lpDevice->flags & PDEV_WM_IMAGE)  ? PAGEJOB_WM_IMAGE
                     : (lpDevice->flags & PDEV_WM_TEXT) ? PAGEJOB_WM_TEXT
                                                        : PAGEJOB_WM_NONE;
  const DWORD n = lpDevice->epPageCount;
  // WMBGApply 1 selects every page, 0 every page after the first, and 2 only the first page, or
  // the second when twin colour is on. For example, with WMBGApply 0 and epPageCount 1, the page
  // gets PAGEJOB_WM_NONE.
  const bool selected = lpDevice->WMBGApply == 1 || (lpDevice->WMBGApply == 0 && n > 1) ||
                        (lpDevice->WMBGApply == 2 && (n == 1 || (n == 2 && lpDevice->TwinColorEnable)));
  DWORD mode = selected ? kind : PAGEJOB_WM_NONE;
  // A fax cover page in mode 2 always carries the image watermark, whatever the page selection
  // says.
  if ((lpDevice->DriverFeature & kFAX) && lpDevice->enableCoverPage == 2) mode = PAGEJOB_WM_IMAGE;
  return mode;
}

// Turns each half of a merged twin page by 180 degrees (reversed bytes, reversed bits).
void turn_half_180(BYTE* half, SIZE_T bytes) {
  // Reversing the byte order and then the bits inside each byte reverses the whole bit stream,
  // which turns a packed 1-bit image by 180 degrees.
  std::reverse(half, half + bytes);
  for (SIZE_T i = 0; i < bytes; ++i) {
    BYTE b = half[i];
    // Swaps nibbles, then bit pairs, then single bits. For example, 0x01 becomes 0x10, then 0x40,
    // then 0x80.
    b = static_cast<BYTE>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<BYTE>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<BYTE>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    half[i] = b;
  }
}

// Hands a record to the processing on the printing thread through the page's slot, so that a page
// whose record is not written yet stays in the ring exactly as with worker threads.
void process_in_slot(PDEV* lpDevice, PageJob* lpJob) {
  // A ThreadJBIGMax of 0 counts as one slot. With a max of 4 and m_CurPage 6, the record goes to
  // slot 2.
  const DWORD max = lpDevice->ThreadJBIGMax == 0 ? 1 : lpDevice->ThreadJBIGMax;
  const DWORD slot = lpDevice->m_JobData.m_CurPage % max;
  PageJob& job = lpDevice->m_JobData.Slot[slot].Job;
  MemFree(job.fmBits);  // a slot is handed out only when free; this never frees a live page
  job = *lpJob;
  // The slot now owns the bitmap; clearing the caller's pointer keeps the caller's later
  // free_page_bitmap from freeing it.
  lpJob->fmBits = nullptr;
  // The page counter moves on before the steps run, so the next record gets the next slot.
  lpDevice->m_JobData.m_CurPage += 1;
  nx::run_page_steps_inline(lpDevice, &job);
}

}  // namespace

namespace nx {

// Clears the pointer and size with the free, so a later call on the same record frees nothing
// more.
void free_page_bitmap(PageJob* lpJob) {
  MemFree(lpJob->fmBits);
  lpJob->fmBits = nullptr;
  lpJob->fmSize = 0;
}

void run_page_steps_inline(PDEV* lpDevice, PageJob* lpJob) {
  // The same steps, in the same order, as an image thread and the output thread run them.
  page_image_steps(lpJob);
  page_output_steps(lpDevice, lpJob);
  // The page is flushed only after both the image steps and the output steps are done.
  Prnt_FlushPage(lpDevice, lpJob);
}

}  // namespace nx

// Fills the page job record from the device state. Arrays are copied, while pointer fields such as
// Halftone_tbl, PaperFormat, pWMImage, pNUPSheet and pTwinBuf still point into memory the device
// holds.
void Page_GetPageSetting(PDEV* lpDevice, PageJob* lpJob) {
  const DEVMODEW& dm = lpDevice->dm.dm;
  PageJob& j = *lpJob;
  j.hPrinter = lpDevice->hPrinter;
  j.JobId = lpDevice->JobId;

  // Paper and page settings.
  j.dmPaperSize = lpDevice->WorkPaperSize;
  // Paper code 0 and DMPAPER_USER take their size from the device's own width and length instead
  // of the devmode.
  const bool custom = j.dmPaperSize == 0 || j.dmPaperSize == DMPAPER_USER;
  j.PaperWidth = custom ? lpDevice->m_PaperWidth : dm.dmPaperWidth;
  j.PaperLength = custom ? lpDevice->m_PaperLength : dm.dmPaperLength;
  const PAPERFORMAT& e = entry_of(lpDevice, lpDevice->WorkPaperSize);
  // A custom paper keeps the feed direction its own width and length gave it at enable time; the
  // list entry of code 0/256 describes no particular size.
  if (!(custom && !(lpDevice->DriverFeature & kHeronLongPaper)) && e.feed_type != 0)
    lpDevice->feeding = e.feed_type;
  // lpDevice->feeding is written back above, so Page_SendOnePage's rotation check after this call
  // sees the same feed direction as the record.
  j.feeding = lpDevice->feeding;
  j.negative = lpDevice->negative;
  j.DriverFeature = lpDevice->DriverFeature;
  j.DriverClass = lpDevice->DriverClass;
  j.TonerSaving = lpDevice->TonerSaving;
  j.PrintQuality = dm.dmPrintQuality;
  j.YResolution = dm.dmYResolution;
  // A disabled duplex becomes DUPLEX_UNSPECIFIED, which Page_FlushTwinPage tests before it turns
  // the twin halves.
  j.DuplexMode = lpDevice->DuplexEnable ? lpDevice->DuplexMode : DUPLEX_UNSPECIFIED;
  j.TwinColorEnable = lpDevice->TwinColorEnable;
  j.TwinColorDiff = lpDevice->TwinColorDiff;
  j.MonoType = lpDevice->MonoType;
  j.WMRed = lpDevice->WMRed;

  // Halftone and paper list.
  j.Halftone_tbl = lpDevice->Halftone_tbl;
  j.ClusterWidth = lpDevice->ClusterWidth;
  j.ClusterHeight = lpDevice->ClusterHeight;
  j.Print1200As600 = lpDevice->Print1200As600;
  j.PaperFormat = lpDevice->PaperFormat;

  // Spooling.
  j.fMySpool = lpDevice->fMySpool;
  std::memcpy(j.SpoolFile, lpDevice->SpoolFile, sizeof j.SpoolFile);
  std::memcpy(j.SpoolBookletFile, lpDevice->SpoolBookletFile, sizeof j.SpoolBookletFile);
  j.JobBuildEnable = lpDevice->JobBuildEnable;
  std::memcpy(j.DispatchFile, lpDevice->DispatchFile, sizeof j.DispatchFile);
  j.CollateType = lpDevice->CollateType;
  std::memcpy(j.wmAppName, lpDevice->wmAppName, sizeof j.wmAppName);
  std::memcpy(j.SavePath, lpDevice->SavePath, sizeof j.SavePath);

  // N-up and twin colour.
  j.NUP = lpDevice->NUP;
  // A negative NUPIndex leaves the record with no N-up sheet.
  j.pNUPSheet =
      lpDevice->NUPIndex >= 0 ? &lpDevice->NUPRing[static_cast<std::size_t>(lpDevice->NUPIndex)] : nullptr;
  j.NUPBorder = lpDevice->NUPBorder;
  j.NUPLayoutStyle = lpDevice->NUPLayoutStyle;
  j.NUPWidth = lpDevice->NUPWidth;
  j.NUPHeight = lpDevice->NUPHeight;
  // Page_SendOnePage sets this pointer again once the twin buffer for the page is ready.
  j.pTwinBuf =
      lpDevice->TwinColorEnable ? &lpDevice->TwinRing[lpDevice->TwinBufIdx % NUP_RING_ENTRIES] : nullptr;

  // Watermark and dumps.
  j.SaveBmp = lpDevice->SaveBmp;
  j.pWMImage = lpDevice->pWMImage;
  j.WMImageSize = lpDevice->WMImageSize;
  j.WMLayout = lpDevice->WM.wPosition;
  j.WMMode = watermark_mode(lpDevice);
  j.WMOption = lpDevice->WMBGApply;

  // Printer codes.
  j.BookletMode = lpDevice->BookletMode;
  j.CurrentOri = lpDevice->orientation;
  j.dmOrientation = dm.dmOrientation;
  j.resolutionID = lpDevice->resolutionID;
  j.PrinterTray = lpDevice->PrinterTray;
  // An automatic tray resolves to 1 only when both Quill features are set, and to 0 otherwise.
  if (j.PrinterTray == TRAY_AUTO)
    j.PrinterTray = ((lpDevice->DriverFeature & kQuillChip) && (lpDevice->DriverFeature & kQuillA3)) ? 1 : 0;
  j.PrinterMedia = lpDevice->PrinterMedia;
  j.PrinterPaper = static_cast<SHORT>(Lres_LocatePaperType(lpDevice->PaperFormat, lpDevice->WorkPaperSize));
  j.compressMode = lpDevice->compressMode;
  j.JBig_order = lpDevice->JBig_order;
  j.JBig_options = lpDevice->JBig_options;
  j.HalftoneType = lpDevice->HalftoneType;
  j.PrinterFeature = lpDevice->PrinterFeature;

  // Geometry and processing.
  j.epPageIndex = lpDevice->epPageCount;
  j.imgScale = lpDevice->imgScale;
  j.XPhys = lpDevice->curPaper.XPhys;
  j.YPhys = lpDevice->curPaper.YPhys;
  j.outXPhys = lpDevice->curPaper.outXPhys;
  j.outYPhys = lpDevice->curPaper.outYPhys;
  // A fixed paper size recomputes the physical size from the paper list. The paper id is m_PaperID
  // when it is positive, else the devmode paper, and there is no margin for fax or long paper.
  if (lpDevice->FixedPaperSize) {
    LONG x = 0, y = 0;
    const LONG margin =
        (lpDevice->DriverFeature & (kFAX | kHeronLongPaper)) ? 0 : static_cast<LONG>(lpDevice->PageMargin);
    Lres_CalPaperSize(lpDevice->PaperFormat, lpDevice->m_PaperID > 0 ? lpDevice->m_PaperID : dm.dmPaperSize,
                      lpDevice->m_PaperWidth, lpDevice->m_PaperLength,
                      static_cast<int>(lpDevice->resolutionID), lpDevice->DriverFeature, margin, &x, &y);
    if (lpDevice->orientation == DMORIENT_LANDSCAPE) {
      // Landscape swaps the computed width and length, so x becomes the length.
      std::swap(x, y);
      Dbg_Log("Page_GetPageSetting", "SWAP w/h");
    }
    j.XPhys = x;
    j.YPhys = y;
  }
  j.epType = lpDevice->epType;
  j.density = lpDevice->density;
  j.ScaleOption = lpDevice->ScaleOption;
  j.FitToPage = lpDevice->FitToPage;
  j.PageMargin = lpDevice->PageMargin;
  j.DrvBlank = lpDevice->DrvBlank;
  j.TextAsBlack = lpDevice->TextAsBlack;
  j.CenterImage = lpDevice->dm.pdm.CenterImage ? 1 : 0;
  j.Rotate180 = lpDevice->dm.pdm.Rotate180 ? 1 : 0;
  j.ImageProcType = lpDevice->ImageProcType;
  j.IsPrinterTestApp = lpDevice->IsPrinterTestApp;
  j.FirstPageOri = lpDevice->FirstPageOri;
  j.CoverMode = lpDevice->enableCoverPage;
  j.Faxdpi = lpDevice->Faxdpi;
  j.epNband = lpDevice->epNband;
  j.TotalBand = lpDevice->TotalBand;
}

// Frees any bitmap the record still holds, then allocates one page. A 1-bit surface uses the
// output size packed eight pixels a byte: a width of 4961 gives (4961+7)/8 = 621 bytes a line, so
// 7016 lines need 4,356,936 bytes.
BOOL Page_GetMemPage(PDEV* lpDevice, PageJob* lpJob, int index) {
  DbgScope scope("Page_GetMemPage");
  nx::free_page_bitmap(lpJob);
  const PAPERFORMAT& p = lpDevice->curPaper;
  const bool one_bit = is_1bit_surface(lpDevice->epType);
  const LONG width = one_bit ? p.outXPhys : p.XPhys;
  const LONG height = one_bit ? p.outYPhys : p.YPhys;
  const LONG line_bytes = one_bit ? (width + 7) / 8 : width;
  if (width <= 0 || height <= 0) return FALSE;
  const SIZE_T bytes = static_cast<SIZE_T>(line_bytes) * static_cast<SIZE_T>(height);
  BYTE* bits = nullptr;
  // Retries every 20 ms until the allocation succeeds, or until the job is cancelled or
  // ExitAllThread is set. The flag is then set, so a later wait in this loop gives up at once.
  while ((bits = static_cast<BYTE*>(MemAlloc(bytes))) == nullptr) {
    Dbg_Log("Page_GetMemPage", "alloc memory Fail! retry...");
    Sleep(20);
    if (lpDevice->m_JobData.ExitAllThread || Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
      lpDevice->m_JobData.ExitAllThread = 1;
      return FALSE;
    }
  }
  const BYTE* page =
      (index == 1 && lpDevice->TwinColorEnable) ? lpDevice->feedingBufTwin : lpDevice->feedingBuf;
  // Copies at most feedingBufSz bytes, and nothing when the source buffer is null. Any bytes past
  // the copied part are not written here.
  if (page != nullptr) std::memcpy(bits, page, std::min(bytes, lpDevice->feedingBufSz));
  // This must come before the negative override below, because it sets negative from the device.
  Page_GetPageSetting(lpDevice, lpJob);
  lpJob->fmBits = bits;
  lpJob->fmWidth = width;
  lpJob->fmHeight = height;
  lpJob->fmWidthBytes = line_bytes;
  lpJob->fmSize = bytes;
  if (index == 1) lpJob->negative = 0;
  // Page_FlushTwinPage holds back index 0 and merges on index 1.
  lpJob->TwinIndex = static_cast<DWORD>(index);
  // Developer dumps of the raw page ("save image, get raw page") are written by the page image
  // processing module's dump step.
  return TRUE;
}

// The observer is told about the record before it is handed on. A failure on the threaded path is
// only logged, so this returns TRUE in every case.
BOOL Page_PrintOneBand(PDEV* lpDevice, PageJob* lpJob) {
  DbgScope scope("Page_PrintOneBand");
  nx::notify_page_handoff(lpJob);
  if (lpDevice->EnableThreadJBIG) {
    if (!THREAD_PrintOneBand(lpDevice, lpJob)) Dbg_LogError("Page_PrintOneBand", "THREAD_PrintOneBand fail!");
    return TRUE;
  }
  process_in_slot(lpDevice, lpJob);
  return TRUE;
}

// Builds and hands on ImageNumOfPage records for one finished page, one for each image of a
// twin-colour page. Each record's bitmap is freed after its hand-off, whether or not it succeeded.
BOOL Page_SendOnePage(PDEV* lpDevice) {
  DbgScope scope("Page_SendOnePage");
  for (int i = 0; i < lpDevice->ImageNumOfPage; ++i) {
    PageJob job;
    if (i > 0) lpDevice->epPageCount += 1;
    if (!Page_GetMemPage(lpDevice, &job, i)) {
      Dbg_LogError("Page_SendOnePage", "Can't get current page data!");
      return FALSE;
    }
    if (lpDevice->TwinColorEnable) {
      const bool rotate = Lib_IsNeedRotate(lpDevice->feeding, lpDevice->orientation, lpDevice->NUP) != 0;
      TwinBuf& t = lpDevice->TwinRing[lpDevice->TwinBufIdx % NUP_RING_ENTRIES];
      job.pTwinBuf = &t;
      if (i == 0) {
        const LONG xp = lpDevice->curPaper.XPhys, yp = lpDevice->curPaper.YPhys;
        // Rotation swaps the buffer's lines and line width. For XPhys 4961 and YPhys 7016, the
        // buffer is 7016 lines of 621 bytes unrotated, or 4961 lines of 877 bytes rotated. Twice
        // that is allocated, to hold both colours.
        const LONG lines = rotate ? xp : yp;
        const LONG lb = ((rotate ? yp : xp) + 7) / 8;
        MemFree(t.hBuf);
        // Resets the ring entry after freeing its old buffer, so stale sizes or flags never carry
        // over to the new pair.
        t = TwinBuf{};
        t.hBuf = static_cast<BYTE*>(MemAlloc(2 * static_cast<SIZE_T>(lines) * static_cast<SIZE_T>(lb)));
        if (t.hBuf == nullptr) {
          Dbg_LogError("Page_SendOnePage", "allocate TwinBuf page memory fail!");
          nx::free_page_bitmap(&job);
          return FALSE;
        }
        t.InUse = 1;
        t.LineBytes = static_cast<DWORD>(lb);
        t.Height = static_cast<DWORD>(lines);
      } else {
        // The second record still points at this pair's entry; only later pairs move on to the
        // next one.
        lpDevice->TwinBufIdx = (lpDevice->TwinBufIdx + 1) % NUP_RING_ENTRIES;
      }
    }
    if (!Page_PrintOneBand(lpDevice, &job)) {
      Dbg_LogError("Page_SendOnePage", "Page_PrintOneBand fail!");
      nx::free_page_bitmap(&job);
      return FALSE;
    }
    nx::free_page_bitmap(&job);
  }
  return TRUE;
}

// The first record of a twin pair sets ContinueProc to 0, so it goes no further. The second record
// swaps its bitmap for the merged buffer holding both colours: width LineBytes*8 and twice the
// height. Emptying the ring entry hands the buffer to the record.
BOOL Page_FlushTwinPage(PDEV* lpDevice, PageJob* lpJob) {
  if (!lpJob->TwinColorEnable || lpJob->pTwinBuf == nullptr) return TRUE;
  if (lpJob->TwinIndex == 0) {
    Dbg_Log("Page_FlushTwinPage", "not yet %d!", static_cast<int>(lpJob->epPageIndex));
    lpJob->ContinueProc = 0;
    return TRUE;
  }
  // The second page of the pair carries the merged buffer: the main page above the second colour.
  TwinBuf& t = *lpJob->pTwinBuf;
  if (t.hBuf == nullptr) return FALSE;
  nx::free_page_bitmap(lpJob);
  lpJob->fmBits = t.hBuf;
  lpJob->fmWidthBytes = static_cast<LONG>(t.LineBytes);
  lpJob->fmWidth = static_cast<LONG>(t.LineBytes * 8);
  lpJob->fmHeight = static_cast<LONG>(2 * t.Height);
  lpJob->fmSize = static_cast<SIZE_T>(t.LineBytes) * 2 * t.Height;
  t = TwinBuf{};
  const bool rotated = Lib_IsNeedRotate(lpJob->feeding, lpJob->CurrentOri, lpJob->NUP) != 0;
  // Both halves are turned on even sheets when a Quill printer without kIMPR prints calendar
  // duplex rotated, or booklet duplex unrotated. With NUP 1, page indices 0-1 and 4-5 are turned
  // and 2-3 are not; with NUP 2, indices 0-3 are turned.
  if ((lpJob->DriverFeature & kQuillChip) && lpJob->DuplexMode != DUPLEX_UNSPECIFIED &&
      !(lpJob->PrinterFeature & nx::printer_feature::kIMPR) && lpJob->NUP != 0 &&
      (lpJob->epPageIndex / lpJob->NUP / 2) % 2 == 0 &&
      ((lpJob->DuplexMode == static_cast<WORD>(DMDUP_DUPLEX_CALENDER) && rotated) ||
       (lpJob->DuplexMode == static_cast<WORD>(DMDUP_DUPLEX_BOOKLET) && !rotated))) {
    const SIZE_T half = lpJob->fmSize / 2;
    // Each half is turned on its own, so the main colour stays in the top half.
    turn_half_180(lpJob->fmBits, half);
    turn_half_180(lpJob->fmBits + half, half);
  }
  (void)lpDevice;
  return TRUE;
}
