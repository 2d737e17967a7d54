/*
 * Drives the registry calls against a fresh test root. RegCreateKeyEx builds every missing level
 * of a path, key paths and value names match in any case, and the two hives are separate.
 * RegQueryValueEx reports sizes in bytes including the terminator. RegDeleteKey refuses a key with
 * subkeys, and a deleted key's values go with it. A value written by another process is seen
 * through a handle opened before the write. The Shell Folders key starts with Common Documents
 * inside the root, and GetVersionEx reports Windows 10 workstation on the NT platform.
 */
#include <gtest/gtest.h>

#include "nx/osversion.h"
#include "nx/registry.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx_test_root.h"
#include "test_spool_support.h"

namespace {

class RegistryTest : public nxtest::RootTest {};

// Expects success and returns the handle, null if creation failed; disposition, when given, tells
// a new key from an existing one.
HKEY create(HKEY base, const char16_t* path, DWORD* disposition = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyEx(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                           disposition),
            ERROR_SUCCESS);
  return k;
}

LONG set_dword(HKEY k, const char16_t* name, DWORD v) {
  // Stores the four bytes of v as a REG_DWORD.
  return RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

TEST_F(RegistryTest, KeysAreCreatedLevelByLevelAndOpenCaseInsensitively) {
  DWORD disposition = 0;
  HKEY kelp = create(HKEY_LOCAL_MACHINE, u"software\\KelpData", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // Created relative to kelp, so both new levels appear under the full path.
  HKEY program = create(kelp, u"Printer\\NxStatus\\", &disposition);  // trailing backslash ignored
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The same key in another case is opened rather than created, and closed at once.
  RegCloseKey(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\kelpdata\\printer", &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(set_dword(program, u"AtmMode", 1), ERROR_SUCCESS);

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\KELPDATA\\Printer\\nxstatus", 0, KEY_READ, &opened),
            ERROR_SUCCESS);
  DWORD v = 0, type = 0, size = 4;
  ASSERT_EQ(RegQueryValueEx(opened, u"ATMMODE", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(v, 1u);
  // Preset to a non-null value so the check below shows that a failed open writes null.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\KelpData\\Nothing", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // The other hive is separate.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"software\\KelpData", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  for (HKEY k : {kelp, program, opened}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // The loop above already closed this handle, so a second close sees an invalid handle.
  EXPECT_EQ(RegCloseKey(opened), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocol) {
  HKEY k = create(HKEY_LOCAL_MACHINE, u"software\\KelpData\\Printer\\NX Laser");
  const char16_t web[] = u"https://example.invalid/";
  ASSERT_EQ(RegSetValueEx(k, u"WebAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(web), sizeof web),
            ERROR_SUCCESS);
  struct Case {
    bool with_buffer;
    DWORD size;
    LONG result;
  };
  // Null data reports the needed size, an exact or larger buffer gets the string, and one char16_t
  // short gives ERROR_MORE_DATA; in every row size ends as sizeof web, terminator included, and
  // the type is REG_SZ.
  const Case cases[] = {
      {false, 0, ERROR_SUCCESS},  // null data: the size is reported
      {true, sizeof web, ERROR_SUCCESS},
      {true, 260 * 2, ERROR_SUCCESS},  // larger buffer
      {true, sizeof web - 2, ERROR_MORE_DATA},
  };
  for (const auto& c : cases) {
    char16_t buf[260] = {};
    DWORD type = 0, size = c.size;
    EXPECT_EQ(RegQueryValueEx(k, u"webaddress", nullptr, &type,
                              c.with_buffer ? reinterpret_cast<BYTE*>(buf) : nullptr, &size),
              c.result);
    EXPECT_EQ(size, sizeof web);
    EXPECT_EQ(type, REG_SZ);
    if (c.with_buffer && c.result == ERROR_SUCCESS) {
      EXPECT_EQ(std::u16string(buf), web);
    }
  }
  DWORD size = 0;
  // Null type and data pointers are accepted; a missing value gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegQueryValueEx(k, u"NoSuchValue", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(k, u"WEBADDRESS"), ERROR_SUCCESS);
  // The first delete already removed the value, matched in another case.
  EXPECT_EQ(RegDeleteValue(k, u"WebAddress"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(RegistryTest, CommonDocumentsIsTheRootsFolderUntilWritten) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                   u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders", 0, KEY_READ, &k),
      ERROR_SUCCESS);
  char16_t buf[512] = {};
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, u"Common Documents", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Until something writes it, the value is the root's CommonDocuments folder.
  EXPECT_EQ(nx::to_utf8(buf), (root() / "CommonDocuments").string());
  // The size is in bytes with the terminator, e.g. a 20-character path gives 42.
  EXPECT_EQ(size, (nx::u16len(buf) + 1) * 2);
  const char16_t mine[] = u"/srv/shared";
  ASSERT_EQ(
      RegSetValueEx(k, u"Common Documents", 0, REG_SZ, reinterpret_cast<const BYTE*>(mine), sizeof mine),
      ERROR_SUCCESS);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, u"common documents", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), mine);
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeletingKeysAndAWriteSeenByAnotherProcess) {
  HKEY run = create(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows\\currentversion\\run");
  // The lambda runs in another process and its result comes back as rc; 1 and 2 tell which step
  // failed.
  int rc = spooltest::run_in_child([] {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_WRITE,
                     &k) != ERROR_SUCCESS)
      return 1;
    const char16_t path[] = u"/usr/bin/nxstatus";
    if (RegSetValueEx(k, u"nxstatus", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path) !=
        ERROR_SUCCESS)
      return 2;
    RegCloseKey(k);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  DWORD size = 0;
  // The parent's handle, opened before the child wrote, finds the value under yet another casing.
  EXPECT_EQ(RegQueryValueEx(run, u"NxStatus", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(u"/usr/bin/nxstatus"));
  RegCloseKey(run);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows"),
            ERROR_ACCESS_DENIED);  // has subkeys
  // The leaf key has no subkeys, so it can be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows\\currentversion\\run"),
            ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows\\currentversion\\run", 0,
                         KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
  // Its values went with it: a new key of that name starts empty.
  HKEY again = create(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows\\currentversion\\run");
  EXPECT_EQ(RegQueryValueEx(again, u"nxstatus", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  int bogus = 0;
  // An address that was never handed out as a key handle is rejected.
  EXPECT_EQ(set_dword(reinterpret_cast<HKEY>(&bogus), u"x", 1), ERROR_INVALID_HANDLE);
}

TEST(OsVersion, ReportsWindows10OnTheNtPlatform) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionEx(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(v.dwMajorVersion, 10u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  // The EX structure goes through the same call with its larger size, which also fills
  // wProductType.
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  // A size that matches neither structure makes the call fail.
  v.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionEx(&v));
}

}  // namespace
