// DrvResetPDEV: the application changed the settings between pages; the new context continues the
// job of the old one.
#include <cstring>

#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/misc-path.h"
#include "nx/page.h"
#include "nx/thread.h"
#include "nx/wm-file.h"

namespace {

using namespace nx::drv_feature;

template <typename T>
void take(T& to, T& from) {
  to = from;
  from = T{};
}

// Buffers change owner: the new context takes the pointer and the old one forgets it, so that
// disabling the old context cannot free what the new one uses.
void move_buffers(PDEV* n, PDEV* o) {
  take(n->outCmdBuf, o->outCmdBuf);
  take(n->pWMImage, o->pWMImage);
  take(n->WMImageSize, o->WMImageSize);
  take(n->GraphSurf, o->GraphSurf);
  take(n->GraphSurf_Twin, o->GraphSurf_Twin);
  for (std::size_t i = 0; i < n->TwinRing.size(); ++i) take(n->TwinRing[i], o->TwinRing[i]);
}

void inherit_job_state(PDEV* n, PDEV* o) {
  n->flags = o->flags;
  n->FirstPageOri = o->FirstPageOri;
  n->Last_dmPaperSize = o->Last_dmPaperSize;
  n->Last_orientation = o->Last_orientation;
  n->Last_curPaper = o->Last_curPaper;
  n->Last_feeding = o->Last_feeding;
  n->CurrentID = o->CurrentID;
  std::memcpy(n->SavePath, o->SavePath, sizeof n->SavePath);
  n->JobSize = o->JobSize;
  n->JobChecksum = o->JobChecksum;
  std::memcpy(n->SpoolFile, o->SpoolFile, sizeof n->SpoolFile);
  n->FixedPaperSize = o->FixedPaperSize;
  if (n->DriverFeature & kFakePrinter) std::memcpy(n->DispatchFile, o->DispatchFile, sizeof n->DispatchFile);
  std::memcpy(n->wmAppName, o->wmAppName, sizeof n->wmAppName);
  n->epPageCount = o->epPageCount;
  n->PageStartCount = o->PageStartCount;
  n->compressMode = o->compressMode;
  std::memcpy(n->JobNameTick, o->JobNameTick, sizeof n->JobNameTick);
  n->cCopiesIndex = o->cCopiesIndex;
  n->hEscapeDC = o->hEscapeDC;
  n->JobId = o->JobId;
  n->cCopies = o->cCopies;
  n->CopiesAsked = o->CopiesAsked;
  n->SecLevel = o->SecLevel;
  n->JobStartTick = o->JobStartTick;
  n->BookletSheets = o->BookletSheets;
  n->BookletBinding = o->BookletBinding;
  n->BookletMode = o->BookletMode;
  std::memcpy(n->SpoolBookletFile, o->SpoolBookletFile, sizeof n->SpoolBookletFile);
  n->NetPortKind = o->NetPortKind;
  std::memcpy(n->PrinterMAC, o->PrinterMAC, sizeof n->PrinterMAC);
  std::memcpy(n->pwPrinterIP, o->pwPrinterIP, sizeof n->pwPrinterIP);
  n->TextAsBlack = o->TextAsBlack;
  n->TwinColorEnable = o->TwinColorEnable;
  n->TwinColorDiff = o->TwinColorDiff;
  n->ImageNumOfPage = o->ImageNumOfPage;
  n->TwinBufIdx = o->TwinBufIdx;
  n->Print1200As600 = o->Print1200As600;
  n->m_SurfaceSelect = o->m_SurfaceSelect;
  std::memcpy(n->ActName, o->ActName, sizeof n->ActName);
  std::memcpy(n->ActPWD, o->ActPWD, sizeof n->ActPWD);
  n->EnableThreadJBIG = o->EnableThreadJBIG;
  n->ThreadJBIGMax = o->ThreadJBIGMax;
  n->enableCoverPage = o->enableCoverPage;
  n->m_JobData.m_CurPage = o->m_JobData.m_CurPage;
  n->m_JobData.PageCount = o->m_JobData.PageCount;
  n->m_JobData.WrittenPages = o->m_JobData.WrittenPages;
  n->m_JobData.LastDuplexOut = o->m_JobData.LastDuplexOut;
  n->m_JobData.DumpNumber = o->m_JobData.DumpNumber;
  n->m_JobData.SlotCount = o->m_JobData.SlotCount;
  n->m_JobData.ExitAllThread = 0;
  n->m_JobData.WriteFailed = 0;
  for (PageSlot& s : n->m_JobData.Slot) {
    s.hImgProcThread = nullptr;
    s.Job = PageJob{};
  }
  move_buffers(n, o);
}

void inherit_page_settings(PDEV* n, PDEV* o) {
  n->ImageProcType = o->ImageProcType;
  n->m_PaperID = o->m_PaperID;
  n->m_PaperWidth = o->m_PaperWidth;
  n->m_PaperLength = o->m_PaperLength;
  n->FitToPage = o->FitToPage;
  n->IsPrinterTestApp = o->IsPrinterTestApp;
  n->ScaleToPage = o->ScaleToPage;
  n->ScaleOption = o->ScaleOption;
  n->BookletMode = o->BookletMode;
  n->DuplexMode = o->DuplexMode;
  n->DuplexEnable = o->DuplexEnable;
  n->WorkPaperSize = o->WorkPaperSize;
  n->WorkPaperSize = Page_PaperSizeCheck(n);
}

void carry_pay_print(PDEV* n, PDEV* o) {
  std::memcpy(n->AtmAuthCode, o->AtmAuthCode, sizeof n->AtmAuthCode);
  std::memcpy(n->AtmOrderNo, o->AtmOrderNo, sizeof n->AtmOrderNo);
  std::memcpy(n->AtmAppIP, o->AtmAppIP, sizeof n->AtmAppIP);
  std::memcpy(n->AtmAppPort, o->AtmAppPort, sizeof n->AtmAppPort);
  std::memcpy(n->AtmNotifyUrl, o->AtmNotifyUrl, sizeof n->AtmNotifyUrl);
  std::memcpy(n->AtmCheckUrl, o->AtmCheckUrl, sizeof n->AtmCheckUrl);
  std::memcpy(n->AtmPrintType, o->AtmPrintType, sizeof n->AtmPrintType);
  std::memcpy(n->AtmDumpName, o->AtmDumpName, sizeof n->AtmDumpName);
  n->AtmDuplex = o->AtmDuplex;
  n->AtmDuplexMode = o->AtmDuplexMode;
  n->ATM_COPIES = o->ATM_COPIES;
  n->TolloWorkType = o->TolloWorkType;
  if (n->AtmOrderNo[0] != 0) {
    if (n->ATM_COPIES != 0) {
      n->cCopies = n->ATM_COPIES;
      n->epPageCollate = 1;
    }
    n->DuplexEnable = n->AtmDuplex;
    n->DuplexMode = n->AtmDuplexMode;
  }
}

}  // namespace

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  DbgScope scope("DrvResetPDEV");
  auto* o = reinterpret_cast<PDEV*>(dhpdevOld);
  auto* n = reinterpret_cast<PDEV*>(dhpdevNew);
  if (!Enable_bValidatePDEV(o) || !Enable_bValidatePDEV(n) || o == n) return FALSE;
  if (!(o->flags & PDEV_JOB_STARTED)) return FALSE;
  Dbg_Log("DrvResetPDEV", "reset PDEV info");
  const bool pages_received = o->epPageCount > 0;

  // The old workers write what they have and stop.
  Page_TerminateThread(o);
  o->m_JobData.ExitAllThread = 1;
  Page_TerminateThread(o);

  // A half-filled N-up sheet continues in the new context. The ring moves only once the old
  // workers have stopped: the pages still in flight compose into the old context's sheet entries,
  // and an entry emptied under them (the ring used to move first) dropped every such page, so that
  // a settings change between two pages of a sheet lost the pages before it.
  if (pages_received && o->NUP != 1) {
    n->NUP = o->NUP;
    n->NUPLayoutStyle = o->NUPLayoutStyle;
    n->NUPBorder = o->NUPBorder;
    n->NUPWidth = o->NUPWidth;
    n->NUPHeight = o->NUPHeight;
    n->NUPIndex = o->NUPIndex;
    for (std::size_t i = 0; i < n->NUPRing.size(); ++i) take(n->NUPRing[i], o->NUPRing[i]);
  }

  // Job state and, once pages were received, the page settings of the job.
  const SHORT new_paper = n->dm.dm.dmPaperSize;
  const SHORT new_orientation = n->orientation;
  const SHORT new_feeding = n->feeding;
  inherit_job_state(n, o);
  if (pages_received) inherit_page_settings(n, o);
  const bool keep_feeding = pages_received && n->FixedPaperSize && n->m_PaperID != 0;

  // The old resolution stays for the whole job; scale, page format, feed and bands follow.
  n->dm.dm.dmPrintQuality = o->dm.dm.dmPrintQuality;
  n->dm.dm.dmYResolution = o->dm.dm.dmYResolution;
  Page_CalScaleRatio(n);
  nx::compute_cur_paper(n, new_paper);
  const int idx = Lib_LocatePaperFormatIdx(n->PaperFormat, n->WorkPaperSize);
  n->feeding = keep_feeding ? o->feeding : n->PaperFormat[static_cast<std::size_t>(idx)].feed_type;
  if (n->feeding == 0) n->feeding = new_feeding;
  Enable_CalBandSzInfo(n);

  // The watermark follows the new paper or orientation.
  std::memcpy(n->wmFileName, o->wmFileName, sizeof n->wmFileName);
  const bool watermark = (n->flags & (PDEV_WM_IMAGE | PDEV_WM_TEXT)) != 0;
  const bool changed = new_paper != o->Last_dmPaperSize || new_orientation != o->Last_orientation;
  if (watermark && !n->FlushJobBuildData && changed && pages_received) {
    const bool out_size = n->NUP > 1 || n->FitToPage;
    WCHAR file[MAX_PATH] = {};
    if (MISC_GetPathName(file, MAX_PATH, MISC_PATH_BMP)) {
      std::memcpy(n->wmFileName, file, sizeof file);
      WM_CreateWMFile(n->wmFileName, out_size ? n->curPaper.outXPhys : n->curPaper.XPhys,
                      out_size ? n->curPaper.outYPhys : n->curPaper.YPhys, n, (n->flags & PDEV_WM_TEXT) != 0);
    }
  }
  // The old context no longer names the file: the new one deletes it at the end of the job.
  o->wmFileName[0] = 0;

  // Pay-print values.
  if (n->DriverFeature & kTolloATM) carry_pay_print(n, o);

  // Output order.
  if (nx::quick_first_copy(n))
    n->flags |= PDEV_QUICK2PAGE_ONECOPY;
  else
    n->flags &= ~PDEV_QUICK2PAGE_ONECOPY;
  n->fMySpool = Enable_SaveToFileCheck(n);
  return TRUE;
}
