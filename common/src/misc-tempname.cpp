/*
 * Builds a temporary file name under a named system mutex. A random pause spreads out callers that
 * start together, GetTempFileName supplies a unique base, and the file it creates is deleted. The
 * extension is then replaced by the local minute, second and millisecond plus two random numbers 1
 * to 99, followed by the extensions the selector flags ask for. The mutex is closed on every path
 * after it is taken.
 */
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "misc-private.h"
#include "nx/dbglog.h"
#include "nx/folders.h"
#include "nx/lasterror.h"
#include "nx/misc-path.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace nx {
namespace {

constexpr const char* kFn = "MISC_GetPathName";

// Takes the named mutex the way every component does: create it; while it exists, close the
// handle and try again 100 ms later. nullptr when it cannot be created at all.
HANDLE lock_names() {
  for (;;) {
    HANDLE m = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
    DWORD err = GetLastError();
    if (!m) {
      Dbg_LogError(kFn, "CreateMutex fail! error = %d", static_cast<int>(err));
      return nullptr;
    }
    // Access denied is treated like "already exists": another holder is assumed, so the call
    // waits.
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) return m;
    auto id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m));
    if (err == ERROR_ALREADY_EXISTS)
      Dbg_Log(kFn, "ERROR_ALREADY_EXISTS, %x", id);
    else
      Dbg_Log(kFn, "ERROR_ACCESS_DENIED %x", id);
    CloseHandle(m);
    Dbg_Log(kFn, "Sleep 100 for next time");
    Sleep(100);
  }
}

// A number 1..99.
DWORD one_to_99(std::minstd_rand& rng) {
  // rng() % 99 is 0 to 98, so the result is 1 to 99.
  return 1 + static_cast<DWORD>(rng() % 99);
}

}  // namespace

bool make_temp_name(const std::u16string& folder, DWORD selector, std::u16string& out, TempNamePause pause) {
  out.clear();
  HANDLE mutex = lock_names();
  if (!mutex) return false;

  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::minstd_rand rng(static_cast<std::minstd_rand::result_type>(tv.tv_sec * 1000000 + tv.tv_usec));
  DWORD r1 = one_to_99(rng);
  // Pauses 10 to 990 ms.
  pause(r1 * 10);
  // Reseeding from the tick count after the pause makes r2 independent of r1's sequence.
  rng.seed(GetTickCount());
  DWORD r2 = one_to_99(rng);

  WCHAR name[MAX_PATH] = {};
  // When the requested folder fails, the system temp path is used, and the name then lies outside
  // the requested folder.
  bool made = GetTempFileName(folder.c_str(), u"$", 0, name) != 0;
  if (!made) {
    WCHAR temp[MAX_PATH] = {};
    DWORD n = GetTempPath(MAX_PATH, temp);
    made = n > 0 && n < MAX_PATH && GetTempFileName(temp, u"$", 0, name) != 0;
  }
  if (!made) {
    Dbg_LogError(kFn, "create temp file name fail!");
    CloseHandle(mutex);
    Dbg_Log(kFn, "CloseHandle Mutex");
    return false;
  }
  std::u16string result(u16view(name));
  ::unlink(misc::native_path(result).c_str());
  if (std::size_t dot = result.rfind(u'.'); dot != std::u16string::npos) result.erase(dot);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char suffix[64];
  // For minute 7, second 3, millisecond 45, r1 12 and r2 80 this gives "7_3_45_12_80".
  std::snprintf(suffix, sizeof suffix, "%d_%d_%d_%d_%d", now.wMinute, now.wSecond, now.wMilliseconds,
                static_cast<int>(r1), static_cast<int>(r2));
  result += to_utf16(suffix);
  // The flags may combine, for example ".txt.bmp".
  if (selector & MISC_PATH_TXT) result += u".txt";
  if (selector & MISC_PATH_BMP) result += u".bmp";
  if (selector & MISC_PATH_SPL) result += u".spl";
  CloseHandle(mutex);
  Dbg_Log(kFn, "CloseHandle Mutex");
  out = std::move(result);
  return true;
}

}  // namespace nx
