/*
 * Tests a printer's form database through AddForm, EnumForms and DeleteForm. SetUp installs "NX
 * Laser" under the test root and opens it, and TearDown closes the handle. add fills a FORM_INFO_1
 * and passes it at level 1, with FORM_PRINTER as the default flags.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "nx/forms.h"
#include "nx/lasterror.h"
#include "nx_test_root.h"
#include "test_spool_support.h"

namespace {

class FormsTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    spooltest::install_printer(u"NX Laser");
    h_ = spooltest::open_printer(u"NX Laser");
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { ClosePrinter(h_); }
  BOOL add(const char16_t* name, SIZEL size, RECTL area, DWORD flags = FORM_PRINTER) {
    // const_cast is needed because pName is declared as a mutable LPWSTR.
    FORM_INFO_1 f{flags, const_cast<LPWSTR>(name), size, area};
    return AddForm(h_, 1, reinterpret_cast<BYTE*>(&f));
  }
  HANDLE h_ = nullptr;
};

TEST_F(FormsTest, AnEmptyDatabaseIsAValidAnswer) {
  // Both outputs start at 7, so the zeros prove they were written.
  DWORD needed = 7, count = 7;
  EXPECT_TRUE(EnumForms(h_, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(EnumForms(nullptr, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FormsTest, TwoCallProtocolAndFieldValues) {
  ASSERT_TRUE(add(u"A4", {210000, 297000}, {0, 0, 210000, 297000}, FORM_BUILTIN));
  // A driver form: left = 3, top = paper code, right/bottom = width/height.
  ASSERT_TRUE(add(u"NX Postcard", {100000, 148000}, {3, 271, 1000, 1480}));
  DWORD needed = 0, count = 9;
  // A size query with no buffer fails with ERROR_INSUFFICIENT_BUFFER and reports count 0. needed
  // covers two structures plus both names; sizeof on a u"" literal includes its terminator, so
  // that is 6 and 24 bytes.
  EXPECT_FALSE(EnumForms(h_, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 2 * sizeof(FORM_INFO_1) + sizeof(u"A4") + sizeof(u"NX Postcard"));
  EXPECT_EQ(count, 0u);
  std::vector<BYTE> buf(needed);
  // A buffer one byte short of needed must still fail.
  EXPECT_FALSE(EnumForms(h_, 1, buf.data(), needed - 1, &needed, &count));
  ASSERT_TRUE(EnumForms(h_, 1, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  const auto* forms = reinterpret_cast<const FORM_INFO_1*>(buf.data());
  // Forms come back in the order they were added, with the string data after the structures that
  // point to it.
  EXPECT_EQ(std::u16string(forms[0].pName), u"A4");
  EXPECT_EQ(forms[0].Flags, FORM_BUILTIN);
  EXPECT_EQ(forms[0].Size.cx, 210000);
  EXPECT_EQ(forms[0].ImageableArea.bottom, 297000);
  EXPECT_EQ(std::u16string(forms[1].pName), u"NX Postcard");
  EXPECT_EQ(forms[1].ImageableArea.left, 3);
  EXPECT_EQ(forms[1].ImageableArea.top, 271);
  EXPECT_EQ(forms[1].ImageableArea.right, 1000);
  EXPECT_EQ(forms[1].Size.cy, 148000);
}

TEST_F(FormsTest, AddAndDeleteCheckNamesAndSizes) {
  ASSERT_TRUE(add(u"Letter", {215900, 279400}, {0, 0, 215900, 279400}));
  // Names are matched ignoring case. "LETTER" therefore clashes with "Letter" (ERROR_FILE_EXISTS),
  // and deleting "letter" removes it, after which "Letter" is gone.
  EXPECT_FALSE(add(u"LETTER", {1, 1}, {0, 0, 1, 1}));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(add(u"", {1, 1}, {0, 0, 1, 1}));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  // A form with zero width is refused, whatever its area.
  EXPECT_FALSE(add(u"Zero", {0, 100}, {0, 0, 0, 100}));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_SIZE);
  EXPECT_TRUE(DeleteForm(h_, u"letter"));
  EXPECT_FALSE(DeleteForm(h_, u"Letter"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
}

}  // namespace
