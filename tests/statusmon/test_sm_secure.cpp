// The secure-print and accounting dialogs: the typing checks, when they close, what they leave in
// printer data (passwords protected), their texts by language, and Cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nx/misc-checkstring.h"
#include "nx/misc-path.h"
#include "nx/protect.h"
#include "nx/sm-secure.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx_test_root.h"

namespace {

namespace hl = nx::ui::headless;
// The queue added in SetUp; every dialog and every printer data read in these tests uses it.
constexpr const char16_t* kPrinter = u"NX Laser";

class SecureDialogTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    // Selects the headless front end, so the hl calls below can drive and inspect the dialogs.
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    SM_ResetState();
    // Fills the status file path of the reset state from the common documents folder; setup fails
    // if no path is produced.
    ASSERT_TRUE(MISC_GetPathName(SM_GetState().status_file, MAX_PATH,
                                 MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE));
    nx::spool::PrinterDefinition def;
    def.name = kPrinter;
    def.port = u"USB001";
    def.driver = u"NX Laser GDI";
    std::string error;
    ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  }
  // Clears the modal hook, whose callback holds references to one test's locals.
  void TearDown() override { hl::on_modal(nullptr); }

  // Runs the dialog with `drive` acting as the person.
  INT_PTR security(int type, int language, std::function<void(HWND)> drive) {
    // The callback is given the dialog's HWND. drive is captured by reference, which holds only
    // while SM_SecurityDialog runs; the dialog's result (IDOK or IDCANCEL in these tests) is
    // returned.
    hl::on_modal([&](HWND dlg) { drive(dlg); });
    return SM_SecurityDialog(type, kPrinter, language);
  }
  INT_PTR accounting(int language, std::function<void(HWND)> drive) {
    hl::on_modal([&](HWND dlg) { drive(dlg); });
    return SM_AccountingDialog(kPrinter, language);
  }

  // Removes and dispatches every queued message, so posted requests are handled before the test
  // looks at the dialog.
  static void pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // A destroyed window and a hidden one both count as closed.
  static bool ended(HWND dlg) { return !IsWindow(dlg) || !IsWindowVisible(dlg); }
  // OK, as a click; the close request it posts is handled.
  static void ok(HWND dlg, int id) {
    hl::click(dlg, id);
    pump();
  }

  // Two-call read: the first call, with no buffer, yields the size, and the second reads the
  // value. The vector is empty when the printer will not open, the value is absent, or the second
  // read fails.
  std::vector<BYTE> data(const char16_t* name, DWORD* type = nullptr) {
    HANDLE h = nullptr;
    std::vector<BYTE> out;
    if (!OpenPrinter(const_cast<LPWSTR>(kPrinter), &h, nullptr)) return out;
    DWORD t = 0, needed = 0;
    GetPrinterData(h, name, &t, nullptr, 0, &needed);
    if (needed > 0) {
      out.resize(needed);
      if (GetPrinterData(h, name, &t, out.data(), needed, &needed) != ERROR_SUCCESS) out.clear();
    }
    if (type != nullptr) *type = t;
    ClosePrinter(h);
    return out;
  }
  // Reads the bytes as UTF-16 and trims trailing NULs; for example, 18 bytes of "Report-7" plus a
  // terminator give 9 units, then 8.
  std::u16string text(const char16_t* name) {
    const std::vector<BYTE> b = data(name);
    std::u16string s(b.size() / 2, 0);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
  }
  // Unprotects with empty entropy. A value that does not unprotect yields a marker that cannot
  // equal any expected password, so a plain-text store fails the comparison.
  std::u16string password(const char16_t* name) {
    const std::vector<BYTE> blob = data(name);
    std::vector<BYTE> plain;
    if (!nx::unprotect_data(blob, {}, plain)) return u"(not protected)";
    std::u16string s(plain.size() / 2, 0);
    std::memcpy(s.data(), plain.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
  }
};

// Type 2 has an identifier, a password and the remove box. The password must be stored as
// REG_BINARY containing neither its UTF-16 nor its ASCII bytes, yet unprotect back to the typed
// text. SecRemoveFile is 4 bytes, with 0 first once the box is cleared.
TEST_F(SecureDialogTest, SecurityPrintStoresIdentifierProtectedPasswordAndLimit) {
  const INT_PTR r = security(2, 0, [&](HWND dlg) {
    EXPECT_TRUE(hl::state(dlg, IDC_SEC_ID).focused);
    EXPECT_TRUE(hl::state(dlg, IDC_SEC_PASSWORD).password);
    EXPECT_EQ(hl::state(dlg, IDC_SEC_REMOVE).checked, BST_CHECKED);
    hl::type(dlg, IDC_SEC_ID, u"Report-7");
    hl::type(dlg, IDC_SEC_PASSWORD, u"s3cret!");
    hl::click(dlg, IDC_SEC_REMOVE);  // cleared: the job stays on the printer
    ok(dlg, IDC_SEC_OK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(text(u"SecID"), u"Report-7");
  DWORD type = 0;
  const std::vector<BYTE> stored = data(u"SecPassWord", &type);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  const std::u16string clear = u"s3cret!";
  const std::string stored_bytes(stored.begin(), stored.end());
  EXPECT_EQ(stored_bytes.find(std::string(reinterpret_cast<const char*>(clear.data()), clear.size() * 2)),
            std::string::npos);
  EXPECT_EQ(stored_bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(password(u"SecPassWord"), clear);
  const std::vector<BYTE> remove = data(u"SecRemoveFile");
  ASSERT_EQ(remove.size(), 4u);
  EXPECT_EQ(remove[0], 0);
}

// With the box left as it opens, the first byte of SecRemoveFile is 1.
TEST_F(SecureDialogTest, TheCheckBoxStartsCheckedSoTheLimitIsOne) {
  security(2, 0, [&](HWND dlg) {
    hl::type(dlg, IDC_SEC_ID, u"A");
    hl::type(dlg, IDC_SEC_PASSWORD, u"p");
    ok(dlg, IDC_SEC_OK);
  });
  const std::vector<BYTE> remove = data(u"SecRemoveFile");
  ASSERT_EQ(remove.size(), 4u);
  EXPECT_EQ(remove[0], 1);
}

// OK with only an identifier leaves the dialog open; the second OK, after a password is typed,
// closes it.
TEST_F(SecureDialogTest, SecurityPrintStaysOpenUntilBothAreGiven) {
  const INT_PTR r = security(2, 0, [&](HWND dlg) {
    hl::type(dlg, IDC_SEC_ID, u"Job1");
    ok(dlg, IDC_SEC_OK);
    EXPECT_FALSE(ended(dlg)) << "closed without a password";
    hl::type(dlg, IDC_SEC_PASSWORD, u"pw");
    ok(dlg, IDC_SEC_OK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(password(u"SecPassWord"), u"pw");
}

// Type 1 disables the password and the remove box, closes with an identifier alone, and its
// password reads back empty.
TEST_F(SecureDialogTest, StoragePrintClosesWithOnlyAnIdentifier) {
  const INT_PTR r = security(1, 0, [&](HWND dlg) {
    WCHAR title[64] = {};
    GetWindowText(dlg, title, 64);
    EXPECT_EQ(std::u16string(title), u"Storage Print");
    EXPECT_FALSE(hl::state(dlg, IDC_SEC_PASSWORD).enabled);
    EXPECT_FALSE(hl::state(dlg, IDC_SEC_REMOVE).enabled);
    hl::type(dlg, IDC_SEC_ID, u"Stored");
    ok(dlg, IDC_SEC_OK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(text(u"SecID"), u"Stored");
  EXPECT_EQ(password(u"SecPassWord"), u"");
}

// Typing an invalid character puts the control back to its last valid text: the identifier refuses
// '|' and the password refuses é.
TEST_F(SecureDialogTest, AnInvalidCharacterRestoresTheLastValidEntry) {
  security(2, 0, [&](HWND dlg) {
    hl::type(dlg, IDC_SEC_ID, u"Job");
    hl::type(dlg, IDC_SEC_ID, u"Job|");
    EXPECT_EQ(hl::state(dlg, IDC_SEC_ID).text, u"Job");
    hl::type(dlg, IDC_SEC_PASSWORD, u"ok");
    hl::type(dlg, IDC_SEC_PASSWORD, u"ok\u00e9");  // outside 32..126
    EXPECT_EQ(hl::state(dlg, IDC_SEC_PASSWORD).text, u"ok");
    hl::click(dlg, IDCANCEL);
  });
}

// The identifier is limited to 16 characters, so typing 17 leaves at most 16.
TEST_F(SecureDialogTest, ASeventeenthCharacterCannotBeTyped) {
  security(2, 0, [&](HWND dlg) {
    EXPECT_EQ(hl::state(dlg, IDC_SEC_ID).limit, 16);
    hl::type(dlg, IDC_SEC_ID, u"ABCDEFGHIJKLMNOPQ");
    EXPECT_LE(hl::state(dlg, IDC_SEC_ID).text.size(), 16u);
    hl::click(dlg, IDCANCEL);
  });
}

// Even after both fields are typed, Cancel returns IDCANCEL and leaves SecID and SecPassWord
// absent.
TEST_F(SecureDialogTest, CancelStoresNothing) {
  const INT_PTR r = security(2, 0, [&](HWND dlg) {
    hl::type(dlg, IDC_SEC_ID, u"Job");
    hl::type(dlg, IDC_SEC_PASSWORD, u"pw");
    hl::click(dlg, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_TRUE(data(u"SecID").empty());
  EXPECT_TRUE(data(u"SecPassWord").empty());
}

// The name is limited to 28 characters and OK needs a password as well; ActPWD must not contain
// the password's text and must unprotect back to it.
TEST_F(SecureDialogTest, AccountingStoresNameAndProtectedPassword) {
  const INT_PTR r = accounting(0, [&](HWND dlg) {
    WCHAR title[64] = {};
    GetWindowText(dlg, title, 64);
    EXPECT_EQ(std::u16string(title), u"User authentication");
    EXPECT_EQ(hl::state(dlg, IDC_ACT_NAME).limit, 28);
    hl::type(dlg, IDC_ACT_NAME, u"alice@example");
    ok(dlg, IDC_ACT_OK);
    EXPECT_FALSE(ended(dlg)) << "closed without a password";
    hl::type(dlg, IDC_ACT_PASSWORD, u"account pw");
    ok(dlg, IDC_ACT_OK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(text(u"ActName"), u"alice@example");
  const std::vector<BYTE> stored = data(u"ActPWD");
  EXPECT_EQ(std::string(stored.begin(), stored.end()).find("account"), std::string::npos);
  EXPECT_EQ(password(u"ActPWD"), u"account pw");
}

// SM_LanguageIndex maps language_id to index, which picks the dialog texts; indexes 4, 12 and 0
// all give the English texts.
struct LanguageCase {
  DWORD language_id;
  int index;
  const char16_t* title;  // security print
  const char16_t* id_label;
};

class SecureDialogLanguage : public SecureDialogTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SecureDialogLanguage, TextsFollowTheLanguage) {
  const LanguageCase& c = GetParam();
  // Checked first, so a wrong mapping is reported as such and not as a wrong dialog text.
  ASSERT_EQ(SM_LanguageIndex(c.language_id), c.index);
  security(2, SM_LanguageIndex(c.language_id), [&](HWND dlg) {
    WCHAR title[64] = {};
    GetWindowText(dlg, title, 64);
    EXPECT_EQ(std::u16string(title), c.title);
    EXPECT_EQ(hl::state(dlg, IDC_SEC_ID_LABEL).text, c.id_label);
    hl::click(dlg, IDCANCEL);
  });
}

INSTANTIATE_TEST_SUITE_P(Languages, SecureDialogLanguage,
                         ::testing::Values(LanguageCase{2052, 2, u"储存列印-安全", u"工作名称:"},
                                           LanguageCase{1028, 1, u"儲存列印-加密", u"工作名稱:"},
                                           LanguageCase{1031, 4, u"Security Print", u"ID:"},
                                           LanguageCase{1065, 12, u"Security Print", u"ID:"},
                                           LanguageCase{1033, 0, u"Security Print", u"ID:"}));

// Each string, given at full length, is accepted or refused by its class; class 9 accepts both a
// bar and a character outside 32..126.
TEST(CheckString, Classes) {
  struct Case {
    const char16_t* text;
    int cls;
    bool ok;
  };
  const Case cases[] = {
      {u"Job-1 a.b;c@d_e#", MISC_CHECK_NAME, true},
      {u"Job|", MISC_CHECK_NAME, false},
      {u"J\u00f6b", MISC_CHECK_NAME, false},
      {u" ~!", MISC_CHECK_PRINTABLE, true},
      {u"\u00e9", MISC_CHECK_PRINTABLE, false},
      {u"123", MISC_CHECK_NO_LETTER, true},
      {u"a1", MISC_CHECK_NO_LETTER, false},
      {u"ab", MISC_CHECK_NO_DIGIT, true},
      {u"a1", MISC_CHECK_NO_DIGIT, false},
      {u"0123!#*Pp", MISC_CHECK_FAX_NUMBER, true},
      {u"12-3", MISC_CHECK_FAX_NUMBER, false},
      {u"a|b", MISC_CHECK_NO_BAR, false},
      {u"a b", MISC_CHECK_NO_BAR, true},
      {u"|\u00e9", 9, true},
  };
  for (const Case& c : cases) {
    // The length is in UTF-16 units.
    const int n = static_cast<int>(std::u16string_view(c.text).size());
    EXPECT_EQ(MISC_CheckStringNow(c.text, n, c.cls), c.ok) << nx::to_utf8(c.text) << " class " << c.cls;
  }
  // With a length of 3 only "Job" is checked, so the bar at index 3 is ignored.
  EXPECT_TRUE(MISC_CheckString(u"Job|", 3, MISC_CHECK_NAME)) << "only the first length characters count";
}

// The picture is rendered while the dialog is open; if NX_KEEP_PNG is set, it names a path the PNG
// is copied to, overwriting any file there.
TEST_F(SecureDialogTest, RendersAsAPicture) {
  const std::filesystem::path png = root() / "secure.png";
  security(2, 0, [&](HWND dlg) {
    hl::type(dlg, IDC_SEC_ID, u"Report-7");
    hl::type(dlg, IDC_SEC_PASSWORD, u"s3cret!");
    std::string error;
    EXPECT_TRUE(hl::render_png(dlg, png, &error)) << error;
    hl::click(dlg, IDCANCEL);
  });
  if (const char* keep = std::getenv("NX_KEEP_PNG"))
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace
