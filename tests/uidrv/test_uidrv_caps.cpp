// What the driver answers for every capability index, for the default and the network model,
// including the user-defined forms of the forms database; the form check of a settings record.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nx/forms.h"
#include "nx/paper-readers.h"
#include "nx/paper-tables.h"
#include "nx/settings.h"
#include "nx/strings.h"
#include "uidrv_test_util.h"

// The driver's exported capability entry point, declared here so the tests can call it directly.
extern "C" DWORD DrvDeviceCapabilities(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);

namespace {

using namespace uidrvtest;
// The answer for an index the driver does not handle: −1 seen as a DWORD.
constexpr DWORD kFail = 0xFFFFFFFF;

class CapsTest : public nxtest::RootTest {
 protected:
  // Writes the model's settings under the driver, then adds a queue with its own printer data
  // items.
  void add(const std::u16string& name, const std::u16string& driver, const std::vector<Setting>& model,
           std::vector<nx::spool::PrinterDataValue> own = {}) {
    write_settings(driver, model);
    add_queue(name, driver, std::move(own));
  }
  DWORD ask(HANDLE h, WORD index, void* out = nullptr, DEVMODEW* dm = nullptr) {
    // The device name is always "Office", whichever handle is passed.
    return DrvDeviceCapabilities(h, const_cast<LPWSTR>(u"Office"), index, out, dm);
  }
  static std::vector<std::u16string> names(const std::vector<WCHAR>& buffer, std::size_t width) {
    std::vector<std::u16string> out;
    // The buffer is split into fixed-width slots, each read up to its terminator; a partial slot
    // at the end is ignored.
    for (std::size_t i = 0; i + width <= buffer.size(); i += width) out.emplace_back(buffer.data() + i);
    return out;
  }
};

struct Fixed {
  WORD index;
  DWORD answer;
};

TEST_F(CapsTest, EveryIndexOfTheTable) {
  add(u"Office", u"nx Laser", network_model(), {nx::spool::sz_value(u"FEATURE", u"2|4|10|14|")});
  Printer p(u"Office");
  ENVIRONMENT defaults{};
  SetDefaultDevMode(&defaults, u"Office", UI_IsMetric());
  // DC_SIZE is 220, the size of DEVMODEW, and DC_EXTRA is the driver's 1081 private bytes.
  // DC_FIELDS, DC_VERSION, DC_DRIVER and DC_TRUETYPE follow the default record built above.
  const std::array<Fixed, 19> fixed{{{DC_FIELDS, defaults.dm.dmFields},
                                     {DC_DUPLEX, 1},
                                     {DC_SIZE, 220},
                                     {DC_EXTRA, 1081},
                                     {DC_VERSION, defaults.dm.dmSpecVersion},
                                     {DC_DRIVER, defaults.dm.dmDriverVersion},
                                     {DC_FILEDEPENDENCIES, 0},
                                     {DC_TRUETYPE, (defaults.dm.dmFields & DM_TTOPTION) ? 1u : 0u},
                                     {DC_ORIENTATION, 270},
                                     {DC_COPIES, 999},
                                     {DC_COLLATE, 1},
                                     {DC_PERSONALITY, 1},
                                     {DC_STAPLE, 0},
                                     {DC_PRINTRATEPPM, 40},
                                     {DC_COLORDEVICE, 0},
                                     {DC_MEDIATYPES, 10},
                                     {DC_MEDIATYPENAMES, 10},
                                     {DC_ENUMRESOLUTIONS, 1},
                                     {DC_BINS, 4}}};
  for (const Fixed& f : fixed) EXPECT_EQ(ask(p.get(), f.index), f.answer) << "index " << f.index;
  // Each of these indexes is unhandled and must give kFail.
  for (WORD unknown : {0, 19, 20, 21, 23, 24, 26, 27, 28, 33, 36, 100})
    EXPECT_EQ(ask(p.get(), unknown), kFail) << unknown;
  // Without a printer: no tables, no extents, the built-in speed.
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_PAPERS, nullptr, nullptr), 0u);
  // Without a printer handle, the extent query fails, the speed is the built-in 30 pages per
  // minute, and there are no bins.
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_MINEXTENT, nullptr, nullptr), kFail);
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_PRINTRATEPPM, nullptr, nullptr), 30u);
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_BINS, nullptr, nullptr), 0u);

  std::array<DWORD, 10> media{};
  ask(p.get(), DC_MEDIATYPES, media.data());
  // The ten media codes come in the table's order, not sorted.
  EXPECT_EQ(media, (std::array<DWORD, 10>{264, 257, 260, 262, 258, 261, 263, 259, 265, 277}));
  std::vector<WCHAR> personality(CCHPERSONALITY, u'x');
  ask(p.get(), DC_PERSONALITY, personality.data());
  EXPECT_EQ(std::u16string(personality.data()), u"GDI");
  std::vector<WCHAR> bins(4 * CCHBINNAME);
  ask(p.get(), DC_BINNAMES, bins.data());
  EXPECT_EQ(names(bins, CCHBINNAME),
            (std::vector<std::u16string>{u"Auto Selection", u"Manual Tray", u"Main Tray", u"Tray 2"}));
  std::array<WORD, 4> binCodes{};
  ask(p.get(), DC_BINS, binCodes.data());
  // The four bin codes line up with the four names above.
  EXPECT_EQ(binCodes, (std::array<WORD, 4>{7, 4, 14, 257}));
}

TEST_F(CapsTest, PapersAreTheOfferedPapersThenTheDriversOwnForms) {
  add(u"Office", u"nx Laser", network_model());
  Printer p(u"Office");
  // One form of this driver (marked by left 3, its code on top) and one of another program.
  FORM_INFO_1 mine{FORM_USER, const_cast<LPWSTR>(u"Photo 10x15"), {100000, 150000}, {3, 300, 100000, 150000}};
  FORM_INFO_1 other{FORM_USER, const_cast<LPWSTR>(u"Other"), {90000, 90000}, {0, 0, 90000, 90000}};
  // Level 1 forms take their sizes and area in thousandths of a millimetre.
  ASSERT_TRUE(AddForm(p.get(), 1, reinterpret_cast<BYTE*>(&mine)));
  ASSERT_TRUE(AddForm(p.get(), 1, reinterpret_cast<BYTE*>(&other)));

  // With no output buffer, only the count is returned.
  const DWORD count = ask(p.get(), DC_PAPERS);
  ASSERT_EQ(count, 10u);  // nine papers of the list (with the user-defined size) and the form
  std::vector<WORD> codes(count);
  EXPECT_EQ(ask(p.get(), DC_PAPERS, codes.data()), count);
  EXPECT_EQ(codes.front(), 9);  // A4 first, in the list's order
  EXPECT_EQ(codes.back(), 300);
  // The user-defined size, 256, appears exactly once.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 256), 1);
  std::vector<LONG> sizes(2 * count);
  // Sizes come as width and length pairs in tenths of a millimetre: A4 is 2100 by 2970, and the
  // form's 100000 by 150000 thousandths become 1000 by 1500.
  ask(p.get(), DC_PAPERSIZE, sizes.data());
  EXPECT_EQ(sizes[0], 2100);
  EXPECT_EQ(sizes[1], 2970);
  EXPECT_EQ(sizes[2 * count - 2], 1000);
  EXPECT_EQ(sizes[2 * count - 1], 1500);
  std::vector<WCHAR> paperNames(count * CCHPAPERNAME);
  ask(p.get(), DC_PAPERNAMES, paperNames.data());
  const auto list = names(paperNames, CCHPAPERNAME);
  EXPECT_EQ(list.front(), u"A4 (210 x 297 mm)");
  EXPECT_EQ(list.back(), u"Photo 10x15");
  // The other program's form lacks this driver's mark, so it is left out of the list.
  EXPECT_EQ(std::count(list.begin(), list.end(), u"Other"), 0);
}

TEST_F(CapsTest, ExtentsResolutionsAndTheDefaultModel) {
  add(u"Office", u"nx Laser", network_model(), {nx::spool::sz_value(u"FEATURE", u"12|")});
  add(u"Small", u"nx Basic", default_model());
  Printer net(u"Office"), small(u"Small");
  // The custom entry contributes "PrintArea"'s limits; A6 (105 x 148 mm) is the smallest paper.
  EXPECT_EQ(ask(net.get(), DC_MINEXTENT), DWORD{762} | DWORD{1270} << 16);
  EXPECT_EQ(ask(net.get(), DC_MAXEXTENT), DWORD{2159} | DWORD{3556} << 16);
  std::array<LONG, 4> res{};
  // The result is the count of resolutions, and the buffer gets x, y pairs.
  EXPECT_EQ(ask(net.get(), DC_ENUMRESOLUTIONS, res.data()), 2u);  // FEATURE 12 offers 1200
  EXPECT_EQ(res, (std::array<LONG, 4>{600, 600, 1200, 1200}));

  // The basic driver's default model offers 3 papers, 1 bin, 1 resolution and 20 pages per minute.
  EXPECT_EQ(ask(small.get(), DC_PAPERS), 3u);
  EXPECT_EQ(ask(small.get(), DC_BINS), 1u);
  EXPECT_EQ(ask(small.get(), DC_ENUMRESOLUTIONS), 1u);
  EXPECT_EQ(ask(small.get(), DC_PRINTRATEPPM), 20u);
  EXPECT_EQ(ask(small.get(), DC_MINEXTENT), DWORD{2100} | DWORD{2794} << 16);  // A4 width, Letter length
  EXPECT_EQ(ask(small.get(), DC_MEDIAREADY), 3u);
}

// The walk for the ready media names reads the table's own rows only: a table whose every row is
// offered (no terminating record) answers with its 25 names and not one more.
TEST(CapsMediaReady, StopsAtTheTablesRows) {
  // The table's rows repeat the fixed paper table in turn, and every row is set as offered.
  std::vector<PAPERFORMAT> table(PAPER_TABLE_ROWS);
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = nx::kFixedPaperTable[i % nx::kPaperKinds.size()];
    table[i].status = 1;
  }
  EXPECT_EQ(Cap_MediaReady(table, nullptr), PAPER_TABLE_ROWS);
  std::vector<WCHAR> out(PAPER_TABLE_ROWS * CCHPAPERNAME);
  EXPECT_EQ(Cap_MediaReady(table, out.data()), PAPER_TABLE_ROWS);
  // The first name is that of the fixed table's first row.
  EXPECT_EQ(std::u16string(out.data()), u"A3 (297 x 420 mm)");
}

TEST_F(CapsTest, FormCheckOfASettingsRecord) {
  add(u"Office", u"nx Laser", network_model());
  ASSERT_TRUE(MISC_SetPrinterInfo(u"Office"));
  Printer p(u"Office");
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> table{};
  nx::read_printer_paper_table(p.get(), 0x09014000, table);
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, u"Office", TRUE);

  // Letter, given by its code, is offered, so the result is 0 and its size is filled in: 2159 by
  // 2794 tenths of a millimetre.
  env.dm.dmPaperSize = 1;  // Letter, by code
  env.dm.dmFields |= DM_PAPERSIZE;
  EXPECT_EQ(ValidateDevModeForm(p.get(), &env.dm, table), 0);
  // The unary + turns the short field into an int before it is compared and printed.
  EXPECT_EQ(+env.dm.dmPaperWidth, 2159);
  EXPECT_EQ(+env.dm.dmPaperLength, 2794);

  // A paper that is not offered gives 2.
  env.dm.dmPaperSize = 8;  // A3 is not offered
  EXPECT_EQ(ValidateDevModeForm(p.get(), &env.dm, table), 2);

  env.dm.dmPaperSize = 256;  // a custom size above the maximum width is cut to it
  env.dm.dmPaperWidth = 3000;
  env.dm.dmPaperLength = 100;
  // A custom size outside the limits gives 1 and is clamped: the width of 3000 is cut to the
  // maximum of 2159, and the length of 100 is raised to the minimum of 1270, the same limits the
  // extent queries report.
  EXPECT_EQ(ValidateDevModeForm(p.get(), &env.dm, table), 1);
  EXPECT_EQ(+env.dm.dmPaperWidth, 2159);
  EXPECT_EQ(+env.dm.dmPaperLength, 1270);
}

}  // namespace
