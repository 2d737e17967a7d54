// The Basic, Paper and Layout pages driven through their controls: every field they edit reaches
// the saved record and nothing else does; numbers typed into the edits are checked; the custom
// size; the lists follow the tray.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uidrv_pages_util.h"

namespace {

using namespace uidrvtest;

class SettingsPages : public nxtest::RootTest {
 protected:
  void SetUp() override {
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    write_settings(u"nx Laser", network_model());
    // FEATURE 12: the printer offers 1200 dpi.
    add_queue(u"Office", u"nx Laser", {nx::spool::sz_value(u"FEATURE", u"12|")});
    SetDefaultDevMode(&in_, u"Office", TRUE);
  }
  void TearDown() override { headless::on_modal(nullptr); }
  // What OK saves after every page was shown and nothing was changed.
  ENVIRONMENT untouched(HANDLE p) {
    return run_sheet(p, in_, [](HWND sheet) {
      for (int tab : {kBasicTab, kPaperTab, kLayoutTab}) show_page(sheet, tab);
    });
  }
  ENVIRONMENT in_{};
};

TEST_F(SettingsPages, EveryFieldOfTheThreePagesReachesTheSavedRecordAndNothingElse) {
  Printer p(u"Office");
  const ENVIRONMENT base = untouched(p.get());
  ASSERT_EQ(base.pdm.dwPrivDATA, PRIVDATA_SIGNATURE);
  ASSERT_EQ(+base.dm.dmPaperSize, 9) << "A4 to start with";
  ASSERT_EQ(base.pdm.NUP, 1u);

  const ENVIRONMENT edited = run_sheet(p.get(), in_, [](HWND sheet) {
    HWND basic = show_page(sheet, kBasicTab);
    EXPECT_TRUE(headless::click(basic, IDC_LANDSCAPE));
    EXPECT_TRUE(headless::type(basic, IDC_COPIES, u"12"));
    EXPECT_TRUE(headless::click(basic, IDC_COLLATE));
    EXPECT_TRUE(headless::click(basic, IDC_REVERSE));
    EXPECT_TRUE(headless::click(basic, IDC_1200DPI));
    EXPECT_TRUE(headless::type(basic, IDC_DENSITY, u"5"));
    EXPECT_TRUE(headless::click(basic, IDC_INVERT));
    EXPECT_TRUE(headless::click(basic, IDC_TONER_SAVE));
    EXPECT_TRUE(headless::click(basic, IDC_QUALITY));
    EXPECT_TRUE(headless::click(basic, IDC_NORMAL));

    HWND paper = show_page(sheet, kPaperTab);
    choose(paper, IDC_TRAY, u"Tray 2");
    choose(paper, IDC_PAPER_SIZE, u"Letter (215 x 279 mm)");
    choose(paper, IDC_MEDIA, u"Bond");

    // A user scale and centring exclude N-up (the session below sets that).
    HWND layout = show_page(sheet, kLayoutTab);
    EXPECT_TRUE(headless::click(layout, IDC_USER_SCALE));
    EXPECT_TRUE(headless::type(layout, IDC_SCALE, u"150"));
    EXPECT_TRUE(headless::click(layout, IDC_CENTER));
    EXPECT_FALSE(headless::state(layout, IDC_NUP).enabled);
    EXPECT_TRUE(headless::click(layout, IDC_FIT_TO_PAPER));
    choose(layout, IDC_FIT_PAPER, u"A5 (148 x 210 mm)");
    EXPECT_EQ(headless::state(layout, IDC_FIT_SCALE).text, u"67") << "Letter onto A5";
  });

  ENVIRONMENT expected = base;
  expected.dm.dmOrientation = 2;
  expected.pdm.Orientation = 2;
  expected.dm.dmCopies = 12;
  expected.pdm.Copies = 12;
  expected.dm.dmCollate = base.dm.dmCollate ? 0 : 1;
  expected.pdm.Collate = expected.dm.dmCollate;
  expected.pdm.ReverseOrder = base.pdm.ReverseOrder ? 0 : 1;
  expected.dm.dmPrintQuality = 1200;
  expected.dm.dmYResolution = 1200;
  expected.pdm.Density = 5;
  expected.pdm.Negative = base.pdm.Negative ? 0 : 1;
  expected.pdm.TonerSaving = base.pdm.TonerSaving ? 0 : 1;
  expected.pdm.QualityMode = base.pdm.QualityMode ? 0 : 1;
  expected.pdm.Sorting = 0;
  expected.dm.dmDefaultSource = 257;
  expected.dm.dmPaperSize = 1;
  expected.pdm.SavedPaperSize = 1;
  expected.dm.dmPaperWidth = 2159;
  expected.dm.dmPaperLength = 2794;
  expected.dm.dmMediaType = 260;
  expected.pdm.ScaleOption = 1;
  expected.pdm.ScaleToPage = 11;
  expected.pdm.ScaleRatio = 150;
  expected.pdm.CenterImage = 1;
  EXPECT_EQ(std::memcmp(&edited, &expected, sizeof expected), 0)
      << "differing bytes: " << differing_offsets(edited, expected);

  const ENVIRONMENT nup = run_sheet(p.get(), in_, [](HWND sheet) {
    for (int tab : {kBasicTab, kPaperTab}) show_page(sheet, tab);
    HWND layout = show_page(sheet, kLayoutTab);
    choose(layout, IDC_NUP, u"4-up");
    choose(layout, IDC_ORDER, u"Down, then Right");
    choose(layout, IDC_BORDER, u"Border Line");
    EXPECT_FALSE(headless::state(layout, IDC_CENTER).enabled);
  });
  expected = base;
  expected.pdm.NUP = 4;
  expected.pdm.NUPLayoutStyle = 2;
  expected.pdm.NUPBorder = 1;
  EXPECT_EQ(std::memcmp(&nup, &expected, sizeof expected), 0)
      << "differing bytes: " << differing_offsets(nup, expected);
}

// Cancel keeps nothing of what the pages changed.
TEST_F(SettingsPages, CancelSavesNothing) {
  Printer p(u"Office");
  const ENVIRONMENT out = run_sheet(
      p.get(), in_,
      [](HWND sheet) {
        HWND basic = show_page(sheet, kBasicTab);
        EXPECT_TRUE(headless::type(basic, IDC_COPIES, u"7"));
        EXPECT_TRUE(headless::state(sheet, ID_PSAPPLY).enabled) << "a change enables Apply";
      },
      false);
  EXPECT_EQ(+out.dm.dmCopies, 0);
}

struct NumberCase {
  int tab;
  int id;
  const char16_t* typed;
  const char16_t* shown_while_typing;  // nullptr: as typed
  int taken_while_typing;              // -1: not taken
  const char16_t* shown_after;         // after the edit lost the focus
  int taken_after;
};

// The validated number: the edit's length limit; too large is cut to the maximum while typing; too small and
// unreadable are not taken while typing; on leaving the edit too small becomes the minimum, unreadable text
// is undone, leading zeros go.
TEST_F(SettingsPages, NumbersTypedIntoTheEditsAreChecked) {
  const NumberCase cases[] = {
      {kBasicTab, IDC_COPIES, u"1500", u"150", 150, u"150", 150},  // three characters at most
      {kBasicTab, IDC_COPIES, u"0", nullptr, -1, u"1", 1},
      {kBasicTab, IDC_COPIES, u"007", nullptr, 7, u"7", 7},
      {kBasicTab, IDC_COPIES, u"x2", nullptr, -1, u"1", 1},
      {kBasicTab, IDC_DENSITY, u"9", u"7", 7, u"7", 7},
      {kBasicTab, IDC_DENSITY, u"0", nullptr, -1, u"1", 1},
      {kLayoutTab, IDC_SCALE, u"10", nullptr, -1, u"25", 25},
      {kLayoutTab, IDC_SCALE, u"500", u"400", 400, u"400", 400},
      {kLayoutTab, IDC_SCALE, u"-5", nullptr, -1, u"25", 25},
  };
  Printer p(u"Office");
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(nx::to_utf8(std::u16string(c.typed)) + " into " + std::to_string(c.id));
    run_sheet(p.get(), in_, [&](HWND sheet) {
      HWND page = show_page(sheet, c.tab);
      if (c.tab == kLayoutTab) {
        EXPECT_TRUE(headless::click(page, IDC_USER_SCALE));
      }
      UIDATA* ui = PSUI_PageUiData(page);
      ASSERT_NE(ui, nullptr);
      auto value = [&] {
        if (c.id == IDC_COPIES) return static_cast<int>(ui->env.dm.dmCopies);
        if (c.id == IDC_DENSITY) return static_cast<int>(ui->env.pdm.Density);
        return static_cast<int>(ui->env.pdm.ScaleRatio);
      };
      const int before = value();
      EXPECT_TRUE(headless::type(page, c.id, c.typed));
      EXPECT_EQ(headless::state(page, c.id).text, c.shown_while_typing ? c.shown_while_typing : c.typed);
      EXPECT_EQ(value(), c.taken_while_typing < 0 ? before : c.taken_while_typing);
      // Unreadable text is undone to what the edit held before it.
      const bool unreadable = std::u16string_view(c.typed).find(u'x') != std::u16string_view::npos;
      headless::focus(page, c.tab == kLayoutTab ? IDC_CENTER : IDC_COLLATE);
      if (unreadable) {
        EXPECT_NE(headless::state(page, c.id).text, c.typed);
        EXPECT_EQ(value(), before);
      } else {
        EXPECT_EQ(headless::state(page, c.id).text, c.shown_after);
        EXPECT_EQ(value(), c.taken_after);
      }
    });
  }
}

struct SizeCase {
  const char16_t* width;
  const char16_t* height;
  int paper;                    // dmPaperSize afterwards
  int paper_width;              // 0.1 mm
  int paper_length;             // 0.1 mm
  const char16_t* shown_width;  // nullptr: as typed
};

// Sizes typed on the Paper page (limits 76.2 - 215.9 mm wide, 127 - 355.6 mm long): an exact
// paper size chooses that paper; others make the user-defined size; out of range is limited.
TEST_F(SettingsPages, CustomSizes) {
  const SizeCase cases[] = {
      {u"12.5 cm", u"20 cm", 256, 1250, 2000, nullptr}, {u"3.333", u"20", 256, 762, 2000, u"7.62 cm"},
      {u"21", u"29.7", 9, 2100, 2970, nullptr},         {u"25 cm", u"20 cm", 256, 2159, 2000, u"21.59 cm"},
      {u"", u"20 cm", 256, 762, 2000, u"7.62 cm"},
  };
  Printer p(u"Office");
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(nx::to_utf8(std::u16string(c.width)) + " x " + nx::to_utf8(std::u16string(c.height)));
    const ENVIRONMENT out = run_sheet(p.get(), in_, [&](HWND sheet) {
      HWND paper = show_page(sheet, kPaperTab);
      // The user-defined size is not fed from the main tray.
      choose(paper, IDC_TRAY, u"Main Tray");
      EXPECT_EQ(item_index(paper, IDC_PAPER_SIZE, u"User Define"), -1);
      EXPECT_FALSE(headless::state(paper, IDC_WIDTH).enabled);
      choose(paper, IDC_TRAY, u"Manual Tray");
      EXPECT_GE(item_index(paper, IDC_PAPER_SIZE, u"User Define"), 0);
      ASSERT_TRUE(headless::state(paper, IDC_WIDTH).enabled);
      EXPECT_TRUE(headless::type(paper, IDC_WIDTH, c.width));
      EXPECT_TRUE(headless::focus(paper, IDC_HEIGHT));
      EXPECT_TRUE(headless::type(paper, IDC_HEIGHT, c.height));
      EXPECT_TRUE(headless::focus(paper, IDC_FIXED_SIZE) || headless::focus(paper, IDC_MEDIA));
      EXPECT_EQ(headless::state(paper, IDC_WIDTH).text, c.shown_width ? c.shown_width : c.width);
      const std::u16string chosen = headless::state(paper, IDC_PAPER_SIZE).text;
      EXPECT_EQ(chosen, c.paper == 256 ? u"User Define" : u"A4 (210 x 297 mm)");
    });
    EXPECT_EQ(+out.dm.dmPaperSize, c.paper);
    EXPECT_EQ(+out.dm.dmPaperWidth, c.paper_width);
    EXPECT_EQ(+out.dm.dmPaperLength, c.paper_length);
  }
}

// The arrows of the size edits step a tenth of a millimetre; the new text chooses the paper.
TEST_F(SettingsPages, CustomSizeArrows) {
  Printer p(u"Office");
  const ENVIRONMENT out = run_sheet(p.get(), in_, [&](HWND sheet) {
    HWND paper = show_page(sheet, kPaperTab);
    choose(paper, IDC_TRAY, u"Manual Tray");
    EXPECT_EQ(headless::state(paper, IDC_WIDTH).text, u"21.00 cm");
    EXPECT_TRUE(headless::spin(paper, IDC_WIDTH_SPIN, 1));
    EXPECT_EQ(headless::state(paper, IDC_WIDTH).text, u"21.01 cm");
    EXPECT_EQ(headless::state(paper, IDC_PAPER_SIZE).text, u"User Define");
    EXPECT_TRUE(headless::spin(paper, IDC_WIDTH_SPIN, -1));
    EXPECT_EQ(headless::state(paper, IDC_PAPER_SIZE).text, u"A4 (210 x 297 mm)");
  });
  EXPECT_EQ(+out.dm.dmPaperSize, 9);
  EXPECT_EQ(+out.dm.dmPaperWidth, 2100);
}

// A paper the chosen tray cannot feed leaves the list, and a chosen one becomes A4; the media
// list shows what the tray accepts; the Layout page's fit-to list follows the tray.
TEST_F(SettingsPages, ListsFollowTheTray) {
  Printer p(u"Office");
  in_.dm.dmPaperSize = 70;  // A6: main, manual and automatic trays only
  const ENVIRONMENT out = run_sheet(p.get(), in_, [&](HWND sheet) {
    HWND layout = show_page(sheet, kLayoutTab);
    EXPECT_GE(item_index(layout, IDC_FIT_PAPER, u"A6 (106 x 148 mm)"), 0);
    HWND paper = show_page(sheet, kPaperTab);
    EXPECT_EQ(headless::state(paper, IDC_PAPER_SIZE).text, u"A6 (106 x 148 mm)");
    EXPECT_GE(item_index(paper, IDC_MEDIA, u"Transparency"), -1);
    choose(paper, IDC_TRAY, u"Tray 2");
    EXPECT_EQ(item_index(paper, IDC_PAPER_SIZE, u"A6 (106 x 148 mm)"), -1);
    EXPECT_EQ(headless::state(paper, IDC_PAPER_SIZE).text, u"A4 (210 x 297 mm)");
    const auto media = headless::state(paper, IDC_MEDIA).items;
    EXPECT_EQ(media, (std::vector<std::u16string>{u"Any Type", u"Plain", u"Bond", u"Thin", u"Laser"}));
    EXPECT_EQ(item_index(layout, IDC_FIT_PAPER, u"A6 (106 x 148 mm)"), -1) << "rebuilt through the siblings";
  });
  EXPECT_EQ(+out.dm.dmPaperSize, 9);
  EXPECT_EQ(+out.dm.dmDefaultSource, 257);
}

// Without 1200 dpi the resolution radios go, the controls below move up, and 600 dpi is printed.
TEST_F(SettingsPages, APrinterWithout1200DpiShowsNoResolution) {
  add_queue(u"Plain", u"nx Laser");
  Printer p(u"Plain");
  in_.dm.dmPrintQuality = 1200;
  RECT quality_with{}, quality_without{};
  run_sheet(p.get(), in_, [&](HWND sheet) {
    HWND basic = show_page(sheet, kBasicTab);
    EXPECT_FALSE(headless::state(basic, IDC_1200DPI).visible);
    EXPECT_FALSE(headless::state(basic, IDC_600DPI).visible);
    quality_without = headless::state(basic, IDC_QUALITY).rect;
    // Showing the page again moves nothing further.
    show_page(sheet, kPaperTab);
    basic = show_page(sheet, kBasicTab);
    EXPECT_EQ(headless::state(basic, IDC_QUALITY).rect.top, quality_without.top);
  });
  Printer q(u"Office");
  const ENVIRONMENT out = run_sheet(q.get(), in_, [&](HWND sheet) {
    HWND basic = show_page(sheet, kBasicTab);
    EXPECT_TRUE(headless::state(basic, IDC_1200DPI).visible);
    EXPECT_EQ(headless::state(basic, IDC_1200DPI).checked, 1);
    quality_with = headless::state(basic, IDC_QUALITY).rect;
  });
  EXPECT_LT(quality_without.top, quality_with.top);
  EXPECT_EQ(+out.dm.dmPrintQuality, 1200);
  const ENVIRONMENT plain = run_sheet(p.get(), in_, [](HWND sheet) { show_page(sheet, kBasicTab); });
  EXPECT_EQ(+plain.dm.dmPrintQuality, 600);
}

}  // namespace
