/*
 * Checks that named folders are created under the test root with owner-only mode, that
 * drive-letter Windows paths map into the root while relative ones only change separators, and
 * that an uncreatable root fails with an error naming NXPRINT_ROOT. The RootTest fixture supplies
 * root(). The uncreatable-root test instead points NXPRINT_ROOT below a plain file and calls
 * nx::reset_root before asking for a folder. Two further tests cover per-thread last-error storage
 * and AllocFailureScope, which makes one chosen allocation fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "nx/alloc.h"
#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx_test_root.h"

namespace {

using nxtest::RootTest;

TEST_F(RootTest, FoldersAreCreatedUnderTheRootWithPrivateMode) {
  struct Case {
    nx::Folder folder;
    const char* relative;
  };
  const Case cases[] = {
      {nx::Folder::CommonDocuments, "CommonDocuments"},
      {nx::Folder::WindowsTemp, "Windows/temp"},
      {nx::Folder::DriverFolder, "Windows/System32/spool/drivers/x64/3"},
      {nx::Folder::UserTemp, "Temp"},
      {nx::Folder::DriveC, "C"},
  };
  for (const auto& c : cases) {
    std::filesystem::path p;
    std::string error;
    ASSERT_TRUE(nx::folder_path(c.folder, p, &error)) << error;
    EXPECT_EQ(p, root() / c.relative);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Only the permission bits are compared: 0700 gives the owner read, write and search, and
    // gives nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.relative;
  }
}

TEST_F(RootTest, WindowsPathsMapIntoTheRoot) {
  EXPECT_EQ(nx::map_windows_path("c:\\status.x9"), root() / "C" / "status.x9");
  EXPECT_EQ(nx::map_windows_path("C:/a/b.txt"), root() / "C" / "a" / "b.txt");
  // A path without a drive letter is not moved under the root; only its backslashes become
  // slashes.
  EXPECT_EQ(nx::map_windows_path("dir\\file.ini"), std::filesystem::path("dir/file.ini"));
}

TEST(Root, UncreatableRootGivesAClearError) {
  nxtest::TempRoot tmp;
  // A file where the root folder should be: nothing below it can be created.
  std::filesystem::path blocker = tmp.path() / "blocker";
  {
    FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  ::setenv("NXPRINT_ROOT", (blocker / "root").c_str(), 1);
  nx::reset_root();
  std::filesystem::path p;
  std::string error;
  EXPECT_FALSE(nx::folder_path(nx::Folder::Spool, p, &error));
  EXPECT_TRUE(p.empty());
  EXPECT_NE(error.find("cannot create folder"), std::string::npos) << error;
  EXPECT_NE(error.find("NXPRINT_ROOT"), std::string::npos) << error;
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_BUSY);
  DWORD other = 1;
  std::thread t([&] {
    other = GetLastError();
    SetLastError(ERROR_INVALID_DATA);
  });
  t.join();
  // The new thread starts with last error 0, and its own SetLastError leaves this thread's
  // ERROR_BUSY untouched.
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
}

TEST(Alloc, FailureScopeFailsTheChosenAllocationOnly) {
  // The index counts from zero, so with 1 the second of the three calls returns null. count()
  // includes the failed call, which gives 3.
  nx::AllocFailureScope scope(1);
  void* a = MemAlloc(16);
  void* b = MemAlloc(16);
  void* c = MemAlloc(16);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(a)[15], 0);  // zero-filled
  EXPECT_EQ(scope.count(), 3);
  MemFree(a);
  MemFree(c);
}

}  // namespace
