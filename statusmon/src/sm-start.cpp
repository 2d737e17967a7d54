// Start-up of the status monitor program: the command words, the preheat job, the logon entry and
// the resident mode with its message loop.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/dbglog.h"
#include "nx/misc-path.h"
#include "nx/profile.h"
#include "nx/registry.h"
#include "nx/sm-secure.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/ui-frontend.h"
#include "nx/ui-remote.h"

namespace {

constexpr const char16_t* kRunKey = u"software\\microsoft\\windows\\currentversion\\run";

// ESC "E", the wake-up and preheat commands with a short time-out, and the universal exit.
constexpr char kPreheatBlock[] =
    "\x1B"
    "E\x1B%-12345X@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\x1B%-12345X";
static_assert(sizeof kPreheatBlock - 1 == 77);

std::filesystem::path executable_path() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("statusmon") : p;
}

std::u16string program_name() {
  return nx::to_utf16(executable_path().stem().string());
}

std::filesystem::path autostart_file(const std::u16string& program) {
  std::filesystem::path base;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c == '/')
    base = c;
  else if (const char* h = std::getenv("HOME"); h != nullptr && *h != 0)
    base = std::filesystem::path(h) / ".config";
  else
    return {};
  return base / "autostart" / (nx::to_utf8(program) + ".desktop");
}

}  // namespace

// The Exec key's value is a string value first (its backslashes are unescaped once), then a
// command line whose quoted arguments escape '"', '`', '$' and '\\' with a backslash; '%' starts a
// field code and is doubled. A line end cannot be written at all.
bool SM_DesktopExecArgument(const std::string& arg, std::string* out) {
  std::string q = "\"";
  for (char c : arg) {
    if (c == '\n' || c == '\r') return false;
    if (c == '"' || c == '`' || c == '$') q += "\\\\";
    if (c == '\\') q += "\\\\\\";
    if (c == '%') q += '%';
    q += c;
  }
  *out = q + "\"";
  return true;
}

namespace {

// The logon entry. The registry value holds the program's path as the installer's users expect;
// started with no word the program would end at once, so the session's autostart entry starts it
// with "install", which is what makes it resident (and rewrites the Run value, harmlessly).
void write_logon_entry(const std::u16string& program) {
  const std::string exe = executable_path().string();
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    const std::u16string value = nx::to_utf16(exe);
    RegSetValueEx(key, program.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  } else {
    Dbg_LogError("SM_Main", "open key %s fail!", "run");
  }
  const std::filesystem::path file = autostart_file(program);
  if (file.empty()) return;
  std::string exec;
  if (!SM_DesktopExecArgument(exe, &exec)) {
    Dbg_LogError("SM_Main", "the program's path cannot be written into an autostart entry");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=MFP Status Monitor\n"
        << "Comment=Shows the printer's errors while it prints\n"
        << "Exec=" << exec << " install\n"
        << "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    if (!out) return;
  }
  std::filesystem::rename(tmp, file, ec);
}

void delete_logon_entry(const std::u16string& program) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValue(key, program.c_str());
    RegCloseKey(key);
  }
  const std::filesystem::path file = autostart_file(program);
  std::error_code ec;
  if (!file.empty()) std::filesystem::remove(file, ec);
}

int run_resident(const std::u16string& program) {
  if (FindWindow(program.c_str(), nullptr) != nullptr) {
    Dbg_Log("SM_Main", "SM executed");
    return 0;
  }
  Dbg_Log("SM_Main", "not found SM");
  Sleep(200);
  Dbg_Log("SM_Main", "create WndProc");
  static int instance_tag = 0;
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&instance_tag);
  SM_RegisterResources(instance);
  SM_EnsureLanguageFile();
  bool registered = false;
  HWND hwnd = SM_CreateMainWindow(instance, program.c_str(), &registered);
  if (!registered) return 0;
  // A window that could not be made does not end the program: it keeps its loop, shows
  // nothing and is ended only with its process, as the monitor has always behaved.
  if (hwnd != nullptr && !nx::ui::publish_window(hwnd)) Dbg_LogError("SM_Main", "publish window fail!");
  MSG msg;
  int rc;
  while ((rc = GetMessage(&msg, nullptr, 0, 0)) != 0) {
    if (rc == -1) break;
    const HWND dlg = SM_GetState().dialog;
    if (dlg != nullptr && IsDialogMessage(dlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

bool has_preheat_job(HANDLE h) {
  DWORD needed = 0, returned = 0;
  EnumJobs(h, 0, 255, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return false;
  std::vector<BYTE> buf(needed);
  if (!EnumJobs(h, 0, 255, 1, buf.data(), needed, &needed, &returned)) return false;
  const auto* jobs = reinterpret_cast<const JOB_INFO_1*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    if (jobs[i].pDocument == nullptr) continue;
    std::u16string doc = jobs[i].pDocument;
    for (auto& c : doc)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (doc == u"preheat") return true;
  }
  return false;
}

}  // namespace

BOOL MISC_SetRegValue(LPCWSTR program, LPCWSTR value_name, DWORD value) {
  const std::u16string levels[] = {u"software", u"KelpData", u"Printer", program};
  HKEY key = HKEY_LOCAL_MACHINE;
  for (const std::u16string& level : levels) {
    HKEY next = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(key, level.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, &disposition) !=
        ERROR_SUCCESS) {
      Dbg_LogError("MISC_SetRegValue", "create key %s fail!", nx::to_utf8(level).c_str());
      if (key != HKEY_LOCAL_MACHINE) RegCloseKey(key);
      return FALSE;
    }
    if (disposition == REG_CREATED_NEW_KEY && level == u"KelpData")
      Dbg_Log("MISC_SetRegValue", "KelpData key create succ");
    if (disposition == REG_CREATED_NEW_KEY && level == u"Printer")
      Dbg_Log("MISC_SetRegValue", "Printer key create succ");
    if (key != HKEY_LOCAL_MACHINE) RegCloseKey(key);
    key = next;
  }
  const LONG rc =
      RegSetValueEx(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    Dbg_LogError("MISC_SetRegValue", "NO value to read!");
    return FALSE;
  }
  Dbg_Log("MISC_SetRegValue", "Success");
  return TRUE;
}

BOOL SM_PreHeat(LPCWSTR printer) {
  DbgScope scope("SM_PreHeat");
  if (printer == nullptr || printer[0] == 0) {
    Dbg_LogError("SM_PreHeat", "PrinterName is null!");
    return FALSE;
  }
  PRINTER_DEFAULTS defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinter(printer, &h, &defaults)) {
    Dbg_LogError("SM_PreHeat", "Open %s fail!", nx::to_utf8(printer).c_str());
    return FALSE;
  }
  DWORD needed = 0;
  GetPrinter(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(std::max<DWORD>(needed, sizeof(PRINTER_INFO_2)));
  if (!GetPrinter(h, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed)) {
    Dbg_LogError("SM_PreHeat", "GetPrinter fail! rc = %d", static_cast<int>(GetLastError()));
    ClosePrinter(h);
    return FALSE;
  }
  const auto* info = reinterpret_cast<const PRINTER_INFO_2*>(buf.data());
  const std::u16string port = info->pPortName != nullptr ? info->pPortName : u"";
  BOOL ok = FALSE;
  if (info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) {
    Dbg_Log("SM_PreHeat", "Printer is offline.");
  } else if (port.find(u"USB") == std::u16string::npos) {
    Dbg_Log("SM_PreHeat", "Printer is network.");
  } else if (has_preheat_job(h)) {
    Dbg_Log("SM_PreHeat", "job exist!");
  } else {
    std::u16string doc = u"PreHeat";
    DOC_INFO_1 di{doc.data(), nullptr, nullptr};
    const char zeros[512] = {};
    DWORD written = 0;
    if (StartDocPrinter(h, 1, &di) == 0) {
      Dbg_LogError("SM_PreHeat", "StartDocPrinter error, code = %d!\n", static_cast<int>(GetLastError()));
    } else {
      ok = TRUE;
      if (!StartPagePrinter(h)) {
        Dbg_LogError("SM_PreHeat", "StartPagePrinter error, code = %d!\n", static_cast<int>(GetLastError()));
        ok = FALSE;
      }
      const std::pair<const void*, DWORD> parts[] = {
          {kPreheatBlock, 77}, {zeros, sizeof zeros}, {kPreheatBlock, 77}};
      for (const auto& [data, size] : parts) {
        if (ok && !WritePrinter(h, data, size, &written)) {
          Dbg_LogError("SM_PreHeat", "WritePrinter error, code = %d!\n", static_cast<int>(GetLastError()));
          ok = FALSE;
        }
      }
      if (!EndPagePrinter(h)) {
        Dbg_LogError("SM_PreHeat", "EndPagePrinter error, code = %d!\n", static_cast<int>(GetLastError()));
        ok = FALSE;
      }
      // The document is ended even after a failed write, so no half job stays open.
      if (!EndDocPrinter(h)) {
        Dbg_LogError("SM_PreHeat", "EndDocPrinter error, code = %d!\n", static_cast<int>(GetLastError()));
        ok = FALSE;
      }
    }
  }
  ClosePrinter(h);
  return ok;
}

int SM_Main(int argc, char** argv) {
  SM_State& s = SM_GetState();
  MISC_GetPathName(s.status_file, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE);
  {
    // The trace follows the switches of the printer the status file names, as the language
    // monitor's does, so one printer's "DebugLevel" traces both sides of the exchange.
    WCHAR printer[MAX_PATH] = {};
    GetPrivateProfileString(u"Printer Information", u"PrinterName", u"", printer, MAX_PATH, s.status_file);
    if (printer[0] != 0) Dbg_ReadSettings(DbgComponent::SM, printer);
  }
  const std::u16string program = program_name();
  Dbg_Log("SM_Main", "FieldName = %s", nx::to_utf8(program).c_str());
  const DWORD os = MISC_GetOSVersion() & 0xFFFF;
  Dbg_Log("SM_Main", "OS version = %u", static_cast<unsigned>(os));
  // The arguments come split already; quoted printer names arrive as one argument each.
  for (int i = 0; i < argc; ++i) Dbg_Log("SM_Main", "argv[%d] = %s", i, argv[i]);
  if (argc < 2) return 1;
  const std::string word = argv[1];
  const std::u16string arg2 = argc > 2 ? nx::to_utf16(argv[2]) : std::u16string{};
  if (word == "CreateTextBMP") {
    Dbg_Log("SM_Main", "SM_PARAM_BMP");
    if (argc < 3) {
      std::fprintf(stderr, "statusmon: CreateTextBMP needs the watermark request file\n");
      return 1;
    }
    (void)SM_CreateTextBMPUsingIni_New(arg2.c_str());
    return 1;
  }
  if (word == "PREHEAT") {
    Dbg_Log("SM_Main", "SM_PARAM_PREHEAT");
    Dbg_Log("SM_Main", "PrintName = %s", argc > 2 ? argv[2] : "");
    SM_PreHeat(argc > 2 ? arg2.c_str() : nullptr);
    return 1;
  }
  if (word == "uninstall") {
    Dbg_Log("SM_Main", "SM_PARAM_UNINSTALL");
    if (HWND hwnd = FindWindow(program.c_str(), nullptr); hwnd != nullptr) {
      Dbg_Log("SM_Main", "PostMessage WM_QUIT");
      PostMessage(hwnd, WM_QUIT, 0, 0);
    }
    delete_logon_entry(program);
    return 1;
  }
  if (word == "install") {
    Dbg_Log("SM_Main", "SM_PARAM_INSTALL");
    write_logon_entry(program);
    return run_resident(program);
  }
  if (word == "SetATM") {
    Dbg_Log("SM_Main", "SM_PARAM_ATM_SET");
    Dbg_Log("SM_Main", "OnOff = %s", argc > 2 ? argv[2] : "");
    MISC_SetRegValue(program.c_str(), u"AtmMode",
                     static_cast<DWORD>(std::strtoul(argc > 2 ? argv[2] : "0", nullptr, 10)));
    return 1;
  }
  if (word == "charset") {
    Dbg_Log("SM_Main", "SM_PARAM_LANGUAGE");
    Dbg_Log("SM_Main", "LanID = %s", argc > 2 ? argv[2] : "");
    MISC_SetRegValue(program.c_str(), u"Language",
                     static_cast<DWORD>(std::strtoul(argc > 2 ? argv[2] : "0", nullptr, 10)));
    return 1;
  }
  // Without a person to ask (the headless front end of unattended runs), a question ends as
  // cancelled at once instead of waiting for an answer that cannot come.
  const auto nobody_to_ask = [] { return nx::ui::front_end().kind == nx::ui::FrontEndKind::Headless; };
  if (word == "security") {
    const int type = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 0;
    const std::u16string printer = argc > 3 ? nx::to_utf16(argv[3]) : std::u16string{};
    // The question's trace follows the switches of the printer it is asked for.
    if (!printer.empty()) Dbg_ReadSettings(DbgComponent::SM, printer.c_str());
    const int language =
        SM_LanguageIndex(static_cast<DWORD>(std::strtoul(argc > 4 ? argv[4] : "0", nullptr, 10)));
    Dbg_Log("SM_Main", "security, g_SecurityType is %d", type);
    Dbg_Log("SM_Main", "security, printer is %s", nx::to_utf8(printer).c_str());
    Dbg_Log("SM_Main", "security, g_Language is %d", language);
    if (type == 1 || type == 2) {
      Dbg_Log("SM_Main", "SECURITY_DIALOG");
      if (!nobody_to_ask()) SM_SecurityDialog(type, printer.c_str(), language);
    }
    return 1;
  }
  if (word == "accounting") {
    const std::u16string printer = argc > 2 ? nx::to_utf16(argv[2]) : std::u16string{};
    if (!printer.empty()) Dbg_ReadSettings(DbgComponent::SM, printer.c_str());
    const int language =
        SM_LanguageIndex(static_cast<DWORD>(std::strtoul(argc > 3 ? argv[3] : "0", nullptr, 10)));
    Dbg_Log("SM_Main", "accounting, printer is %s", nx::to_utf8(printer).c_str());
    Dbg_Log("SM_Main", "security, g_Language is %d", language);
    if (!nobody_to_ask()) SM_AccountingDialog(printer.c_str(), language);
    return 1;
  }
  return 1;
}
