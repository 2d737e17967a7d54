/*
 * Starts a program with its parameter string split into arguments and waits up to waitMs for it to
 * end. A bare name is searched in PATH, and any text that cannot be converted stops the launch.
 * With the fax flag, a zero or missing number in the fax ini file makes the wait unlimited.
 */
#include "nx/misc-shell.h"

#include <string>
#include <vector>

#include "misc-private.h"
#include "nx/dbglog.h"
#include "nx/misc-path.h"
#include "nx/process.h"
#include "nx/profile.h"
#include "nx/strings.h"

// TRUE only when the process ends within waitMs; after a timeout the handle is closed and FALSE is
// returned.
BOOL MISC_ShellExecute(DWORD waitMs, LPCWSTR program, LPCWSTR parameters, DWORD flags) {
  constexpr const char* kFn = "MISC_ShellExecute";
  DbgScope scope(kFn);
  Dbg_Log(kFn, "app = %s", nx::to_utf8(program).c_str());
  Dbg_Log(kFn, "param = %s", nx::to_utf8(parameters).c_str());

  if (flags & MISC_SHELL_FAX_CLASS) {
    WCHAR fax_file[MAX_PATH] = {};
    // When the folder is unknown this yields the bare "str.ini", which is read relative to the
    // current folder.
    FAX_GetPathName(fax_file, MAX_PATH, 0);
    if (GetPrivateProfileInt(u"Edit Number", u"Number", 0, fax_file) == 0) {
      Dbg_Log(kFn, "INFINITE time out");
      waitMs = INFINITE;
    }
  }

  std::u16string_view name = nx::u16view(program);
  // A bare program name is searched in PATH; a path is used as it is (mapped when written the
  // Windows way).
  std::string path =
      name.find_first_of(u"/\\") == std::u16string_view::npos && (name.size() < 2 || name[1] != u':')
          ? nx::to_utf8(name)
          : nx::misc::native_path(name).string();
  std::vector<std::string> args;
  // A single argument that fails to convert prevents the start.
  bool convertible = !path.empty();
  for (const std::u16string& arg : nx::split_parameters(nx::u16view(parameters))) {
    std::string utf8;
    convertible = convertible && nx::utf16_to_utf8(arg, utf8);
    args.push_back(std::move(utf8));
  }
  std::string error;
  HANDLE process = convertible ? nx::start_process(path, args, &error) : nullptr;
  if (!process) {
    Dbg_LogError(kFn, "ShellExecuteEx error! %s", error.c_str());
    return FALSE;
  }
  int rc = WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0 ? 1 : 0;
  CloseHandle(process);
  Dbg_Log(kFn, "rc = %d", rc);
  return rc;
}
