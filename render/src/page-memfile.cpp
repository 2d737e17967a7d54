// The named blocks of the pay-print exchange. A block this process wrote stays open here: a
// mapping lives only while some process holds it, and the pay-print program opens it later.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/page-jobhooks.h"
#include "nx/shmem.h"
#include "nx/strings.h"

namespace {

std::mutex g_blocks_mutex;
// The handles of the blocks written by this process, by name; guarded by g_blocks_mutex.
std::map<std::u16string, HANDLE> g_blocks;

}  // namespace

BOOL Page_WriteMsgToMemFile(LPCWSTR name, const void* data, std::size_t length) {
  DbgScope scope("Page_WriteMsgToMemFile");
  if (name == nullptr || (data == nullptr && length != 0)) return FALSE;
  HANDLE h = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                               static_cast<DWORD>(ATM_BLOCK_BYTES), name);
  if (h == nullptr) {
    Dbg_LogError("Page_WriteMsgToMemFile", "CreateFileMapping Failed, Error = %d",
                 static_cast<int>(GetLastError()));
    return FALSE;
  }
  auto* view = static_cast<BYTE*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, ATM_BLOCK_BYTES));
  if (view == nullptr) {
    Dbg_LogError("Page_WriteMsgToMemFile", "MapViewOfFile Failed, Error = %d",
                 static_cast<int>(GetLastError()));
    CloseHandle(h);
    return FALSE;
  }
  const std::size_t n = std::min(length, ATM_BLOCK_BYTES);
  // The rest is zero, so an answer shorter than the last one leaves nothing of it behind.
  std::memset(view, 0, ATM_BLOCK_BYTES);
  if (n > 0) std::memcpy(view, data, n);
  UnmapViewOfFile(view);
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  auto [it, added] = g_blocks.try_emplace(std::u16string(nx::u16view(name)), h);
  if (!added) CloseHandle(h);  // the first handle keeps it open already
  return TRUE;
}

BOOL Page_ReadMsgFromMemFile(LPCWSTR name, char* buffer) {
  DbgScope scope("Page_ReadMsgFromMemFile");
  if (name == nullptr || buffer == nullptr) return FALSE;
  HANDLE h = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (h == nullptr) {
    Dbg_LogError("Page_ReadMsgFromMemFile", "OpenFileMapping Failed, Error = %d",
                 static_cast<int>(GetLastError()));
    return FALSE;
  }
  const void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, ATM_BLOCK_BYTES);
  if (view == nullptr) {
    Dbg_LogError("Page_ReadMsgFromMemFile", "MapViewOfFile Failed, Error = %d",
                 static_cast<int>(GetLastError()));
    CloseHandle(h);
    return FALSE;
  }
  std::memcpy(buffer, view, ATM_BLOCK_BYTES);
  UnmapViewOfFile(view);
  CloseHandle(h);
  return TRUE;
}

void Page_CloseMemFiles() {
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  for (auto& [name, h] : g_blocks) CloseHandle(h);
  g_blocks.clear();
}
