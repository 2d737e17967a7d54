/*
 * Fills MEMORYSTATUSEX from /proc/meminfo: physical memory from MemTotal and MemAvailable, the
 * page file as RAM plus swap, and fixed virtual-space figures. available_memory_mb reduces this to
 * available RAM in MiB.
 */
#include <cstdio>
#include <cstring>

#include "nx/lasterror.h"
#include "nx/sync.h"

namespace {

// Reads "Name: value kB" lines of /proc/meminfo; false when the file cannot be read.
bool read_meminfo(ULONGLONG& total_kb, ULONGLONG& available_kb, ULONGLONG& swap_total_kb,
                  ULONGLONG& swap_free_kb) {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return false;
  char line[256];
  int found = 0;
  while (std::fgets(line, sizeof line, f)) {
    char name[64];
    unsigned long long value = 0;
    // Lines that do not parse as a name, a colon and a number are skipped; the values are in kB.
    if (std::sscanf(line, "%63[^:]: %llu", name, &value) != 2) continue;
    if (std::strcmp(name, "MemTotal") == 0) total_kb = value, found |= 1;
    if (std::strcmp(name, "MemAvailable") == 0) available_kb = value, found |= 2;
    if (std::strcmp(name, "SwapTotal") == 0) swap_total_kb = value;
    if (std::strcmp(name, "SwapFree") == 0) swap_free_kb = value;
  }
  std::fclose(f);
  // Only MemTotal and MemAvailable are required; missing swap lines leave the swap figures at the
  // caller's zeros.
  return found == 3;
}

}  // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* lpBuffer) {
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG total = 0, avail = 0, swap_total = 0, swap_free = 0;
  if (!read_meminfo(total, avail, swap_total, swap_free)) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  lpBuffer->ullTotalPhys = total * 1024;
  lpBuffer->ullAvailPhys = avail * 1024;
  // Example: 16,000,000 kB total with 4,000,000 kB available gives 100 - 25 = 75 percent; a total
  // of 0 gives 0 instead of dividing by zero.
  lpBuffer->dwMemoryLoad = total ? static_cast<DWORD>(100 - avail * 100 / total) : 0;
  lpBuffer->ullTotalPageFile = (total + swap_total) * 1024;
  lpBuffer->ullAvailPageFile = (avail + swap_free) * 1024;
  lpBuffer->ullTotalVirtual = 1ull << 47;  // the user address space of x86-64
  lpBuffer->ullAvailVirtual = 1ull << 47;
  lpBuffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}

namespace nx {

DWORD available_memory_mb() {
  MEMORYSTATUSEX st{};
  st.dwLength = sizeof st;
  if (!GlobalMemoryStatusEx(&st)) return 0;
  // Shifting by 20 turns bytes into MiB, rounding down; a failed query also gives 0.
  return static_cast<DWORD>(st.ullAvailPhys >> 20);
}

}  // namespace nx
