/*
 * Checks the synchronisation and system calls against their Windows behaviour: the 32-bit tick
 * count and its wrap, local time, threads and their handles, automatic and manual events,
 * recursive critical sections, and named mutexes that behave as an exclusive name. The named-mutex
 * tests fork so that a second process competes for the same name; the one with a killed holder
 * uses a pipe so the parent acts only once the child holds the name. The counter file under the
 * test root is the shared state in the cross-process test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "nx/lasterror.h"
#include "nx/sync.h"
#include "nx_test_root.h"

namespace {

using nxtest::RootTest;

// The tick is the low 32 bits of the millisecond count. Across the first wrap, 0x100000005 gives
// 5, and 5 - 0xFFFFFFF0 in 32-bit arithmetic is 21; in the last case the earlier tick is
// 0xFFFFFFFF - 29999 = 0xFFFF8AD0 and the later is 0, 30000 apart.
TEST(Ticks, ThirtyTwoBitCountWrapsAndDifferencesStayRight) {
  struct Case {
    std::uint64_t earlier_ms, later_ms;
    DWORD earlier_tick, later_tick, elapsed;
  };
  const Case cases[] = {
      {1000, 1500, 1000, 1500, 500},
      {0xFFFFFFF0ull, 0x100000005ull, 0xFFFFFFF0u, 5u, 21},  // across the wrap
      {0x2FFFFFFFFull, 0x300000000ull, 0xFFFFFFFFu, 0u, 1},  // third wrap
      {0xFFFFFFFFull - 29999, 0xFFFFFFFFull + 1, 0xFFFF8AD0u, 0u, 30000},
  };
  for (const Case& c : cases) {
    DWORD a = nx::tick_count_of(c.earlier_ms), b = nx::tick_count_of(c.later_ms);
    EXPECT_EQ(a, c.earlier_tick);
    EXPECT_EQ(b, c.later_tick);
    EXPECT_EQ(static_cast<DWORD>(b - a), c.elapsed);  // what callers compute
  }
  // The live count is the low half of the 64-bit one and moves forward with Sleep.
  DWORD t0 = GetTickCount();
  // Two reads taken back to back may differ by one millisecond, hence the tolerance of 1.
  EXPECT_LE(static_cast<DWORD>(t0 - nx::tick_count_of(GetTickCount64())), 1u);
  Sleep(30);
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - t0), 30u);
}

TEST(Time, LocalTimeIsTheLocalClock) {
  SYSTEMTIME st{};
  std::time_t now = std::time(nullptr);
  GetLocalTime(&st);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(st.wYear, tm.tm_year + 1900);
  EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
  EXPECT_EQ(st.wDay, tm.tm_mday);
  EXPECT_EQ(st.wDayOfWeek, tm.tm_wday);
  EXPECT_LT(st.wMilliseconds, 1000);
}

// Shared by the test and its workers: go holds each worker until the test signals it, and ran
// counts the workers that got past it.
struct ThreadArgs {
  HANDLE go;
  std::atomic<int> ran{0};
};

// Returns 42 so the test can tell the thread's own exit code apart from STILL_ACTIVE.
DWORD worker(LPVOID p) {
  auto* args = static_cast<ThreadArgs*>(p);
  WaitForSingleObject(args->go, INFINITE);
  args->ran.fetch_add(1);
  return 42;
}

TEST(Threads, JoinExitCodeAndHandleLifetime) {
  ThreadArgs args;
  args.go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, worker, &args, 0, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));  // accepted, ignored
  // The worker is blocked on the unsignalled event, so the wait times out and the exit code still
  // reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(args.go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
  // A second close of the same handle fails with ERROR_INVALID_HANDLE, and a wait on the closed
  // handle returns WAIT_FAILED.
  EXPECT_FALSE(CloseHandle(t));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);

  // Closing the handle of a running thread does not stop it.
  ResetEvent(args.go);
  HANDLE t2 = CreateThread(nullptr, 0, worker, &args, 0, nullptr);
  ASSERT_TRUE(CloseHandle(t2));
  SetEvent(args.go);
  // Polls for up to about one second (500 rounds of 2 ms) for the second worker to count itself.
  for (int i = 0; i < 500 && args.ran.load() < 2; ++i) Sleep(2);
  EXPECT_EQ(args.ran.load(), 2);
  CloseHandle(args.go);
}

// Each waiter gives up after 300 ms, so with automatic reset the waiter that is not released
// returns on its own and both joins finish.
TEST(Events, AutomaticResetReleasesOneWaiterManualReleasesAll) {
  for (BOOL manual : {FALSE, TRUE}) {
    HANDLE e = CreateEvent(nullptr, manual, FALSE, nullptr);
    std::atomic<int> released{0};
    auto waiter = [&] {
      if (WaitForSingleObject(e, 300) == WAIT_OBJECT_0) released.fetch_add(1);
    };
    std::thread a(waiter), b(waiter);
    // The pause gives both threads time to start waiting before the event is set.
    Sleep(30);
    SetEvent(e);
    a.join();
    b.join();
    EXPECT_EQ(released.load(), manual ? 2 : 1) << "manual " << manual;
    // Afterwards the automatic event has reset itself by releasing one waiter, while the manual
    // one stays signalled.
    EXPECT_EQ(WaitForSingleObject(e, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    CloseHandle(e);
  }
  HANDLE signalled = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(signalled, 0), WAIT_OBJECT_0);
  // An event created signalled with automatic reset satisfies one wait and is then unsignalled
  // again.
  EXPECT_EQ(WaitForSingleObject(signalled, 10), WAIT_TIMEOUT);
  CloseHandle(signalled);
  // Named events are refused with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, u"named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(CriticalSections, AreRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // Each enter has to be matched by one leave, so the section is left twice below.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner may enter again
  bool other = true;
  std::thread t([&] { other = TryEnterCriticalSection(&cs); });
  t.join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

// A named mutex acts as an exclusive name: only the creator that gets ERROR_SUCCESS holds it, a
// second create returns a handle with ERROR_ALREADY_EXISTS whose wait times out, and closing the
// holder's handle passes ownership on.
TEST_F(RootTest, NamedMutexIsCreateExclusiveAndGivesBackOnClose) {
  HANDLE a = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");  // another thread, same process
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(b, 20), WAIT_TIMEOUT);
  HANDLE other = CreateMutex(nullptr, FALSE, u"misc_getpathname");  // names are case-sensitive
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(other);
  CloseHandle(a);
  EXPECT_EQ(WaitForSingleObject(b, 1000), WAIT_OBJECT_0);  // now b holds it
  EXPECT_TRUE(ReleaseMutex(b));
  // b has already released its hold, so a second release fails with ERROR_NOT_OWNER.
  EXPECT_FALSE(ReleaseMutex(b));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(b);
  // With every handle to the name closed, a new create succeeds as the first one again.
  HANDLE c = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(c);
}

// The way the temporary-name code uses it: create until the name is free, do the work, close.
void locked_increment(const std::string& counter_file, int rounds) {
  // Getting ERROR_SUCCESS from the create means this caller took the name; a handle that came back
  // with another error is closed before retrying after 1 ms.
  for (int i = 0; i < rounds; ++i) {
    HANDLE m;
    for (;;) {
      m = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
      if (m && GetLastError() == ERROR_SUCCESS) break;
      if (m) CloseHandle(m);
      Sleep(1);
    }
    int value = 0;
    if (std::FILE* f = std::fopen(counter_file.c_str(), "r")) {
      // A counter that cannot be parsed is set far below zero so that the final total is plainly
      // wrong; a missing file counts as 0.
      if (std::fscanf(f, "%d", &value) != 1) value = -1000000;
      std::fclose(f);
    }
    // Yielding between the read and the write widens the window in which a second holder would
    // lose an increment.
    std::this_thread::yield();
    if (std::FILE* f = std::fopen(counter_file.c_str(), "w")) {
      std::fprintf(f, "%d", value + 1);
      std::fclose(f);
    }
    CloseHandle(m);
  }
}

// Parent and forked child each add 200 to one file, so the total of 400 holds only if the name
// kept their read-write steps from overlapping.
TEST_F(RootTest, NamedMutexExcludesAcrossProcesses) {
  std::string counter = (root() / "counter").string();
  constexpr int kRounds = 200;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    locked_increment(counter, kRounds);
    ::_exit(0);
  }
  locked_increment(counter, kRounds);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::ifstream in(counter);
  int value = 0;
  in >> value;
  EXPECT_EQ(value, 2 * kRounds);  // no lost increment: the two never held it at once
}

// The pipe makes the parent wait until the child has tried for the name; the child then sleeps in
// pause until it is killed.
TEST_F(RootTest, NamedMutexVanishesWhenItsHolderIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE m = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
    char ok = (m && GetLastError() == ERROR_SUCCESS) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  // While the child lives, the name is reported as taken.
  HANDLE m = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(m);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // After SIGKILL and waitpid the name is free again, with no close ever done by the child.
  m = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(m);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Memory, AvailablePhysicalMemoryIsReported) {
  MEMORYSTATUSEX st{};
  st.dwLength = sizeof st;
  ASSERT_TRUE(GlobalMemoryStatusEx(&st));
  EXPECT_GT(st.ullTotalPhys, 0u);
  EXPECT_LE(st.ullAvailPhys, st.ullTotalPhys);
  EXPECT_LE(st.dwMemoryLoad, 100u);
  DWORD mb = nx::available_memory_mb();
  EXPECT_GT(mb, 0u);
  // Shifting by 20 turns bytes into MiB; the two reads are taken at different moments, so they
  // need only agree within 256 MiB.
  EXPECT_NEAR(static_cast<double>(mb), static_cast<double>(st.ullAvailPhys >> 20), 256.0);
  MEMORYSTATUSEX wrong{};
  // dwLength is left at zero in this struct, and the call refuses it.
  EXPECT_FALSE(GlobalMemoryStatusEx(&wrong));  // dwLength not set
}

}  // namespace
