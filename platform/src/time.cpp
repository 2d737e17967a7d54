/*
 * Windows time calls over POSIX clocks. Tick counts come from CLOCK_BOOTTIME, so time spent
 * suspended is counted. Sleep goes through std::this_thread, and local wall-clock time is split
 * into SYSTEMTIME fields.
 */
#include <time.h>

#include <chrono>
#include <thread>

#include "nx/sync.h"

ULONGLONG GetTickCount64() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  // For example, tv_sec 12 and tv_nsec 345678901 give 12000 + 345 = 12345 ms.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount() {
  return nx::tick_count_of(GetTickCount64());
}

void Sleep(DWORD dwMilliseconds) {
  // INFINITE never returns; it sleeps in day-long steps.
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime) return;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  // tm_year counts from 1900 and tm_mon from 0, while SYSTEMTIME uses the full year and months
  // from 1.
  lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
  // A leap second (tm_sec 60) is shown as 59, as Windows has no such second.
  lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Truncated rather than rounded, so 999999999 ns gives 999 ms.
  lpSystemTime->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}
