#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "nx/lasterror.h"
#include "nx/shmem.h"
#include "nx_test_root.h"

namespace {

using nxtest::RootTest;

// Looks up the backing object with stat on "/dev/shm" plus the mapped name, which therefore begins
// with a slash. It can also report the permission bits.
bool object_exists(const char16_t* name, mode_t* mode = nullptr) {
  struct stat st {};
  std::string path = "/dev/shm" + nx::shm_object_name(name);
  if (::stat(path.c_str(), &st) != 0) return false;
  if (mode) *mode = st.st_mode & 0777;
  return true;
}

TEST_F(RootTest, MappingsAreSharedBetweenProcessesAndGoWithTheLastHolder) {
  HANDLE info = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"printInfo");
  ASSERT_NE(info, nullptr);
  // A first create reports ERROR_SUCCESS; the second create below succeeds with
  // ERROR_ALREADY_EXISTS instead.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  mode_t mode = 0;
  ASSERT_TRUE(object_exists(u"printInfo", &mode));
  // The backing object is owner read/write only.
  EXPECT_EQ(mode, 0600u);
  // A length of 0 maps the whole object.
  auto* view = static_cast<char*>(MapViewOfFile(info, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "{\"duplexType\":\"1\"}");

  // A second create opens the same object.
  HANDLE again = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"printInfo");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* view2 = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 4096));
  EXPECT_STREQ(view2, "{\"duplexType\":\"1\"}");
  UnmapViewOfFile(view2);
  CloseHandle(again);

  // Another program reads "printInfo" and answers in "orderInfo", then ends.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, so the parent's copied state is not torn down twice. Exit code 1
  // means "orderInfo" did not exist yet when the child looked.
  if (child == 0) {
    HANDLE in = OpenFileMapping(FILE_MAP_READ, FALSE, u"printInfo");
    auto* text = in ? static_cast<const char*>(MapViewOfFile(in, FILE_MAP_READ, 0, 0, 0)) : nullptr;
    bool seen = text && std::strstr(text, "duplexType");
    HANDLE out = OpenFileMapping(FILE_MAP_WRITE, FALSE, u"orderInfo");
    auto* answer = out ? static_cast<char*>(MapViewOfFile(out, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (answer) std::strcpy(answer, seen ? "{\"printType\":\"2\"}" : "not seen");
    ::_exit(answer ? 0 : 1);
  }
  HANDLE order = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"orderInfo");
  auto* reply = static_cast<char*>(MapViewOfFile(order, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  std::strcpy(reply, "Dummy");
  // The child may run before "orderInfo" exists; then it fails and we try again.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A nonzero exit means the first child found no "orderInfo". The parent has created it by now,
  // so the second child maps it without null checks.
  if (WEXITSTATUS(status) != 0) {
    child = ::fork();
    if (child == 0) {
      HANDLE in = OpenFileMapping(FILE_MAP_READ, FALSE, u"printInfo");
      auto* text = static_cast<const char*>(MapViewOfFile(in, FILE_MAP_READ, 0, 0, 0));
      HANDLE out = OpenFileMapping(FILE_MAP_WRITE, FALSE, u"orderInfo");
      auto* answer = static_cast<char*>(MapViewOfFile(out, FILE_MAP_WRITE, 0, 0, 0));
      std::strcpy(answer, std::strstr(text, "duplexType") ? "{\"printType\":\"2\"}" : "not seen");
      ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_STREQ(reply, "{\"printType\":\"2\"}");

  // The object stays while a view holds it, also after its handle is closed.
  CloseHandle(info);
  EXPECT_TRUE(object_exists(u"printInfo"));
  UnmapViewOfFile(view);
  // Closing the handle alone kept the object. Unmapping the last view removes its /dev/shm entry,
  // and opening by name then fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(object_exists(u"printInfo"));
  EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, FALSE, u"printInfo"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  UnmapViewOfFile(reply);
  CloseHandle(order);
  EXPECT_FALSE(object_exists(u"orderInfo"));
}

TEST_F(RootTest, MappingNamesAreKeptApartAndChecked) {
  // A slash and its percent-escaped spelling must give different names. The mapped name must also
  // hold no slash after the leading one, so no name reaches a subdirectory.
  std::string a = nx::shm_object_name(u"a/b"), b = nx::shm_object_name(u"a%2Fb");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find('/', 1), std::string::npos);
  EXPECT_EQ(nx::shm_object_name(u"Local\\loginInfo"), nx::shm_object_name(u"loginInfo"));
  EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE ro = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, u"ro");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  // A read view of 8192 bytes exceeds the 4096-byte object and is refused.
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_READ, 0, 0, 8192), nullptr);  // beyond the end
  EXPECT_FALSE(UnmapViewOfFile(&ro));
  CloseHandle(ro);
}

}  // namespace
