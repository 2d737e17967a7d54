/*
 * Turns a selector into a path in a caller buffer. The selector's high word picks a base folder
 * through folder_of, and its low word picks what lies inside: the folder itself, the status file,
 * or a fresh temporary name from make_temp_name. The folder must exist, and the result is copied
 * only when it fits with its terminator. MISC_GetDirectory falls back to the System folder, and
 * FAX_GetPathName names one of three ini files in the common documents folder.
 */
#include "nx/misc-path.h"

#include <algorithm>
#include <string>

#include "misc-private.h"
#include "nx/dbglog.h"
#include "nx/folders.h"
#include "nx/misc-file.h"
#include "nx/osversion.h"
#include "nx/profile.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

// Log name shared by every function here, so their lines group under MISC_GetPathName.
constexpr const char* kFn = "MISC_GetPathName";

std::u16string root_folder(nx::Folder which) {
  return nx::to_utf16(nx::folder(which).string());
}

// The folder of the selector's high word, with a final '/'; empty when unknown or unreadable.
std::u16string folder_of(DWORD selector) {
  std::u16string folder;
  // Only the high word selects the folder; the low word is read by MISC_GetPathName.
  switch (selector & 0xFFFF0000u) {
    case MISC_PATH_COMMON_DOCUMENTS:
      // MISC_GetOSVersion returns 1 only when it cannot read the version, and then the user temp
      // folder stands in.
      folder =
          MISC_GetOSVersion() == 1 ? root_folder(nx::Folder::UserTemp) : nx::misc::common_documents_folder();
      break;
    case MISC_PATH_WINDOWS_TEMP:
      folder = root_folder(nx::Folder::WindowsTemp);
      break;
    case MISC_PATH_SYSTEM:
      folder = root_folder(nx::Folder::System);
      break;
    case MISC_PATH_WINDOWS:
      folder = root_folder(nx::Folder::Windows);
      break;
    case MISC_PATH_CURRENT: {
      WCHAR cwd[4096] = {};
      DWORD n = GetCurrentDirectory(4096, cwd);
      // A result of 4096 or more means the buffer was too small, and that is treated as an unknown
      // folder.
      if (n > 0 && n < 4096) folder = cwd;
      break;
    }
    case MISC_PATH_DRIVER:
      folder = root_folder(nx::Folder::DriverFolder);
      break;
    case MISC_PATH_USER_TEMP:
      folder = root_folder(nx::Folder::UserTemp);
      break;
    default:
      return {};
  }
  if (folder.empty()) return {};
  return nx::misc::with_separator(folder);
}

// Room for the terminator is required: 10 characters need a length of at least 11.
bool fits(const std::u16string& text, DWORD length) {
  return text.size() + 1 <= length;
}

}  // namespace

DWORD MISC_OSVersionCode(DWORD platformId, DWORD majorVersion, DWORD minorVersion) {
  if (platformId == VER_PLATFORM_WIN32s) return 0x10000002;
  if (platformId == VER_PLATFORM_WIN32_WINDOWS)
    return minorVersion == 0 ? 0x10000004 : minorVersion == 90 ? 0x10000010 : 0x10000008;
  if (platformId != VER_PLATFORM_WIN32_NT) return 0x10000080;
  if (majorVersion <= 3) return 0x10000020;
  if (majorVersion == 4) return 0x10000040;
  if (majorVersion == 5) return 0x10000100;
  if (majorVersion == 6) {
    switch (minorVersion) {
      case 1:
        return 0x10000800;
      case 2:
        return 0x10001000;
      case 3:
        return 0x10002000;
      default:
        return 0x10000200;
    }
  }
  return 0x10004000;
}

DWORD MISC_GetOSVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // 1 differs from every code of MISC_OSVersionCode, which lets callers spot the failure.
  if (!GetVersionEx(&info)) return 1;
  return MISC_OSVersionCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

// The buffer is emptied before any lookup, so every later failure leaves an empty string in it.
BOOL MISC_GetPathName(LPWSTR buffer, DWORD length, DWORD selector) {
  DbgScope scope(kFn);
  if (!buffer || length == 0) {
    Dbg_LogError(kFn, "get directory fail!");
    return FALSE;
  }
  buffer[0] = 0;
  std::u16string folder = folder_of(selector);
  if (folder.empty()) {
    Dbg_LogError(kFn, "get directory fail!");
    return FALSE;
  }
  if (!nx::misc::is_directory(folder)) {
    Dbg_LogError(kFn, "directory %s not exist", nx::to_utf8(folder).c_str());
    Dbg_LogError(kFn, "get directory fail!");
    return FALSE;
  }
  std::u16string result;
  // Low word 0 means the folder itself; any value other than the two status-file values is handed
  // to make_temp_name as its extension flags.
  DWORD inside = selector & 0xFFFFu;
  if (inside == 0) {
    result = folder;
  } else if (inside == MISC_PATH_STATUS_FILE || inside == MISC_PATH_STATUS_FILE_NAME) {
    result = folder + kStatusFileName;
    if (inside == MISC_PATH_STATUS_FILE) {
      // A file that is not UTF-16 is replaced, a missing one created, in one step each and under
      // the ini writers' lock, so that a process doing the same at once, or the language monitor
      // writing its status, never loses what the other wrote.
      if (MISC_CheckUniFile(result.c_str()) != 1 &&
          !nx::make_unicode_profile(nx::misc::native_path(result), true))
        Dbg_LogError(kFn, "create file %s fail: %s", nx::to_utf8(result).c_str(),
                     nx::profile_last_problem().c_str());
    }
  } else if (!nx::make_temp_name(folder, inside, result, Sleep)) {
    return FALSE;
  }
  if (!fits(result, length)) {
    Dbg_LogError(kFn, "buffer of %d characters is too small for %s", static_cast<int>(length),
                 nx::to_utf8(result).c_str());
    return FALSE;
  }
  std::copy(result.begin(), result.end(), buffer);
  buffer[result.size()] = 0;
  Dbg_Log(kFn, "pathname = %s", nx::to_utf8(result).c_str());
  return TRUE;
}

// Falls back to the System folder with a trailing '/'. A result of size 1 is just the "/" that
// with_separator makes from an empty folder, so it is rejected.
BOOL MISC_GetDirectory(LPWSTR buffer, DWORD length) {
  DbgScope scope("MISC_GetDirectory");
  if (MISC_GetPathName(buffer, length, MISC_PATH_COMMON_DOCUMENTS)) return TRUE;
  Dbg_Log("MISC_GetDirectory", "Dir doesn't exist. (%s)",
          nx::to_utf8(nx::misc::common_documents_folder()).c_str());
  std::u16string system = nx::misc::with_separator(root_folder(nx::Folder::System));
  if (!buffer || system.size() <= 1 || !fits(system, length)) return FALSE;
  std::copy(system.begin(), system.end(), buffer);
  buffer[system.size()] = 0;
  return TRUE;
}

// kind 0, 1 or 2 picks the file. When the common documents folder is unknown, the bare file name
// is still written but FALSE is returned.
BOOL FAX_GetPathName(LPWSTR buffer, DWORD length, DWORD kind) {
  DbgScope scope("FAX_GetPathName");
  static constexpr const char16_t* kNames[] = {u"str.ini", u"WabGet.ini", u"cover.ini"};
  if (!buffer || length == 0 || kind > 2) return FALSE;
  buffer[0] = 0;
  std::u16string folder = nx::misc::common_documents_folder();
  bool ok = !folder.empty();
  std::u16string path = ok ? nx::misc::with_separator(folder) + kNames[kind] : std::u16string(kNames[kind]);
  if (!fits(path, length)) return FALSE;
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  Dbg_Log("FAX_GetPathName", "pathname = %s", nx::to_utf8(path).c_str());
  return ok ? TRUE : FALSE;
}
