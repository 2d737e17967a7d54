// Start and end of a document: the job's folder and buffers, the job hooks, the completion of the
// last sheets, the output of spooled copies and the clean-up.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "nx/alloc.h"
#include "nx/booklet.h"
#include "nx/dbglog.h"
#include "nx/debugout.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/fax-cover.h"
#include "nx/feature.h"
#include "nx/gdi-services.h"
#include "nx/imaging-context.h"
#include "nx/job-folder-owner.h"
#include "nx/misc-file.h"
#include "nx/misc-path.h"
#include "nx/misc-shell.h"
#include "nx/nup.h"
#include "nx/page-jobhooks.h"
#include "nx/page.h"
#include "nx/prnt-output.h"
#include "nx/root.h"
#include "nx/sp.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/thread.h"
#include "nx/wm-file.h"

namespace {

using namespace nx::drv_feature;

constexpr WCHAR kJobBuildDocument[] = u"Job Build";

float seconds_since(DWORD tick) {
  return static_cast<float>(GetTickCount() - tick) / 1000.0f;
}

void debugger_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugger_line(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}

// Whether a file can be created in the folder (a test file with prefix "p", deleted at once).
bool folder_is_writable(const WCHAR* folder) {
  const std::filesystem::path dir = nx::map_windows_path(nx::to_utf8(folder));
  std::string templ = (dir / "pXXXXXX").string();
  const int fd = mkstemp(templ.data());
  if (fd < 0) return false;
  close(fd);
  std::remove(templ.c_str());
  return true;
}

bool remove_folder(const WCHAR* folder, std::error_code* ec) {
  const std::filesystem::path dir = nx::map_windows_path(nx::to_utf8(folder));
  nx::release_job_folder(dir);
  std::filesystem::remove_all(dir, *ec);
  return !*ec;
}

// What a failed document start leaves behind is undone at once: the engine calls DrvEndDoc after
// the failure, but for a job that never started that frees nothing, so the job folder and the
// command buffer would otherwise stay until the context is disabled (the folder for good).
void undo_failed_start(PDEV* lpDevice, bool folder_made) {
  Page_WipeJobSecrets(lpDevice);
  MemFree(lpDevice->outCmdBuf);
  lpDevice->outCmdBuf = nullptr;
  if (lpDevice->wmFileName[0] != 0) {
    MISC_Remove(lpDevice->wmFileName);
    lpDevice->wmFileName[0] = 0;
  }
  if (folder_made) {
    std::error_code ec;
    if (!remove_folder(lpDevice->SavePath, &ec))
      Dbg_LogError("DrvStartDoc", "remove spool fail, code = %d", ec.value());
  }
}

// The values one document uses up or leaves behind go back to what the context's settings give.
// An application may print several documents on one device context; before this, the second
// document inherited the first one's output state: the sheets already flushed (LastDuplexOut), the
// hardware duplex's "one copy done" flag and the copies counted off, so a two-sided second
// document came out as an empty job and collated copies as one. Clearing only the page counters
// would have left those behind, so every value a document consumes is covered here; a context that
// took over a running job (DrvResetPDEV) keeps its job's values and does not come here.
void reset_document_values(PDEV* lpDevice) {
  JobData& jd = lpDevice->m_JobData;
  lpDevice->cCopies = std::max<DWORD>(lpDevice->CopiesAsked, 1);
  lpDevice->cCopiesIndex = 0;
  lpDevice->CollateType = lpDevice->dm.pdm.Sorting;
  lpDevice->flags &= ~(PDEV_QUICK2PAGE_DONE_ONE | PDEV_QUICK2PAGE_ONECOPY | PDEV_HEADER_WRITTEN);
  if (nx::quick_first_copy(lpDevice)) lpDevice->flags |= PDEV_QUICK2PAGE_ONECOPY;
  jd.LastDuplexOut = 0;
  jd.DumpNumber = 0;
  lpDevice->JobSize = 0;
  lpDevice->JobChecksum = 0;
  lpDevice->PageStartCount = 0;
  lpDevice->PageCountBak = 0;
  lpDevice->FlushJobBuildData = 0;
  // Every fax document gets its cover page (3 only says that the last one's was sent).
  if (lpDevice->DriverFeature & kFAX) lpDevice->enableCoverPage = lpDevice->dm.pdm.enableCoverPage;
}

}  // namespace

BOOL CreateTempSpoolDir(PDEV* lpDevice) {
  DbgScope scope("CreateTempSpoolDir");
  static constexpr char kPattern[] = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr char kVariant[] = "89AB";
  const std::u16string base(nx::u16view(lpDevice->SavePath));
  std::mt19937 rng(static_cast<std::mt19937::result_type>(std::random_device{}() ^ GetTickCount()));
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string name;
    for (const char c : std::string_view(kPattern)) {
      if (c == 'x')
        name += kHex[rng() % 16];
      else if (c == 'y')
        name += kVariant[rng() % 4];
      else
        name += c;
    }
    const std::u16string folder = base + nx::to_utf16(name) + u"/";
    const std::filesystem::path native = nx::map_windows_path(nx::to_utf8(folder));
    std::error_code ec;
    if (folder.size() < MAX_PATH && std::filesystem::create_directory(native, ec)) {
      std::filesystem::permissions(native, std::filesystem::perms::owner_all, ec);
      if (!nx::own_job_folder(native))
        Dbg_LogError("CreateTempSpoolDir",
                     "the job folder gets no owner file: it is not removed if the job dies");
      (void)nx::copy_to_field(lpDevice->SavePath, folder);
      return TRUE;
    }
    Dbg_LogError("CreateTempSpoolDir", "Create directory for software spool, fail!, error code = %d",
                 ec.value());
    if (attempt < 9) Sleep(2000);
  }
  return FALSE;
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  DbgScope scope("DrvStartDoc");
  const DWORD start = GetTickCount();
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) {
    Dbg_LogError("DrvStartDoc", "ValidatePDEVFromSurfObj fail!");
    return FALSE;
  }
  if (pwszDocName == nullptr && dwJobId == 0) {
    Dbg_Log("DrvStartDoc", "pwDocName is NULL, job is start!");
    return TRUE;
  }
  // Checked first: a context that took over a running job (DrvResetPDEV) keeps that job's name,
  // folder and spooled pages. Making a new job folder here would orphan the folder that holds the
  // pages spooled so far, and they would be lost.
  if (lpDevice->flags & PDEV_JOB_STARTED) {
    if (lpDevice->dm.pdm.SecuryEnable) {
      lpDevice->dm.pdm.DuplexEnable = 0;
      lpDevice->DuplexEnable = 0;
    }
    Dbg_Log("DrvStartDoc", "job flags got, job is start!");
    return TRUE;
  }
  reset_document_values(lpDevice);
  // Job name and document name without its folder.
  std::snprintf(lpDevice->JobNameTick, sizeof lpDevice->JobNameTick, "%u",
                static_cast<unsigned>(GetTickCount()));
  std::u16string_view doc = nx::u16view(pwszDocName);
  if (const auto cut = doc.find_last_of(u"\\/"); cut != std::u16string_view::npos) doc.remove_prefix(cut + 1);
  (void)nx::copy_to_field(lpDevice->pwDocName, doc);

  // The job folder.
  (void)nx::copy_to_field(lpDevice->SavePath, nx::u16view(lpDevice->BasePath));
  if (lpDevice->SavePath[0] == 0 || !folder_is_writable(lpDevice->SavePath)) {
    if (!MISC_GetPathName(lpDevice->SavePath, MAX_PATH, MISC_PATH_USER_TEMP)) {
      Dbg_LogError("DrvStartDoc", "Create Debug BMP folder fail!");
      lpDevice->SavePath[0] = 0;
    }
  }
  bool folder_made = false;
  if (lpDevice->SavePath[0] != 0) {
    // The folders of documents whose process died (killed, crashed) go before a new one is made.
    if (const int gone =
            nx::remove_abandoned_job_folders(nx::map_windows_path(nx::to_utf8(lpDevice->SavePath)));
        gone > 0)
      Dbg_Log("DrvStartDoc", "removed %d job folders left by processes that ended", gone);
    if (!CreateTempSpoolDir(lpDevice)) {
      Dbg_LogError("DrvStartDoc", "Create spool folder fail!");
      return FALSE;
    }
    folder_made = true;
  }
  if (lpDevice->dm.pdm.SecuryEnable) {
    lpDevice->dm.pdm.DuplexEnable = 0;
    lpDevice->DuplexEnable = 0;
    Dbg_Log("DrvStartDoc", "Disable DUPLEX process");
  }
  lpDevice->JobStartTick = GetTickCount();
  // Job hooks: the pay-print programs and the preheat command, before any page.
  if ((lpDevice->DriverFeature & kTolloATM) && lpDevice->TolloWorkType == 1) {
    if (!Page_ExecuteATM_EXE(lpDevice)) {
      Dbg_LogError("DrvStartDoc", "Page_ExecuteATM_EXE fail!");
      undo_failed_start(lpDevice, folder_made);
      return FALSE;
    }
    Page_ExecuteATM_BAT(lpDevice);
  }
  if (!Page_ExecutePreheat(lpDevice)) {
    Dbg_LogError("DrvStartDoc", "Page_ExecutePreheat fail!");
    undo_failed_start(lpDevice, folder_made);
    return FALSE;
  }
  if (!Page_ExecuteSecDlg(lpDevice)) {
    // A cancelled question tells the engine so: its last error is the engine's, not this module's.
    const DWORD why = GetLastError();
    Dbg_LogError("DrvStartDoc", "Page_ExecuteSecDlg fail!");
    undo_failed_start(lpDevice, folder_made);
    EngSetLastError(why);
    return FALSE;
  }
  if (!Page_ExecuteActDlg(lpDevice)) {
    // A cancelled question tells the engine so: its last error is the engine's, not this module's.
    const DWORD why = GetLastError();
    Dbg_LogError("DrvStartDoc", "Page_ExecuteActDlg fail!");
    undo_failed_start(lpDevice, folder_made);
    EngSetLastError(why);
    return FALSE;
  }
  // The job's watermark image; a fax job's is its cover page or sender line.
  if (lpDevice->DriverFeature & kFAX) {
    (void)nx::make_fax_cover_image(lpDevice);
  } else if ((lpDevice->flags & (PDEV_WM_IMAGE | PDEV_WM_TEXT)) && !lpDevice->FlushJobBuildData) {
    if (MISC_GetPathName(lpDevice->wmFileName, MAX_PATH, MISC_PATH_BMP)) {
      const bool out_size = lpDevice->NUP >= 2 || lpDevice->FitToPage;
      const PAPERFORMAT& p = lpDevice->curPaper;
      WM_CreateWMFile(lpDevice->wmFileName, out_size ? p.outXPhys : p.XPhys, out_size ? p.outYPhys : p.YPhys,
                      lpDevice, (lpDevice->flags & PDEV_WM_TEXT) != 0);
    }
  }
  lpDevice->outCmdBuf = static_cast<BYTE*>(MemAlloc(OUT_CMD_BUF_SIZE));
  if (lpDevice->outCmdBuf == nullptr) {
    Dbg_LogError("DrvStartDoc", "OUTOFMEMORY for outCmdBuf");
    undo_failed_start(lpDevice, folder_made);
    return FALSE;
  }
  SP_OpenFile(lpDevice);
  if (lpDevice->DriverFeature & kFakePrinter) {
    if (!MISC_GetPathName(lpDevice->DispatchFile, MAX_PATH, MISC_PATH_SPL)) {
      Dbg_LogError("DrvStartDoc", "GetTemp Name for Spooler fail");
      undo_failed_start(lpDevice, folder_made);
      return FALSE;
    }
  }
  // Job build: replay of the stored job, or a job collected into the store.
  if (lpDevice->JobBuildEnable) {
    if (nx::u16view(lpDevice->pwDocName) == std::u16string_view(kJobBuildDocument)) {
      // The first stored page (and with it FirstPageOri) is read by the spool page file module.
      lpDevice->FlushJobBuildData = 1;
    } else {
      lpDevice->dm.pdm.DuplexEnable = 0;
      lpDevice->DuplexEnable = 0;
    }
  }
  // The job starts.
  lpDevice->flags |= PDEV_JOB_STARTED;
  lpDevice->epPageCount = 0;
  lpDevice->JobId = dwJobId;
  const DWORD zero = 0;
  if (const DWORD rc = SetPrinterData(lpDevice->hPrinter, u"ManulDuplex", REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&zero), sizeof zero);
      rc != ERROR_SUCCESS)
    Dbg_Log("DrvStartDoc", "GetPrinterData ManulDuplex fail! error = %d", static_cast<int>(rc));
  JobData& jd = lpDevice->m_JobData;
  jd.fJBIGTime = jd.fImageCreateTime = jd.fImageProcTime = 0;
  lpDevice->fTimeDraw = lpDevice->fTimeColor = lpDevice->fTimeScale = 0;
  jd.PageCount = 0;
  jd.m_CurPage = 0;
  jd.WrittenPages = 0;
  jd.ExitAllThread = 0;
  jd.WriteFailed = 0;
  for (PageSlot& s : jd.Slot) {
    MemFree(s.Job.fmBits);
    s.hImgProcThread = nullptr;
    s.Job = PageJob{};
  }
  jd.SlotCount = lpDevice->ThreadJBIGMax;
  Page_CreateProcThread(lpDevice);
  NUP_ResourceFree(lpDevice);
  for (TwinBuf& t : lpDevice->TwinRing) {
    MemFree(t.hBuf);
    t = TwinBuf{};
  }
  lpDevice->NUPIndex = -1;
  lpDevice->TwinBufIdx = 0;
  lpDevice->m_SurfaceSelect = 0;
  Dbg_Log("DrvStartDoc", "Initialize NUP buffer size %d x %d", 24, static_cast<int>(jd.SlotCount));
  Dbg_Log("DrvStartDoc", "StartDoc using %f seconds", static_cast<double>(seconds_since(start)));
  return TRUE;
}

void Page_ResourceFree(PDEV* lpDevice) {
  DbgScope scope("Page_ResourceFree");
  if (!(lpDevice->flags & PDEV_JOB_STARTED)) {
    Dbg_Log("Page_ResourceFree", " job not start!");
    return;
  }
  MemFree(lpDevice->pWMImage);
  lpDevice->pWMImage = nullptr;
  lpDevice->WMImageSize = 0;
  if (lpDevice->wmFileName[0] != 0) {
    if (!Dbg_IsOn() && !MISC_Remove(lpDevice->wmFileName))
      Dbg_LogError("Page_ResourceFree", "remove %s fail!", nx::to_utf8(lpDevice->wmFileName).c_str());
    lpDevice->wmFileName[0] = 0;
  }
  MemFree(lpDevice->outCmdBuf);
  lpDevice->outCmdBuf = nullptr;
  Dbg_Log("Page_ResourceFree", "free command buffer");
  // The last header of the job is written: its passwords are not needed any more.
  Page_WipeJobSecrets(lpDevice);
  lpDevice->flags &= ~PDEV_JOB_STARTED;
}

namespace {

// At the end of the document: the settings of the last page, as the completion of the last sheets needs them.
void settle_last_page(PDEV* lpDevice) {
  lpDevice->WorkPaperSize = Page_PaperSizeCheck(lpDevice);
  lpDevice->orientation = lpDevice->Last_orientation;
  int paper = lpDevice->WorkPaperSize;
  if (lpDevice->DuplexEnable && nx::is_booklet(lpDevice->DuplexMode) && !lpDevice->BookletMode) {
    lpDevice->NUP = 1;
    if (lpDevice->DuplexMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
      const PAPERFORMAT& e =
          lpDevice
              ->PaperFormat[static_cast<std::size_t>(Lib_LocatePaperFormatIdx(lpDevice->PaperFormat, paper))];
      if (e.DoubleCode > 0) paper = e.DoubleCode;
    }
  }
  const PAPERFORMAT& e =
      lpDevice->PaperFormat[static_cast<std::size_t>(Lib_LocatePaperFormatIdx(lpDevice->PaperFormat, paper))];
  if (e.feed_type != 0) lpDevice->feeding = e.feed_type;
  lpDevice->WorkPaperAttrib = e.attrib;
  lpDevice->DuplexEnable = Page_DuplexEnableCheck(lpDevice);
  if (lpDevice->JobBuildEnable && nx::u16view(lpDevice->pwDocName) != std::u16string_view(kJobBuildDocument))
    lpDevice->DuplexEnable = 0;
  Page_CalScaleRatio(lpDevice);
  nx::compute_cur_paper(lpDevice, lpDevice->Last_dmPaperSize);
}

// The open N-up sheet (and, with duplex, its back side) is completed with blank pages.
void complete_nup_sheets(PDEV* lpDevice) {
  if (lpDevice->NUP <= 1) return;
  if (nx::is_booklet(lpDevice->BookletMode) && lpDevice->DuplexEnable) {
    Page_BookletProc(lpDevice);
    return;
  }
  const DWORD unit = lpDevice->NUP * lpDevice->ImageNumOfPage * (lpDevice->DuplexEnable ? 2 : 1);
  const DWORD rest = lpDevice->epPageCount % unit;
  if (rest == 0) return;
  const DWORD add = unit - rest;
  Dbg_Log("DrvEndDoc", "addPages = %d", static_cast<int>(add));
  for (DWORD i = 0; i < add && !lpDevice->m_JobData.ExitAllThread; ++i) {
    if (lpDevice->epPageCount % lpDevice->NUP == 0) {
      lpDevice->NUPIndex = static_cast<LONG>((lpDevice->NUPIndex + 1) % static_cast<LONG>(NUP_RING_ENTRIES));
      NUP_Init(lpDevice);
    }
    Page_AddBlankNUP(lpDevice);
  }
}

// The spooled pages go out in the order the copies need.
void output_spooled_pages(PDEV* lpDevice) {
  JobData& jd = lpDevice->m_JobData;
  const DWORD per_sheet = lpDevice->ImageNumOfPage * lpDevice->NUP;
  const DWORD sheets = per_sheet == 0 ? 0 : lpDevice->epPageCount / per_sheet;
  if (lpDevice->DuplexEnable && (lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY)) {
    while (jd.LastDuplexOut + 2 <= sheets && !jd.ExitAllThread) {
      SP_FlushFile(lpDevice, jd.LastDuplexOut);
      jd.LastDuplexOut += 2;
    }
    lpDevice->flags &= ~PDEV_QUICK2PAGE_ONECOPY;
    if (lpDevice->flags & PDEV_QUICK2PAGE_DONE_ONE) {
      if (lpDevice->cCopies > 0) lpDevice->cCopies -= 1;
      Dbg_Log("DrvEndDoc", "006, lpDevice->cCopies = %d", static_cast<int>(lpDevice->cCopies));
    }
    if (lpDevice->cCopies > 0) SP_FlushFile(lpDevice, 0);
    lpDevice->flags |= PDEV_QUICK2PAGE_ONECOPY;
    lpDevice->cCopies = 1;
    return;
  }
  if (!lpDevice->fMySpool) return;
  if (!lpDevice->epPageReverse && !lpDevice->JobBuildEnable && (lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY)) {
    for (DWORD s = jd.LastDuplexOut; s < sheets && !jd.ExitAllThread; ++s) SP_FlushFile(lpDevice, s);
    jd.LastDuplexOut = std::max(jd.LastDuplexOut, sheets);
    if (lpDevice->cCopies > 0) lpDevice->cCopies -= 1;
    lpDevice->flags &= ~PDEV_QUICK2PAGE_ONECOPY;
    Dbg_Log("DrvEndDoc", "PDEV_QUICK2PAGE_ONECOPY remove");
  }
  if (lpDevice->cCopies != 0) SP_FlushFile(lpDevice, 0);
}

void log_statistics(const PDEV* lpDevice) {
  const float job_seconds = seconds_since(lpDevice->JobStartTick);
  const DWORD pages = lpDevice->epPageCount;
  debugger_line("job using %f seconds", static_cast<double>(job_seconds));
  debugger_line("total job %d pages, using %f seconds, 20131126", static_cast<int>(pages),
                static_cast<double>(job_seconds));
  if (pages > 0 && job_seconds > 0)
    debugger_line("%f PPM", 60.0 / (static_cast<double>(job_seconds) / pages));
  debugger_line("jbig compress using %f seconds", static_cast<double>(lpDevice->m_JobData.fJBIGTime));
  debugger_line("image create using %f seconds", static_cast<double>(lpDevice->m_JobData.fImageCreateTime));
  debugger_line("image process using %f second", static_cast<double>(lpDevice->m_JobData.fImageProcTime));
  debugger_line("%d - JobSize %d", static_cast<int>(lpDevice->CurrentID),
                static_cast<int>(lpDevice->JobSize));
  debugger_line("%d - JobChecksum %d", static_cast<int>(lpDevice->CurrentID),
                static_cast<int>(lpDevice->JobChecksum));
  debugger_line("lpDevice->pwDocName is %s", nx::to_utf8(lpDevice->pwDocName).c_str());
}

void reset_fax_values(PDEV* lpDevice) {
  if (!(lpDevice->DriverFeature & kFAX)) return;
  static constexpr WCHAR kZero[] = u"0";
  if (SetPrinterData(lpDevice->hPrinter, u"FaxNumber", REG_SZ, reinterpret_cast<const BYTE*>(kZero),
                     sizeof kZero) != ERROR_SUCCESS)
    Dbg_LogError("DrvEndDoc", "SetPrinterData fail!");
  const DWORD zero = 0;
  if (SetPrinterData(lpDevice->hPrinter, u"FaxCancel", REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                     sizeof zero) != ERROR_SUCCESS)
    Dbg_LogError("DrvEndDoc", "set FaxCancel error");
}

}  // namespace

BOOL DrvEndDoc(SURFOBJ* pso, FLONG /*fl*/) {
  DbgScope scope("DrvEndDoc");
  // The identity alone: after an abort or a cancel the job must still be ended and freed here.
  PDEV* lpDevice = nx::pdev_from_surface(pso, "DrvEndDoc");
  if (lpDevice == nullptr) return FALSE;
  JobData& jd = lpDevice->m_JobData;

  settle_last_page(lpDevice);

  // A cancelled job stops every worker; a job that never started has nothing to end.
  const bool started = (lpDevice->flags & PDEV_JOB_STARTED) != 0;
  const bool cancelled =
      EngCheckAbort(pso) || (started && Page_IsJobCancel(lpDevice, lpDevice->JobId)) || jd.ExitAllThread != 0;
  if (cancelled) {
    Dbg_Log("DrvEndDoc", "job cancel!");
    jd.ExitAllThread = 1;
  } else if (!started) {
    Dbg_Log("DrvEndDoc", " job not start!");
    reset_fax_values(lpDevice);
    return TRUE;
  }

  if (!cancelled) {
    Page_TerminateThread(lpDevice);
    complete_nup_sheets(lpDevice);
    Page_TerminateThread(lpDevice);
    if (lpDevice->DuplexEnable && lpDevice->fMySpool && lpDevice->NUP == 1 &&
        lpDevice->epPageCount % (2u * lpDevice->ImageNumOfPage) != 0) {
      for (int i = 0; i < lpDevice->ImageNumOfPage; ++i) Page_SendBlankPage(lpDevice, i);
    }
    Page_TerminateThread(lpDevice);
    output_spooled_pages(lpDevice);
  }

  // Workers stop; the job's buffers go.
  jd.ExitAllThread = 1;
  Page_TerminateThread(lpDevice);
  lpDevice->m_PaperID = 0;
  NUP_ResourceFree(lpDevice);
  if (started && (lpDevice->epPageCount > 0 || lpDevice->JobBuildEnable)) Prnt_CloseJob(lpDevice);
  if (started && lpDevice->fMySpool) SP_CloseFile(lpDevice);
  Page_ResourceFree(lpDevice);
  nx::delete_imaging_context(lpDevice->GraphSurf);
  lpDevice->GraphSurf = nullptr;
  nx::delete_imaging_context(lpDevice->GraphSurf_Twin);
  lpDevice->GraphSurf_Twin = nullptr;
  for (TwinBuf& t : lpDevice->TwinRing) {
    MemFree(t.hBuf);
    t = TwinBuf{};
  }
  for (PageSlot& s : jd.Slot) {
    MemFree(s.Job.fmBits);
    s.Job.fmBits = nullptr;
    s.Job.flag = 0;
  }

  // Statistics, the job folder, the dispatched job file.
  log_statistics(lpDevice);
  if (!lpDevice->JobBuildEnable && !lpDevice->SaveBmp && lpDevice->SavePath[0] != 0) {
    std::error_code ec;
    if (!remove_folder(lpDevice->SavePath, &ec))
      Dbg_LogError("DrvEndDoc", "remove spool fail, code = %d", ec.value());
    lpDevice->SavePath[0] = 0;
  } else if (lpDevice->SavePath[0] != 0) {
    // Kept on purpose: no later sweep may take it for the folder of a dead process.
    nx::release_job_folder(nx::map_windows_path(nx::to_utf8(lpDevice->SavePath)));
  }
  if ((lpDevice->DriverFeature & kFakePrinter) && lpDevice->DispatchFile[0] != 0) {
    const std::u16string params = u"PRN \"" + std::u16string(nx::u16view(lpDevice->DispatchFile)) + u"\"";
    if (!MISC_ShellExecute(500, lpDevice->wmAppName, params.c_str(), lpDevice->DriverClass))
      Dbg_LogError("DrvEndDoc", "MISC_ShellExecute %s fail!", nx::to_utf8(lpDevice->wmAppName).c_str());
  }
  reset_fax_values(lpDevice);
  if (jd.WriteFailed) {
    Dbg_LogError("DrvEndDoc", "the job could not be written to the spooler");
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}
