// The job's spool files: naming the job-build store or the booklet file at the start of the job,
// removing the page files, the booklet file and the job folder at its end.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "nx/dbglog.h"
#include "nx/job-folder-owner.h"
#include "nx/misc-file.h"
#include "nx/misc-path.h"
#include "nx/misc-printerdata.h"
#include "nx/sp.h"
#include "nx/strings.h"

namespace {

constexpr std::u16string_view kJobBuildDocument = u"Job Build";

}  // namespace

BOOL SP_OpenFile(PDEV* lpDevice) {
  DbgScope scope("SP_OpenFile");
  if (lpDevice == nullptr) return FALSE;
  if (lpDevice->JobBuildEnable) {
    lpDevice->SpoolFile[0] = 0;
    MISC_GetPrinterDataString(lpDevice->hPrinter, u"Job Build", lpDevice->SpoolFile, MAX_PATH);
    Dbg_Log("SP_OpenFile", "job build store %s", nx::to_utf8(lpDevice->SpoolFile).c_str());
    // The replay takes the orientation of the job from its first stored page.
    if (nx::u16view(lpDevice->pwDocName) == kJobBuildDocument && lpDevice->SpoolFile[0] != 0) {
      SpoolPageHeader first{};
      if (MISC_SP_GetPageData(lpDevice->SpoolFile, 0, &first, nullptr, 0))
        lpDevice->FirstPageOri = static_cast<SHORT>(first.FirstPageOri);
    }
    return TRUE;
  }
  if (nx::is_booklet(lpDevice->BookletMode)) {
    if (!MISC_GetPathName(lpDevice->SpoolBookletFile, MAX_PATH, MISC_PATH_SPL)) {
      Dbg_LogError("SP_OpenFile", "no temporary name for the booklet file");
      lpDevice->SpoolBookletFile[0] = 0;
      return TRUE;
    }
    if (!MISC_Remove(lpDevice->SpoolBookletFile)) Dbg_LogError("SP_OpenFile", "remove spool fail");
  }
  return TRUE;
}

BOOL SP_CloseFile(PDEV* lpDevice) {
  DbgScope scope("SP_CloseFile");
  if (lpDevice == nullptr) return FALSE;
  if (lpDevice->SpoolBookletFile[0] != 0) {
    if (!MISC_Remove(lpDevice->SpoolBookletFile))
      Dbg_LogError("SP_CloseFile", "remove %s fail!", nx::to_utf8(lpDevice->SpoolBookletFile).c_str());
    lpDevice->SpoolBookletFile[0] = 0;
  }
  if (MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"DebugLevel", 0) >= 2) {
    Dbg_Log("SP_CloseFile", "spool page files kept for debugging");
    return TRUE;
  }
  if (lpDevice->SavePath[0] == 0) return TRUE;
  const DWORD pages = lpDevice->m_JobData.WrittenPages;
  for (DWORD i = 0; i < pages; ++i) {
    const std::filesystem::path file = nx::sp::page_file_path(lpDevice->SavePath, i);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) Dbg_LogError("SP_CloseFile", "remove %s fail!", file.c_str());
  }
  // Only an empty folder goes: whatever else the job keeps there (debug dumps) stays.
  nx::release_job_folder(nx::sp::native_path(lpDevice->SavePath));
  std::error_code ec;
  std::filesystem::remove(nx::sp::native_path(lpDevice->SavePath), ec);
  return TRUE;
}
