// Start of a page, the whole-page send, and the fax cover page that precedes the first page.
#include <algorithm>
#include <cstring>
#include <utility>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/imaging-context.h"
#include "nx/le-bytes.h"
#include "nx/misc-printerdata.h"
#include "nx/nup.h"
#include "nx/page.h"
#include "nx/prnt-output.h"
#include "nx/spool.h"
#include "nx/sync.h"
#include "nx/thread.h"

namespace {

using namespace nx::drv_feature;

// Little-endian reads of the BMP headers (a stored format: read byte by byte, size-checked).
using nx::le16;
using nx::le32;

constexpr SIZE_T kBmpFileHeader = 14;
constexpr SIZE_T kBmpInfoHeader = 40;

// The 1-bit cover bitmap turned by 90 degrees counter-clockwise: the pixel (x, y) of a w x h
// source lands on (y, w - 1 - x) of the h x w result, whose lines have `dstLineBytes` bytes.
// Black pixels (0) are carried over onto a white result, so the padding of its lines is white.
BYTE* rotate90_ccw(const BYTE* src, LONG w, LONG h, LONG srcLineBytes, LONG dstLineBytes) {
  const SIZE_T bytes = static_cast<SIZE_T>(dstLineBytes) * static_cast<SIZE_T>(w);
  auto* dst = static_cast<BYTE*>(MemAlloc(bytes));
  if (dst == nullptr) return nullptr;
  std::memset(dst, 0xFF, bytes);
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = src + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(srcLineBytes);
    for (LONG x = 0; x < w; ++x) {
      if (row[x / 8] & (0x80 >> (x % 8))) continue;
      const LONG dx = y;
      const LONG dy = w - 1 - x;
      dst[static_cast<SIZE_T>(dy) * static_cast<SIZE_T>(dstLineBytes) + static_cast<SIZE_T>(dx / 8)] &=
          static_cast<BYTE>(~(0x80 >> (dx % 8)));
    }
  }
  return dst;
}

// Line bytes of a cover page line of `width` pixels: whole bytes, rounded up to 4.
constexpr LONG cover_line_bytes(LONG width) {
  return ((width + 7) / 8 + 3) / 4 * 4;
}

}  // namespace

BOOL Page_PostPageStart(PDEV* lpDevice) {
  DbgScope scope("Page_PostPageStart");
  lpDevice->PageStartCount += 1;
  if (lpDevice->NUP > 1) NUP_Init(lpDevice);
  if (!lpDevice->fMySpool) return Prnt_StartPage(lpDevice);
  return TRUE;
}

BOOL Page_SendFaxCoverPage(PDEV* lpDevice) {
  DbgScope scope("Page_SendFaxCoverPage");
  const BYTE* bmp = lpDevice->pWMImage;
  const SIZE_T size = lpDevice->WMImageSize;
  if (bmp == nullptr || size < kBmpFileHeader + kBmpInfoHeader) {
    Dbg_LogError("Page_SendFaxCoverPage", "lpbuf Null!!");
    return FALSE;
  }
  const DWORD bits_offset = le32(bmp + 10);
  const LONG bmp_w = static_cast<LONG>(le32(bmp + kBmpFileHeader + 4));
  const LONG bmp_h = static_cast<LONG>(le32(bmp + kBmpFileHeader + 8));
  const WORD bpp = le16(bmp + kBmpFileHeader + 14);
  const LONG line_bytes = ((bmp_w + 7) / 8 + 3) / 4 * 4;
  const LONG abs_h = bmp_h < 0 ? -bmp_h : bmp_h;
  if (bpp != 1 || bmp_w <= 0 || abs_h <= 0 || bits_offset > size ||
      static_cast<unsigned long long>(line_bytes) * static_cast<unsigned long long>(abs_h) >
          size - bits_offset) {
    Dbg_LogError("Page_SendFaxCoverPage", "cover page bitmap is not a whole 1-bit image (%d x %d, %d bits)",
                 static_cast<int>(bmp_w), static_cast<int>(bmp_h), static_cast<int>(bpp));
    return FALSE;
  }
  const bool landscape = lpDevice->orientation == DMORIENT_LANDSCAPE;
  const DWORD n = lpDevice->NUP;
  const bool exchange = (landscape && (n == 1 || n == 4 || n == 9 || n == 16)) || (!landscape && n == 2);

  PageJob job;
  Page_GetPageSetting(lpDevice, &job);
  job.imgScale = 1000;
  // The watermark image memory holds its rows top line first whatever the file's height sign
  // says: loading turned the status monitor's bottom-up rows over ("UP DOWN SWAP"). Turning them
  // over once more here, as this code once did, printed the cover page upside down.
  auto* upright = static_cast<BYTE*>(MemAlloc(static_cast<SIZE_T>(line_bytes) * static_cast<SIZE_T>(abs_h)));
  if (upright == nullptr) {
    Dbg_LogError("Page_SendFaxCoverPage", "MEMALLOC fail!");
    return FALSE;
  }
  std::memcpy(upright, bmp + bits_offset, static_cast<SIZE_T>(line_bytes) * static_cast<SIZE_T>(abs_h));
  // The page's width and height are exchanged where the page is placed turned (landscape 1, 4, 9
  // or 16 up, portrait 2 up), while the bitmap itself is turned for every landscape page and only
  // for those: that is the cover page's defined geometry. Turning the bitmap whenever the size was
  // exchanged instead (as this code once did) gave portrait 2-up cover pages a turn and left
  // landscape 2- and 6-up ones unturned. Where size and bitmap disagree, the bitmap is carried
  // into the page's frame line by line from the top-left, cut or padded with white, rather than
  // having its bytes read with another line length, which would scramble it and read past its end.
  BYTE* bits = upright;
  LONG bits_w = bmp_w, bits_h = abs_h, bits_lb = line_bytes;
  if (landscape) {
    Dbg_Log("Page_SendFaxCoverPage", "Band_Rotate90");
    bits_lb = cover_line_bytes(abs_h);
    bits = rotate90_ccw(upright, bmp_w, abs_h, line_bytes, bits_lb);
    MemFree(upright);
    if (bits == nullptr) {
      Dbg_LogError("Page_SendFaxCoverPage", "lock rotate hMem fail!");
      return FALSE;
    }
    std::swap(bits_w, bits_h);
  }
  const LONG w = exchange ? abs_h : bmp_w;
  const LONG h = exchange ? bmp_w : abs_h;
  const LONG lb = cover_line_bytes(w);
  if (w != bits_w || h != bits_h) {
    const SIZE_T bytes = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(h);
    auto* framed = static_cast<BYTE*>(MemAlloc(bytes));
    if (framed == nullptr) {
      MemFree(bits);
      Dbg_LogError("Page_SendFaxCoverPage", "MEMALLOC fail!");
      return FALSE;
    }
    std::memset(framed, 0xFF, bytes);
    const SIZE_T copy = static_cast<SIZE_T>(std::min(lb, bits_lb));
    for (LONG y = 0; y < std::min(h, bits_h); ++y)
      std::memcpy(framed + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(lb),
                  bits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(bits_lb), copy);
    MemFree(bits);
    bits = framed;
  }
  job.fmBits = bits;
  job.fmWidth = w;
  job.fmHeight = h;
  job.fmWidthBytes = lb;
  job.fmSize = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(h);
  job.epNband = job.TotalBand;
  const BOOL ok = Page_PrintOneBand(lpDevice, &job);
  nx::free_page_bitmap(&job);
  Page_TerminateThread(lpDevice);
  return ok;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  DbgScope scope("DrvStartPage");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  // Records can no longer be written (a full disk): the job has failed, and the pages after it
  // would be drawn for nothing.
  if (lpDevice->m_JobData.WriteFailed) {
    Dbg_LogError("DrvStartPage", "the job could not be written to the spooler");
    return FALSE;
  }
  Page_CreateProcThread(lpDevice);
  if (lpDevice->epPageCount == 0) {
    lpDevice->m_PaperID = lpDevice->dm.dm.dmPaperSize;
    lpDevice->FirstPageOri = lpDevice->dm.dm.dmOrientation;
  }
  lpDevice->WorkPaperSize = Page_PaperSizeCheck(lpDevice);
  lpDevice->DuplexEnable = Page_DuplexEnableCheck(lpDevice);
  lpDevice->fMySpool = Enable_SaveToFileCheck(lpDevice);
  if (!lpDevice->fMySpool) Prnt_OpenJob(lpDevice);
  // Fax: the cover page goes before the first application page.
  if (lpDevice->DriverFeature & kFAX) {
    lpDevice->fMySpool = 0;
    if (lpDevice->enableCoverPage == 1) {
      Page_PostPageStart(lpDevice);
      lpDevice->epPageCount += 1;
      lpDevice->PageCountBak = lpDevice->epPageCount;
      Page_SendFaxCoverPage(lpDevice);
      Dbg_Log("DrvStartPage", "in pc cover CoverPage:: page(%d)", static_cast<int>(lpDevice->epPageCount));
    }
  }
  lpDevice->FeedLines = 0;
  lpDevice->FeedLinesTwin = 0;
  lpDevice->m_JobData.PageStartTick = GetTickCount();
  // A new sheet.
  if (lpDevice->NUP == 1 || lpDevice->epPageCount % lpDevice->NUP == 0) {
    lpDevice->NUPIndex = static_cast<LONG>((lpDevice->NUPIndex + 1) % static_cast<LONG>(NUP_RING_ENTRIES));
    if (!Page_PostPageStart(lpDevice)) return FALSE;
  }
  // 9 (before 8, so that the first band of a whole-page surface finds its scale contexts).
  nx::delete_imaging_context(lpDevice->GraphSurf);
  nx::delete_imaging_context(lpDevice->GraphSurf_Twin);
  lpDevice->GraphSurf = nx::new_imaging_context();
  lpDevice->GraphSurf_Twin = nx::new_imaging_context();
  if (lpDevice->GraphSurf == nullptr || lpDevice->GraphSurf_Twin == nullptr) {
    Dbg_LogError("DrvStartPage", "can't new iBitmap!");
    return FALSE;
  }
  // A whole-page surface gets its only band now.
  if (lpDevice->NoBanding) {
    POINTL origin{};
    if (!DrvStartBanding(pso, &origin)) return FALSE;
  }
  if (Dbg_IsOn() && MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"CunterEnable", 0) != 0) {
    const DWORD count = MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"PageCounter", 0) + 1;
    if (const DWORD rc = SetPrinterData(lpDevice->hPrinter, u"PageCounter", REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&count), sizeof count);
        rc != ERROR_SUCCESS)
      Dbg_LogError("DrvStartPage", "write PageCounter fail! error = %d", static_cast<int>(rc));
  }
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
  DbgScope scope("DrvSendPage");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  if (pso->iType != STYPE_BITMAP) {
    Dbg_LogError("DrvSendPage", "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  // A banding surface sent its page with its last band.
  if (!lpDevice->NoBanding) return TRUE;
  POINTL origin{};
  return DrvNextBand(pso, &origin);
}
