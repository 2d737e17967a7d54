/*
 * Implements the Windows folder queries and GetTempFileName on POSIX paths. Folder paths come from
 * nx::folder_path or getcwd, are converted to UTF-16 and handed out by hand_out. A null or short
 * buffer gets the needed size including the terminator, while a buffer that fits gets the text and
 * its length without the terminator. GetTempFileName builds "<dir>/<up to 3 prefix
 * chars><hex>.tmp". When uUnique is 0 it claims a free number by creating the file with O_EXCL.
 */
#include "nx/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

// Copies by the Windows size protocol.
DWORD hand_out(const std::u16string& text, LPWSTR buffer, DWORD size) {
  // Example: a 10-character path with size 10 copies nothing and returns 11, and with size 11 it
  // copies 10 characters plus the terminator and returns 10.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

DWORD folder_out(nx::Folder which, bool separator, LPWSTR buffer, DWORD size) {
  std::filesystem::path p;
  if (!nx::folder_path(which, p)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::u16string text = nx::to_utf16(p.string());
  // Only the temp path gets a trailing '/'; the Windows and system folders are returned without
  // one.
  if (separator) text += u'/';
  return hand_out(text, buffer, size);
}

}  // namespace

DWORD GetTempPath(DWORD nBufferLength, LPWSTR lpBuffer) {
  return folder_out(nx::Folder::UserTemp, true, lpBuffer, nBufferLength);
}
UINT GetWindowsDirectory(LPWSTR lpBuffer, UINT uSize) {
  return folder_out(nx::Folder::Windows, false, lpBuffer, uSize);
}
UINT GetSystemDirectory(LPWSTR lpBuffer, UINT uSize) {
  return folder_out(nx::Folder::System, false, lpBuffer, uSize);
}

DWORD GetCurrentDirectory(DWORD nBufferLength, LPWSTR lpBuffer) {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return hand_out(nx::to_utf16(cwd), lpBuffer, nBufferLength);
}

UINT GetTempFileName(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base(nx::u16view(lpPathName));
  if (base.empty()) base = u".";
  if (base.back() != u'/') base += u'/';
  base += nx::u16view(lpPrefixString).substr(0, 3);
  auto name_for = [&](UINT n) {
    char hex[8];
    // Only the low 16 bits are used, so uUnique 0x12345 yields a name ending in "2345.tmp".
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
    return base + nx::to_utf16(hex) + u".tmp";
  };
  auto give = [&](const std::u16string& name, UINT n) -> UINT {
    // Names of MAX_PATH characters or more are refused, so the copy and its terminator stay within
    // MAX_PATH characters.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::copy(name.begin(), name.end(), lpTempFileName);
    lpTempFileName[name.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return n;
  };
  // A nonzero uUnique neither creates nor checks a file; the number is returned masked to 16 bits.
  if (uUnique != 0) return give(name_for(uUnique), uUnique & 0xFFFFu);

  // Mixing the tick count with the process id spreads the first number tried; 0 becomes 1 because
  // a return of 0 signals failure.
  UINT start = ((GetTickCount() ^ static_cast<UINT>(::getpid() * 7919u)) & 0xFFFFu);
  if (start == 0) start = 1;
  UINT n = start;
  do {
    std::u16string name = name_for(n);
    std::string path;
    if (name.size() >= MAX_PATH || !nx::utf16_to_utf8(name, path)) {
      SetLastError(name.size() >= MAX_PATH ? ERROR_BUFFER_OVERFLOW : ERROR_INVALID_NAME);
      return 0;
    }
    // O_EXCL makes the open fail with EEXIST when the name is taken, so an existing file is never
    // claimed; the new empty file stays for the caller.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return give(name, n);
    }
    if (errno != EEXIST) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
      return 0;
    }
    // Numbers wrap from 0xFFFF to 1, so each of the 65535 nonzero numbers is tried once before
    // ERROR_FILE_EXISTS.
    n = n == 0xFFFFu ? 1 : n + 1;
  } while (n != start);
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
