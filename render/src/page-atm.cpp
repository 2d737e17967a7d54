// The pay-print service hand-over: the job's information goes to the pay-print program through
// named blocks (or its batch program through an answer file), and its answer brings the codes
// the job header carries.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/misc-path.h"
#include "nx/misc-printerdata.h"
#include "nx/page-jobhooks.h"
#include "nx/process.h"
#include "nx/root.h"
#include "nx/strings.h"

namespace {

constexpr const char16_t* kPrintInfo = u"printInfo";
constexpr const char16_t* kLoginInfo = u"loginInfo";
constexpr const char16_t* kOrderInfo = u"orderInfo";

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

DWORD wait_time(PDEV* d) {
  return MISC_GetPrinterDataDWORD(d->hPrinter, u"AtmWaitTime", ATM_WAIT_DEFAULT);
}

// Runs the program with its arguments (after its own name) and waits; 1 ended, 0 did not end in time (it is
// stopped: a program left running would go on answering a job that has already failed), -1
// could not be started.
int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args, DWORD wait) {
  std::string error;
  HANDLE h = nx::start_process(program.string(), args, &error);
  if (h == nullptr) {
    Dbg_LogError("Page_ExecuteATM", "%s", error.c_str());
    return -1;
  }
  if (WaitForSingleObject(h, wait) != WAIT_OBJECT_0) {
    TerminateProcess(h, 1);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
    return 0;
  }
  CloseHandle(h);
  return 1;
}

}  // namespace

BOOL Page_CreateJsonInfo2Tollo(PDEV* lpDevice, char* buffer, std::size_t size) {
  DbgScope scope("Page_CreateJsonInfo2Tollo");
  if (lpDevice == nullptr || buffer == nullptr || size == 0) return FALSE;
  buffer[0] = 0;
  std::string name;
  if (!nx::utf16_to_ansi(nx::u16view(lpDevice->pwDocName), name)) name.clear();
  // The document name is the application's: a quote or a backslash in it is escaped, and control
  // characters are left out, so that it cannot end its string and add fields of its own.
  std::string safe;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '"' || c == '\\') safe += '\\';
    safe += c;
  }
  const int n = std::snprintf(
      buffer, size, "{\"duplexType\":\"%d\",\"copyCount\":\"%d\",\"printFileName\":\"%s\"}",
      lpDevice->dm.pdm.DuplexEnable ? 2 : 1, static_cast<int>(lpDevice->dm.dm.dmCopies), safe.c_str());
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    buffer[0] = 0;
    Dbg_LogError("Page_CreateJsonInfo2Tollo", "the job information does not fit");
    return FALSE;
  }
  Dbg_Log("Page_CreateJsonInfo2Tollo", "%s", buffer);
  return TRUE;
}

BOOL Page_ExecuteATM_EXE(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteATM_EXE");
  if (lpDevice == nullptr) return FALSE;
  char info[ATM_BLOCK_BYTES] = {};
  if (!Page_CreateJsonInfo2Tollo(lpDevice, info, sizeof info)) return TRUE;
  // The 32-bit system folder of a 64-bit Windows, in the root like every Windows folder.
  const std::filesystem::path program = nx::folder(nx::Folder::Windows) / "SysWOW64" / "ATM.exe";
  if (!is_file(program)) {
    Dbg_Log("Page_ExecuteATM_EXE", "no pay-print program at %s", program.string().c_str());
    return TRUE;
  }
  static constexpr char kLogin[] = "{\"urlType\":\"Login\"}";
  static constexpr char kDummy[] = "Dummy";
  if (!Page_WriteMsgToMemFile(kPrintInfo, info, std::strlen(info) + 1) ||
      !Page_WriteMsgToMemFile(kLoginInfo, kLogin, sizeof kLogin) ||
      !Page_WriteMsgToMemFile(kOrderInfo, kDummy, sizeof kDummy)) {
    Page_CloseMemFiles();
    return TRUE;
  }
  const int ran = run_and_wait(program, {}, wait_time(lpDevice));
  BOOL ok = TRUE;
  if (ran < 0) {
    if (lpDevice->TolloWorkType != 0) {
      Dbg_LogError("Page_ExecuteATM_EXE", "ATM file not exist!");
      ok = FALSE;
    }
  } else if (ran == 0) {
    Dbg_LogError("Page_ExecuteATM_EXE", "read ATM data time out!");
    ok = FALSE;
  } else {
    char answer[ATM_BLOCK_BYTES] = {};
    if (!Page_ReadMsgFromMemFile(kOrderInfo, answer) || !Page_ParseJason(lpDevice, answer, sizeof answer)) {
      Dbg_LogError("Page_ExecuteATM_EXE", "read ATM data fail!");
      ok = FALSE;
    }
  }
  // The program has read and answered: the blocks are not needed any more.
  Page_CloseMemFiles();
  return ok;
}

BOOL Page_ExecuteATM_BAT(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteATM_BAT");
  if (lpDevice == nullptr) return FALSE;
  WCHAR folder[MAX_PATH] = {};
  if (!MISC_GetPathName(folder, MAX_PATH, MISC_PATH_SYSTEM)) return TRUE;
  const std::filesystem::path program = nx::map_windows_path(nx::to_utf8(nx::u16view(folder))) / "ATM.bat";
  if (!is_file(program)) return TRUE;
  WCHAR answer_name[MAX_PATH] = {};
  if (!MISC_GetPathName(answer_name, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_TXT)) {
    Dbg_LogError("Page_ExecuteATM_BAT", "no name for the answer file");
    return FALSE;
  }
  const std::filesystem::path answer = nx::map_windows_path(nx::to_utf8(nx::u16view(answer_name)));
  std::string document;
  if (!nx::utf16_to_ansi(nx::u16view(lpDevice->pwDocName), document)) document.clear();
  // Its own arguments, each one whole: no quoting of names can be misread.
  const std::vector<std::string> args{"-f", answer.string(), "-n", document};
  if (run_and_wait(program, args, wait_time(lpDevice)) != 1) {
    Dbg_LogError("Page_ExecuteATM_BAT", "ATM file not exist!");
    return FALSE;
  }
  char text[ATM_BLOCK_BYTES] = {};
  std::size_t got = 0;
  if (std::FILE* f = std::fopen(answer.c_str(), "rb"); f != nullptr) {
    got = std::fread(text, 1, ATM_BLOCK_BYTES - 1, f);
    std::fclose(f);
  }
  text[got] = 0;
  BOOL ok = TRUE;
  if (got == 0 || !Page_ParseJason(lpDevice, text, got)) {
    Dbg_LogError("Page_ExecuteATM_BAT", "read ATM data fail!");
    ok = FALSE;
  } else {
    lpDevice->TolloWorkType = static_cast<DWORD>(std::strtoul(lpDevice->AtmPrintType, nullptr, 10));
    Dbg_Log("Page_ExecuteATM_BAT", "TolloWorkType = %d", static_cast<int>(lpDevice->TolloWorkType));
  }
  if (!Dbg_IsOn()) {
    std::error_code ec;
    std::filesystem::remove(answer, ec);
  }
  return ok;
}
