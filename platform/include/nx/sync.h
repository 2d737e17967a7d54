// Time, threads and synchronisation with Windows' observable behaviour.
//
// - GetTickCount: milliseconds since boot (CLOCK_BOOTTIME, so time in suspend counts as on
//   Windows), as a 32-bit number that wraps after 49.7 days; differences must be taken in
//   unsigned 32-bit arithmetic, as callers on Windows do.
// - Sleep(INFINITE) never returns.
// - GetLocalTime: local time of the process's time zone, with milliseconds.
// - Threads: CreateThread starts the routine at once (CREATE_SUSPENDED is not supported and fails
//   with ERROR_NOT_SUPPORTED; the stack size is ignored). The handle works with
//   WaitForSingleObject (the join) and GetExitCodeThread and stays valid after the thread ended
//   until CloseHandle; closing it does not stop the thread. SetThreadPriority is accepted and
//   ignored: an ordinary Linux user cannot raise a thread's priority, and nothing here depends on
//   it. There is no way to end another thread by force (TerminateThread): threads that may block
//   must be ended by their own time-outs or flags.
// - Events: unnamed, manual or automatic reset; an automatic event releases one waiter per
//   SetEvent. A name is not supported (ERROR_NOT_SUPPORTED).
// - Critical sections: recursive, as on Windows; the record may live in zero-filled memory but must
//   be initialised with InitializeCriticalSection before use.
// - Named mutex (CreateMutex with a name): a lock file under the root's "locks" folder held with
//   flock. The object exists while a handle holds the lock, so it vanishes with its holder, also
//   when the holder process is killed. CreateMutex takes the lock when it is free (last error
//   ERROR_SUCCESS, the caller owns it whatever bInitialOwner says); when another handle holds it,
//   CreateMutex still returns a handle, which does not hold it, with ERROR_ALREADY_EXISTS.
//   WaitForSingleObject on such a handle waits until it can take the lock; ReleaseMutex and
//   CloseHandle give it back. Ownership is per handle, not per thread (ReleaseMutex from another
//   thread works). Names are case-sensitive; "Global\" and "Local\" prefixes are ignored (one
//   session). Unnamed mutexes are not supported (ERROR_INVALID_PARAMETER).
// - GlobalMemoryStatusEx: physical memory from /proc/meminfo (MemTotal, MemAvailable).
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "nx/handle.h"
#include "nx/wintypes.h"

// ---- time ----
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD dwMilliseconds);
void GetLocalTime(SYSTEMTIME* lpSystemTime);

// ---- threads ----
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;

// lpThreadAttributes must be null (no security descriptors); *lpThreadId receives the new
// thread's id (as GetCurrentThreadId reports it inside the thread).
HANDLE CreateThread(void* lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
// STILL_ACTIVE while the thread runs, then the routine's result.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);

// ---- events ----
HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// ---- critical sections ----
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void EnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void LeaveCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void DeleteCriticalSection(CRITICAL_SECTION* lpCriticalSection);

// ---- named mutex ----
inline constexpr DWORD ERROR_NOT_OWNER = 288;
HANDLE CreateMutex(void* lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// ---- memory ----
struct MEMORYSTATUSEX {
  DWORD dwLength;      // set to sizeof(MEMORYSTATUSEX) before the call
  DWORD dwMemoryLoad;  // percent of physical memory in use
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* lpBuffer);

namespace nx {

// The 32-bit tick count for a number of milliseconds since boot (the low 32 bits).
constexpr DWORD tick_count_of(std::uint64_t milliseconds) {
  return static_cast<DWORD>(milliseconds);
}

// Available physical memory in MB (MemAvailable), 0 when it cannot be read.
DWORD available_memory_mb();

// The lock file that stands for the named mutex `name` (for tests and diagnostics).
std::string named_mutex_file(std::u16string_view name);

}  // namespace nx
