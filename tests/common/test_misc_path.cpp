#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "nx/lasterror.h"
#include "nx/misc-path.h"
#include "nx/registry.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nxtest::RootTest;

std::string slash(const fs::path& p) {
  return p.string() + "/";
}

std::string path_name(DWORD selector, DWORD length = MAX_PATH) {
  std::vector<WCHAR> buf(length + 1, u'#');
  BOOL ok = MISC_GetPathName(buf.data(), length, selector);
  std::string s = nx::to_utf8(buf.data());
  return ok ? s : "FAIL:" + s;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void set_common_documents(const std::u16string& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                           u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders", 0,
                           nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, u"Common Documents", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RootTest, FolderSelectorsMapIntoTheRoot) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const fs::path r = root();
  struct Case {
    DWORD selector;
    std::string expected;
  };
  const Case cases[] = {
      {0x000000, slash(r / "CommonDocuments")},
      {0x010000, slash(r / "Windows" / "temp")},
      {0x020000, slash(r / "Windows" / "System32")},
      {0x040000, slash(r / "Windows")},
      {0x080000, std::string(cwd) + "/"},
      {0x100000, slash(r / "Windows" / "System32" / "spool" / "drivers" / "x64" / "3")},
      {0x200000, slash(r / "Temp")},
      {0x000100, slash(r / "CommonDocuments") + "StatusMonitorV3.ini"},
      {0x300000, "FAIL:"},  // no such folder
      {0x030000, "FAIL:"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_name(c.selector), c.expected) << std::hex << c.selector;
  // Selector 256 names the file without making it.
  EXPECT_FALSE(fs::exists(r / "CommonDocuments" / "StatusMonitorV3.ini"));
  // A result that does not fit leaves an empty buffer.
  EXPECT_EQ(path_name(0x040000, 5), "FAIL:");
}

TEST_F(RootTest, StatusFileIsMadeUtf16WhenItIsNot) {
  fs::path status = nx::folder(nx::Folder::CommonDocuments) / "StatusMonitorV3.ini";
  EXPECT_EQ(path_name(0x8), status.string());
  EXPECT_EQ(read_file(status), "\xFF\xFE");  // created
  const std::string utf16("\xFF\xFE[\0S\0]\0", 8);
  std::ofstream(status, std::ios::binary).write(utf16.data(), 8);
  path_name(0x8);
  EXPECT_EQ(read_file(status), utf16);  // a UTF-16 file is kept
  std::ofstream(status, std::ios::binary) << "[S]\r\nA=1\r\n";
  path_name(0x8);
  EXPECT_EQ(read_file(status), "\xFF\xFE");  // an ANSI file is replaced
}

TEST_F(RootTest, MissingCommonDocumentsFolderFailsWithAnEmptyBuffer) {
  set_common_documents(nx::to_utf16((root() / "gone").string()));
  EXPECT_EQ(path_name(0x0), "FAIL:");
  WCHAR buf[MAX_PATH];
  ASSERT_TRUE(MISC_GetDirectory(buf, MAX_PATH));  // falls back to the system folder
  EXPECT_EQ(nx::to_utf8(buf), slash(root() / "Windows" / "System32"));
  set_common_documents(u"C:\\Users\\Public\\Documents");  // a Windows path is mapped into the root
  fs::create_directories(root() / "C" / "Users" / "Public" / "Documents");
  EXPECT_EQ(path_name(0x0), slash(root() / "C" / "Users" / "Public" / "Documents"));
}

TEST_F(RootTest, FaxFilesLiveInTheCommonDocumentsFolder) {
  const char* names[] = {"str.ini", "WabGet.ini", "cover.ini"};
  for (DWORD kind = 0; kind < 3; ++kind) {
    WCHAR buf[MAX_PATH];
    ASSERT_TRUE(FAX_GetPathName(buf, MAX_PATH, kind));
    EXPECT_EQ(nx::to_utf8(buf), (nx::folder(nx::Folder::CommonDocuments) / names[kind]).string());
  }
}

TEST(OsVersion, CodesPerWindowsGeneration) {
  struct Case {
    DWORD platform, major, minor, code;
  };
  const Case cases[] = {
      {0, 0, 0, 0x10000002},  {1, 4, 0, 0x10000004},  {1, 4, 90, 0x10000010}, {1, 4, 10, 0x10000008},
      {3, 1, 0, 0x10000080},  {2, 3, 51, 0x10000020}, {2, 4, 0, 0x10000040},  {2, 5, 1, 0x10000100},
      {2, 6, 0, 0x10000200},  {2, 6, 1, 0x10000800},  {2, 6, 2, 0x10001000},  {2, 6, 3, 0x10002000},
      {2, 10, 0, 0x10004000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MISC_OSVersionCode(c.platform, c.major, c.minor), c.code)
        << c.platform << " " << c.major << "." << c.minor;
  EXPECT_EQ(MISC_GetOSVersion(), 0x10004000u);  // what this platform reports
}

const std::regex kTempName(R"(.*/\$[0-9A-F]{1,4}[0-9]{1,2}_[0-9]{1,2}_[0-9]{1,3}_[0-9]{1,2}_[0-9]{1,2})");

TEST_F(RootTest, TemporaryNamesHaveThePrefixTheFiveNumbersAndTheExtensions) {
  struct Case {
    DWORD selector;
    fs::path folder;
    std::string extension;
  };
  const Case cases[] = {
      {0x200010, root() / "Temp", ".bmp"},
      {0x000040, root() / "CommonDocuments", ".spl"},
      {0x000200, root() / "CommonDocuments", ".txt"},
      {0x010250, root() / "Windows" / "temp", ".txt.bmp.spl"},
      {0x000001, root() / "CommonDocuments", ""},
  };
  for (const Case& c : cases) {
    std::string name = path_name(c.selector);
    ASSERT_EQ(name.rfind(slash(c.folder), 0), 0u) << name;
    ASSERT_GE(name.size(), c.extension.size());
    EXPECT_EQ(name.substr(name.size() - c.extension.size()), c.extension) << name;
    std::string stem = name.substr(0, name.size() - c.extension.size());
    EXPECT_TRUE(std::regex_match(stem, kTempName)) << name;
    EXPECT_FALSE(fs::exists(name));                         // a name, not a file
    for (const auto& e : fs::directory_iterator(c.folder))  // the system's temporary file is gone
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// What the pause function saw: every pause must be 10..990 ms in steps of 10 and taken while the
// named mutex is held.
std::atomic<int> pauses{0}, bad_pauses{0};
void short_pause(DWORD ms) {
  pauses.fetch_add(1);
  HANDLE m = CreateMutex(nullptr, FALSE, u"MISC_GetPathName");
  bool held = m && GetLastError() == ERROR_ALREADY_EXISTS;
  if (m) CloseHandle(m);
  if (ms < 10 || ms > 990 || ms % 10 != 0 || !held) bad_pauses.fetch_add(1);
  Sleep(10);  // the shortest pause the algorithm can ask for, so names still lie 10 ms apart
}

// Makes `count` names with `threads` threads through the algorithm and writes them to `out`, one
// per line.
void make_names(const std::u16string& folder, int threads, int count, const std::string& out) {
  std::vector<std::string> names(static_cast<std::size_t>(count));
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < count;) {
        std::u16string name;
        if (nx::make_temp_name(folder, 0x10, name, short_pause))
          names[static_cast<std::size_t>(i)] = nx::to_utf8(name);
      }
    });
  for (auto& t : pool) t.join();
  std::ofstream f(out);
  for (const auto& n : names) f << n << "\n";
}

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// Two processes asking for 200 names each at the same time get 400 different names.
//
// Every name is made under the cross-process mutex, and the random pause (10..990 ms, half a
// second on average) lies inside it, so the names of all processes are made one after another:
// 400 names through MISC_GetPathName take over three minutes, however many threads ask. The test
// therefore runs the same algorithm with a pause function that checks the pause asked for (range,
// steps, mutex held) and then waits the shortest pause allowed, 10 ms, which keeps the time stamps
// of consecutive names apart just as a longer pause does. The next test runs the untouched
// MISC_GetPathName in two processes with its real pauses.
TEST_F(RootTest, TwoProcessesGetFourHundredDistinctNames) {
  std::u16string folder = nx::to_utf16(slash(nx::folder(nx::Folder::CommonDocuments)));
  std::string child_out = (root() / "child.txt").string(), parent_out = (root() / "parent.txt").string();
  pauses = 0;
  bad_pauses = 0;
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    make_names(folder, 4, 200, child_out);
    ::_exit(bad_pauses.load() == 0 && pauses.load() == 200 ? 0 : 1);
  }
  make_names(folder, 4, 200, parent_out);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[          ] 400 names in %.1f s\n", seconds);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bad pauses in the child";
  EXPECT_EQ(bad_pauses.load(), 0);
  EXPECT_EQ(pauses.load(), 200);
  std::set<std::string> all;
  for (const auto& file : {child_out, parent_out})
    for (const std::string& name : lines_of(file)) {
      EXPECT_TRUE(std::regex_match(name.substr(0, name.size() - 4), kTempName)) << name;
      all.insert(name);
    }
  EXPECT_EQ(all.size(), 400u);
}

TEST_F(RootTest, TwoProcessesThroughTheRealPathGetDistinctNames) {
  std::string child_out = (root() / "child.txt").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  auto three = [] {
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(path_name(0x10));
    return names;
  };
  if (child == 0) {
    std::ofstream f(child_out);
    for (const auto& n : three()) f << n << "\n";
    f.close();
    ::_exit(0);
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> mine = three();
  ::waitpid(child, nullptr, 0);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 3 * 10);  // at least the shortest pause per name
  std::set<std::string> all(mine.begin(), mine.end());
  for (const auto& n : lines_of(child_out)) all.insert(n);
  EXPECT_EQ(all.size(), 6u);
  for (const auto& n : all) EXPECT_EQ(n.rfind("FAIL", 0), std::string::npos);
}

}  // namespace
