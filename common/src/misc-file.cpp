/*
 * Provides file helpers that take UTF-16 paths, turn each into a native path through native_path,
 * and run plain POSIX calls on the result; an empty mapped path always counts as failure.
 * MISC_CheckUniFile and MISC_Remove retry with 200 ms pauses, so a file briefly held elsewhere
 * does not fail at once. MISC_CopyFile streams the source through one GlobalAlloc block and
 * removes a target it created if any step fails. MISC_AsciiToUTF8 converts through UTF-16 into a
 * caller buffer. Each function has its own return codes, and these are not interchangeable.
 */
#include "nx/misc-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "misc-private.h"
#include "nx/dbglog.h"
#include "nx/fdio.h"
#include "nx/memory.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

// UTF-8 form of a path, used only for log text.
std::string u8(LPCWSTR path) {
  return nx::to_utf8(path);
}

// Reads up to `size` bytes; fewer only at the end of the file. -1 on error.
ssize_t read_full(int fd, BYTE* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    // A signal interrupting the read is not an error; the same read is issued again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file: the caller gets the shorter count.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

// Returns 1 when the file starts with the bytes FF FE. Returns -2 when it opens but is shorter
// than two bytes, unreadable, or starts otherwise. Returns -1 when it is missing or could not be
// opened in any attempt.
int MISC_CheckUniFile(LPCWSTR path) {
  constexpr const char* kFn = "MISC_CheckUniFile";
  DbgScope scope(kFn);
  std::filesystem::path p = nx::misc::native_path(path);
  // Five attempts with four pauses between them, about 800 ms at most; only errors other than
  // "does not exist" are retried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(200);
    int fd = p.empty() ? -1 : ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (p.empty() || errno == ENOENT || errno == ENOTDIR) break;
      continue;  // another holder may let go: try again
    }
    BYTE bom[2] = {};
    ssize_t n = read_full(fd, bom, 2);
    ::close(fd);
    if (n == 2 && bom[0] == 0xFF && bom[1] == 0xFE) return 1;
    Dbg_Log(kFn, "file not unicode!");
    return -2;
  }
  Dbg_Log(kFn, "file not found!");
  return -1;
}

// Returns TRUE only when make_unicode_profile succeeds; the reason for a failure comes from
// profile_last_problem.
BOOL MISC_CreateUniFile(LPCWSTR path) {
  constexpr const char* kFn = "MISC_CreateUniFile";
  DbgScope scope(kFn);
  Dbg_Log(kFn, "create file %s", u8(path).c_str());
  std::filesystem::path p = nx::misc::native_path(path);
  if (p.empty() || !nx::make_unicode_profile(p, false)) {
    Dbg_LogError(kFn, "create file %s fail: %s", u8(path).c_str(), nx::profile_last_problem().c_str());
    return FALSE;
  }
  return TRUE;
}

// A file that is already absent counts as removed.
BOOL MISC_Remove(LPCWSTR path) {
  constexpr const char* kFn = "MISC_Remove";
  DbgScope scope(kFn);
  Dbg_Log(kFn, "remove file %s", u8(path).c_str());
  std::filesystem::path p = nx::misc::native_path(path);
  if (p.empty()) return FALSE;
  // Attempts happen at waited = 0, 200, … 2000, which is 11 tries and 10 pauses; after the try at
  // 2000 the loop breaks, so errno still holds that try's error for the log.
  for (int waited = 0;; waited += 200) {
    if (::unlink(p.c_str()) == 0 || errno == ENOENT) return TRUE;
    if (waited >= 2000) break;
    Sleep(200);
  }
  Dbg_LogError(kFn, "remove file %s fail: %s", u8(path).c_str(), std::strerror(errno));
  return FALSE;
}

BOOL MISC_Rename(LPCWSTR oldPath, LPCWSTR newPath) {
  constexpr const char* kFn = "MISC_Rename";
  DbgScope scope(kFn);
  std::filesystem::path from = nx::misc::native_path(oldPath), to = nx::misc::native_path(newPath);
  Dbg_Log(kFn, "do rename.");
  // rename() replaces an existing target in one step: there is no moment without either file.
  int rc = (!from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0) ? 1 : 0;
  Dbg_Log(kFn, "rc = %d", rc);
  return rc;
}

// Returns 1 on success, -4 when the source or target cannot be opened, -1 or -5 when the buffer
// cannot be allocated or locked, and -2 on a read, write or close error.
int MISC_CopyFile(LPCWSTR source, LPCWSTR target) {
  constexpr const char* kFn = "MISC_CopyFile";
  DbgScope scope(kFn);
  std::filesystem::path from = nx::misc::native_path(source), to = nx::misc::native_path(target);
  int in = from.empty() ? -1 : ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Dbg_LogError(kFn, "can't open source file %s", u8(source).c_str());
    return -4;
  }
  HGLOBAL block = GlobalAlloc(GHND, kCopyChunkBytes);
  if (!block) {
    ::close(in);
    Dbg_LogError(kFn, "MEMALLOC fail!");
    return -1;
  }
  auto* buffer = static_cast<BYTE*>(GlobalLock(block));
  if (!buffer) {
    GlobalFree(block);
    ::close(in);
    Dbg_LogError(kFn, "lock memory fail!");
    return -5;
  }
  int rc = 1;
  int out = -1;
  for (bool first = true;; first = false) {
    ssize_t n = read_full(in, buffer, kCopyChunkBytes);
    if (n < 0 || (n == 0 && first)) {  // an empty source counts as a read failure
      Dbg_LogError(kFn, "read source file data error!");
      rc = -2;
      break;
    }
    if (n == 0) break;
    // The target is opened only after the first non-empty read, so an empty or unreadable source
    // never creates or truncates it.
    if (out < 0) {
      out = to.empty() ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (out < 0) {
        Dbg_LogError(kFn, "can't open target file %s", u8(target).c_str());
        rc = -4;
        break;
      }
    }
    if (!nx::write_all(out, buffer, static_cast<std::size_t>(n))) {
      Dbg_LogError(kFn, "write target file data error!");
      rc = -2;
      break;
    }
  }
  // close can report a write that failed late, so its error turns a success into -2.
  if (out >= 0 && ::close(out) != 0 && rc == 1) {
    Dbg_LogError(kFn, "write target file data error!");
    rc = -2;
  }
  // Only a target this call opened is removed; when opening it failed, out stays -1.
  if (out >= 0 && rc != 1) ::unlink(to.c_str());  // no half-copied target stays behind
  GlobalUnlock(block);
  GlobalFree(block);
  ::close(in);
  return rc;
}

// On any failure out holds an empty string. For example, a 5-byte UTF-8 result needs outSize of at
// least 6 to leave room for the terminator.
BOOL MISC_AsciiToUTF8(const char* text, char* out, DWORD outSize) {
  constexpr const char* kFn = "MISC_AsciiToUTF8";
  DbgScope scope(kFn);
  if (!text || !out || outSize == 0) return FALSE;
  out[0] = 0;
  std::string_view in(text);
  Dbg_Log(kFn, "string len = %d", static_cast<int>(in.size()));
  std::u16string wide;
  std::string utf8;
  // An empty input skips the ANSI step and yields an empty result.
  if ((!in.empty() && !nx::ansi_to_utf16(in, wide)) || !nx::utf16_to_utf8(wide, utf8)) {
    Dbg_LogError(kFn, "convert fail!");
    return FALSE;
  }
  if (utf8.size() + 1 > outSize) {
    Dbg_LogError(kFn, "buffer of %d bytes is too small for %d bytes", static_cast<int>(outSize),
                 static_cast<int>(utf8.size() + 1));
    return FALSE;
  }
  std::memcpy(out, utf8.c_str(), utf8.size() + 1);
  return TRUE;
}
