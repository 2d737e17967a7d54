// The setting-conflict word: every bit from a record that sets it and one that clears it; the
// table that disables controls, on a dialog with every control it names and on the real pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "nx/ui-resources.h"
#include "uidrv_pages_util.h"

namespace {

using namespace uidrvtest;
namespace c = nx::conflict;

// Each test gets a headless front end, a model and an "Office" queue on it, and a UI session
// filled from that printer. base_ keeps the session's starting record so that word_of can restore
// it before every edit.
class SettingConflicts : public nxtest::RootTest {
 protected:
  // The order matters: the settings and the queue must exist before Printer opens "Office" and
  // PSUI_FillUiData reads it. A failed ASSERT here stops gtest from running the test body, so no
  // body sees a null ui_.
  void SetUp() override {
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    write_settings(u"nx Laser", network_model());
    add_queue(u"Office", u"nx Laser");
    printer_ = std::make_unique<Printer>(u"Office");
    ui_ = PSUI_FillUiData(printer_->get(), nullptr);
    ASSERT_NE(ui_, nullptr);
    // This copy of the freshly filled record is the baseline that every word_of call starts from.
    base_ = ui_->env;
  }
  // The session is destroyed first, then the headless on_modal hook is reset to null so the next
  // test starts without it.
  void TearDown() override {
    PSUI_DestroyUiData(ui_);
    headless::on_modal(nullptr);
  }
  // The word of the base record changed by `edit`, with the paper facts.
  ULONGLONG word_of(const std::function<void(ENVIRONMENT&)>& edit) {
    // Restoring base_ keeps cases independent. Without it, a kDuplexOff case would start from
    // whatever duplex setting the previous edit left.
    ui_->env = base_;
    edit(ui_->env);
    // The paper step runs after the record step, so the word returned carries the paper bits
    // (kPaperNoDuplex, kDoublePaperDuplex) that some cases check.
    PSUI_UpdateConflictByDevmode(ui_);
    Paper_SetConflict(ui_);
    return ui_->qwConflict;
  }
  // printer_ keeps the queue open for the session's lifetime; ui_ is released in TearDown.
  std::unique_ptr<Printer> printer_;
  UIDATA* ui_ = nullptr;
  ENVIRONMENT base_{};
};

using Edit = std::function<void(ENVIRONMENT&)>;
// A conflict bit with one edit that must set it and one that must leave it clear. Each edit is
// applied to a fresh copy of base_.
struct BitCase {
  ULONGLONG bit;
  Edit sets;
  Edit clears;
};

// Turns two-sided printing on in both the private and the public part; ex picks the variant. The
// cases use 0 for plain duplex, 173 for the kBooklet bit and 174 for kBookletNoReduction.
void duplex_on(ENVIRONMENT& e, SHORT ex) {
  e.pdm.DuplexEnable = 1;
  e.dm.dmDuplex = 2;
  e.pdm.DuplexEx = ex;
}

// Several pairs mirror each other: kDuplexOn and kDuplexOff swap edits, as do the JobBuild,
// Secure, Accounting and TwinColor pairs. kPaperNoDuplex and kPlainDuplex each appear twice to
// cover two records that reach them.
TEST_F(SettingConflicts, EveryBitFromARecordThatSetsItAndOneThatClearsIt) {
  // ScaleOption is shared: 2 sets kUserScale, while 1 clears kUserScale but sets kFitToPaper. The
  // same value therefore acts in both directions in different rows.
  const std::vector<BitCase> cases = {
      {c::kCollate, [](ENVIRONMENT& e) { e.dm.dmCollate = 1; }, [](ENVIRONMENT& e) { e.dm.dmCollate = 0; }},
      {c::kReverse, [](ENVIRONMENT& e) { e.pdm.ReverseOrder = 1; },
       [](ENVIRONMENT& e) { e.pdm.ReverseOrder = 0; }},
      {c::kTextAsBlack, [](ENVIRONMENT& e) { e.pdm.TextAsBlack = 1; },
       [](ENVIRONMENT& e) { e.pdm.TextAsBlack = 0; }},
      {c::kFixedPaper, [](ENVIRONMENT& e) { e.pdm.FixedPaperSize = 1; },
       [](ENVIRONMENT& e) { e.pdm.FixedPaperSize = 0; }},
      {c::kNup, [](ENVIRONMENT& e) { e.pdm.NUP = 2; }, [](ENVIRONMENT& e) { e.pdm.NUP = 1; }},
      {c::kUserScale, [](ENVIRONMENT& e) { e.pdm.ScaleOption = 2; },
       [](ENVIRONMENT& e) { e.pdm.ScaleOption = 1; }},
      {c::kFitToPaper, [](ENVIRONMENT& e) { e.pdm.ScaleOption = 1; },
       [](ENVIRONMENT& e) { e.pdm.ScaleOption = 0; }},
      {c::kCenter, [](ENVIRONMENT& e) { e.pdm.CenterImage = 1; },
       [](ENVIRONMENT& e) { e.pdm.CenterImage = 0; }},
      {c::kDuplexOn, [](ENVIRONMENT& e) { duplex_on(e, 0); }, [](ENVIRONMENT& e) { e.pdm.DuplexEnable = 0; }},
      {c::kDuplexOff, [](ENVIRONMENT& e) { e.pdm.DuplexEnable = 0; },
       [](ENVIRONMENT& e) { duplex_on(e, 0); }},
      {c::kBooklet, [](ENVIRONMENT& e) { duplex_on(e, 173); },
       [](ENVIRONMENT& e) {
         // DuplexEx is still 173 here, so clearing the bit shows it needs DuplexEnable as well,
         // not the booklet variant alone.
         duplex_on(e, 173);
         e.pdm.DuplexEnable = 0;
       }},
      {c::kBookletNoReduction, [](ENVIRONMENT& e) { duplex_on(e, 174); },
       [](ENVIRONMENT& e) { duplex_on(e, 173); }},
      {c::kJobBuildOn, [](ENVIRONMENT& e) { e.pdm.JobBuildEnable = 1; },
       [](ENVIRONMENT& e) { e.pdm.JobBuildEnable = 0; }},
      {c::kSecureOn, [](ENVIRONMENT& e) { e.pdm.SecuryEnable = 1; },
       [](ENVIRONMENT& e) { e.pdm.SecuryEnable = 0; }},
      {c::kAccountingOn, [](ENVIRONMENT& e) { e.pdm.AccountingEnable = 1; },
       [](ENVIRONMENT& e) { e.pdm.AccountingEnable = 0; }},
      {c::kTwinColorOn, [](ENVIRONMENT& e) { e.pdm.TwinColorEnable = 1; },
       [](ENVIRONMENT& e) { e.pdm.TwinColorEnable = 0; }},
      {c::kQualityMode, [](ENVIRONMENT& e) { e.pdm.QualityMode = 1; },
       [](ENVIRONMENT& e) { e.pdm.QualityMode = 0; }},
      // Transparencies are not printed two-sided; plain paper is.
      {c::kMediaNoDuplex, [](ENVIRONMENT& e) { e.dm.dmMediaType = 262; },
       [](ENVIRONMENT& e) { e.dm.dmMediaType = 257; }},
      // A6 has no two-sided attribute on this model; A4 has the manual one.
      {c::kPaperNoDuplex, [](ENVIRONMENT& e) { e.dm.dmPaperSize = 70; },
       [](ENVIRONMENT& e) { e.dm.dmPaperSize = 9; }},
      {c::kPaperNoDuplex, [](ENVIRONMENT& e) { e.pdm.ScaleOption = 1, e.pdm.ScaleToPage = 70; },
       [](ENVIRONMENT& e) { e.pdm.ScaleOption = 0, e.dm.dmPaperSize = 9, e.pdm.ScaleToPage = 70; }},
      {c::kTwinColorOff, [](ENVIRONMENT& e) { e.pdm.TwinColorEnable = 0; },
       [](ENVIRONMENT& e) { e.pdm.TwinColorEnable = 1; }},
      {c::kTonerSaving, [](ENVIRONMENT& e) { e.pdm.TonerSaving = 1; },
       [](ENVIRONMENT& e) { e.pdm.TonerSaving = 0; }},
      {c::kPlainDuplex, [](ENVIRONMENT& e) { duplex_on(e, 0); }, [](ENVIRONMENT& e) { duplex_on(e, 173); }},
      {c::kPlainDuplex,
       [](ENVIRONMENT& e) {
         // With DuplexEx 173, a plain duplex_on record (dmDuplex 2) clears kPlainDuplex, while
         // dmDuplex 3 sets it. The public duplex value alone decides this case.
         duplex_on(e, 173);
         e.dm.dmDuplex = 3;
       },
       [](ENVIRONMENT& e) { e.dm.dmDuplex = 1; }},
      {c::kJobBuildOff, [](ENVIRONMENT& e) { e.pdm.JobBuildEnable = 0; },
       [](ENVIRONMENT& e) { e.pdm.JobBuildEnable = 1; }},
      {c::kSecureOff, [](ENVIRONMENT& e) { e.pdm.SecuryEnable = 0; },
       [](ENVIRONMENT& e) { e.pdm.SecuryEnable = 1; }},
      {c::kSecureStorage, [](ENVIRONMENT& e) { e.pdm.SecuryMode = 1; },
       [](ENVIRONMENT& e) { e.pdm.SecuryMode = 2; }},
      {c::kAccountingOff, [](ENVIRONMENT& e) { e.pdm.AccountingEnable = 0; },
       [](ENVIRONMENT& e) { e.pdm.AccountingEnable = 1; }},
      {c::kTextWatermark, [](ENVIRONMENT& e) { e.pdm.WMBGEnable = 0; },
       [](ENVIRONMENT& e) { e.pdm.WMBGEnable = 1; }},
      {c::kImageWatermark, [](ENVIRONMENT& e) { e.pdm.WMBGEnable = 1; },
       [](ENVIRONMENT& e) { e.pdm.WMBGEnable = 0; }},
  };
  // Each case calls word_of three times, and every call starts again from base_.
  for (const BitCase& bc : cases) {
    // std::hex applies to the rest of the message, so a failure names the bit as, for example,
    // 0x40000.
    SCOPED_TRACE(testing::Message() << std::hex << "bit 0x" << bc.bit);
    EXPECT_NE(word_of(bc.sets) & bc.bit, 0u);
    EXPECT_EQ(word_of(bc.clears) & bc.bit, 0u);
    // The bit that nothing sets stays clear whatever the record says.
    EXPECT_EQ(word_of(bc.sets) & c::kNeverSet, 0u);
  }
}

// With "Booklet no reduction" a paper that cannot be printed two-sided but whose double-size
// paper can gives 0x100000000 instead of 0x40000.
TEST_F(SettingConflicts, TheDoubleSizePaperThatCanBePrintedTwoSided) {
  // Changes every row of the session's paper table that has this code; a code with no row changes
  // nothing.
  auto set_attrib = [&](SHORT code, DWORD attrib) {
    for (PAPERFORMAT& p : ui_->PaperTable)
      if (p.code == code) p.attrib = attrib;
  };
  // DriverFeature lives on the session, not on the record, so it is set before the word is built.
  // The results below differ by feature alone.
  auto word_for = [&](DWORD feature) {
    ui_->DriverFeature = feature;
    return word_of([](ENVIRONMENT& e) { e.dm.dmPaperSize = 11; });  // A5, twice the size is A4
  };
  set_attrib(11, 0x1C00);  // A5: no two-sided bit
  set_attrib(9, 0x3F00);   // A4: printed two-sided
  // Without the feature, A5's missing two-sided attribute gives kPaperNoDuplex and not the
  // double-size bit.
  EXPECT_EQ(word_for(0) & (c::kPaperNoDuplex | c::kDoublePaperDuplex), c::kPaperNoDuplex);
  // With kBookletNoReduction and A4 able to print two-sided, the masked word swaps to
  // kDoublePaperDuplex alone. Exactly one of the two bits is ever set here.
  EXPECT_EQ(word_for(nx::drv_feature::kBookletNoReduction) & (c::kPaperNoDuplex | c::kDoublePaperDuplex),
            c::kDoublePaperDuplex);
  // Once A4 also loses its two-sided attribute, the feature no longer helps and kPaperNoDuplex
  // returns.
  set_attrib(9, 0x1C00);
  EXPECT_EQ(word_for(nx::drv_feature::kBookletNoReduction) & (c::kPaperNoDuplex | c::kDoublePaperDuplex),
            c::kPaperNoDuplex);
}

// The checks cover the row count, the first and last ids, and two rows' masks taken as literal
// values. Collecting ids into a set catches duplicates, because a repeated id would make the set
// smaller than the table.
TEST_F(SettingConflicts, TheTableHasItsRowsInOrder) {
  const auto table = Util_ConflictTable();
  ASSERT_EQ(table.size(), 59u);
  EXPECT_EQ(table[0].id, 509);
  EXPECT_EQ(table[8].conflicts, 0x1000041232u);
  EXPECT_EQ(table[20].conflicts, 0x2000000C50u);
  EXPECT_EQ(table[58].id, 660);
  std::set<int> ids;
  for (const CONFLICT_ROW& r : table) ids.insert(r.id);
  EXPECT_EQ(ids.size(), table.size()) << "one row per control";
}

// A dialog with a box for every control the table names, so that the rows of pages that are
// elsewhere are checked too.
INT_PTR every_control_proc(HWND, UINT msg, WPARAM, LPARAM) {
  // Returns nonzero only for WM_INITDIALOG and reports every other message as unhandled.
  return msg == WM_INITDIALOG;
}
// Its address serves as the module handle under which the test dialog is registered.
const int g_module_marker = 0;
// On the first call, builds one check box per table row, using the row's id with each box one unit
// below the last, and registers the dialog. Later calls see a non-empty dialogs vector and return
// the same handle without registering again.
HINSTANCE test_module() {
  static std::vector<nx::ui::ControlTemplate> controls;
  static std::vector<nx::ui::DialogTemplate> dialogs;
  // The const_cast only turns the marker's address into a pointer that can be used as the handle
  // value.
  auto* instance = const_cast<int*>(&g_module_marker);
  if (dialogs.empty()) {
    // Row i sits at y = i, so all 59 rows fit inside the dialog's height of 80.
    short y = 0;
    for (const CONFLICT_ROW& r : Util_ConflictTable())
      controls.push_back({r.id, nx::ui::Kind::Check, u"x", 0, y++, 20, 1});
    // Id 1 is the resource that CreateDialogParam loads below through MAKEINTRESOURCE(1).
    dialogs.push_back({1, u"Every control", 0, 0, 40, 80, u"MS Shell Dlg", 8, WS_POPUP, 0, controls});
    nx::ui::register_resources(instance, nx::ui::ModuleResources{dialogs, {}, {}});
  }
  return instance;
}

// A record edit plus the control ids expected to be disabled and enabled once that record's word
// is applied.
struct Typical {
  const char* what;
  Edit record;
  std::vector<int> disabled;
  std::vector<int> enabled;
};

// One dialog is shared by all cases and is never rebuilt. For example, 615 is disabled by the
// first case and listed as enabled in the second, which shows the call re-enables controls as well
// as disabling them.
TEST_F(SettingConflicts, ControlsDisabledForTypicalRecords) {
  const std::vector<Typical> cases = {
      {"booklet with N-up",
       [](ENVIRONMENT& e) {
         duplex_on(e, 173);
         e.pdm.NUP = 4;
       },
       {602, 606, 604, 611, 609, 608, 615, 785, 793, 509},
       {612, 614, 613}},
      {"booklet without reduction",
       [](ENVIRONMENT& e) { duplex_on(e, 174); },
       {612, 614, 613, 611, 609, 608, 602, 606, 604, 509},
       {615, 785, 788}},
      {"reverse order with duplex",
       [](ENVIRONMENT& e) {
         e.pdm.ReverseOrder = 1;
         duplex_on(e, 0);
       },
       {509, 781, 788, 791},
       {783}},
      {"text as black with fit to page",
       [](ENVIRONMENT& e) {
         e.pdm.TextAsBlack = 1;
         e.pdm.ScaleOption = 1;
       },
       {529, 527, 612, 614, 613, 609, 608},
       {611, 615}},
      {"secure print with job build",
       [](ENVIRONMENT& e) {
         e.pdm.SecuryEnable = 1;
         e.pdm.SecuryMode = 1;
         e.pdm.JobBuildEnable = 1;
       },
       {751, 841, 813, 758, 755, 757},
       {752, 753, 754, 756, 843, 844, 842}},
      {"toner saving", [](ENVIRONMENT& e) { e.pdm.TonerSaving = 1; }, {523}, {526}},
      {"twin colour with N-up",
       [](ENVIRONMENT& e) {
         e.pdm.TwinColorEnable = 1;
         e.pdm.NUP = 2;
       },
       {820, 827, 828, 602, 606, 604, 615},
       {821, 822, 658}},
      {"image watermark",
       [](ENVIRONMENT& e) { e.pdm.WMBGEnable = 1; },
       {651, 652, 653, 654},
       {660, 670, 663, 671, 669}},
      {"plain record",
       [](ENVIRONMENT&) {},
       {783, 784, 782, 843, 810, 821, 660, 670},
       {509, 602, 612, 611, 615, 527, 529, 523, 526, 651}},
  };
  // The dialog is created without a parent. Because the loop uses only non-fatal EXPECTs,
  // DestroyWindow at the end is reached.
  const HWND dialog = CreateDialogParam(test_module(), MAKEINTRESOURCE(1), nullptr, every_control_proc, 0);
  ASSERT_NE(dialog, nullptr);
  for (const Typical& t : cases) {
    SCOPED_TRACE(t.what);
    // The record restarts from base_ for each case, but the dialog keeps the enable states left by
    // the previous case.
    Util_CheckConflictSettingNew(dialog, word_of(t.record));
    for (int id : t.disabled) EXPECT_FALSE(headless::state(dialog, id).enabled) << id;
    for (int id : t.enabled) EXPECT_TRUE(headless::state(dialog, id).enabled) << id;
  }
  DestroyWindow(dialog);
}

// The same rules on the real pages, as a person changes things.
TEST_F(SettingConflicts, ThePagesFollowEveryChange) {
  // The sheet starts from the default record with dmDuplex 2, so reverse order is disabled from
  // the start.
  ENVIRONMENT in{};
  SetDefaultDevMode(&in, u"Office", TRUE);
  in.dm.dmDuplex = 2;  // duplex on
  run_sheet(printer_->get(), in, [](HWND sheet) {
    HWND basic = show_page(sheet, kBasicTab);
    EXPECT_FALSE(headless::state(basic, IDC_REVERSE).enabled) << "duplex is on";
    EXPECT_TRUE(headless::state(basic, IDC_QUALITY).enabled);
    // Text as black disables quality and a second click enables it again, so the rule is undone as
    // well as applied.
    EXPECT_TRUE(headless::click(basic, IDC_TEXT_BLACK));
    EXPECT_FALSE(headless::state(basic, IDC_QUALITY).enabled);
    EXPECT_TRUE(headless::click(basic, IDC_TEXT_BLACK));
    EXPECT_TRUE(headless::state(basic, IDC_QUALITY).enabled);
    // Toner saving disables density but stays enabled itself.
    EXPECT_TRUE(headless::click(basic, IDC_TONER_SAVE));
    EXPECT_FALSE(headless::state(basic, IDC_DENSITY).enabled);
    EXPECT_TRUE(headless::state(basic, IDC_TONER_SAVE).enabled) << "never disabled";

    HWND layout = show_page(sheet, kLayoutTab);
    EXPECT_TRUE(headless::state(layout, IDC_CENTER).enabled);
    // The scale edit is disabled by actual size only once the person chooses it.
    EXPECT_TRUE(headless::state(layout, IDC_SCALE).enabled);
    // N-up is set back to Off before the scaling steps, so centre and the scale controls are
    // judged without it.
    choose(layout, IDC_NUP, u"4-up");
    EXPECT_FALSE(headless::state(layout, IDC_CENTER).enabled);
    choose(layout, IDC_NUP, u"Off");
    // A user scale enables the scale edit and disables fit-to-paper; actual size then disables the
    // edit as well.
    EXPECT_TRUE(headless::click(layout, IDC_USER_SCALE));
    EXPECT_TRUE(headless::state(layout, IDC_SCALE).enabled);
    EXPECT_FALSE(headless::state(layout, IDC_FIT_PAPER).enabled);
    EXPECT_TRUE(headless::click(layout, IDC_ACTUAL_SIZE));
    EXPECT_FALSE(headless::state(layout, IDC_SCALE).enabled);
    EXPECT_FALSE(headless::state(layout, IDC_FIT_PAPER).enabled) << "actual size";
    // Reading the page's session lets the test check the word itself. kActualSize is set by actual
    // size and cleared by fit to paper.
    UIDATA* ui = PSUI_PageUiData(layout);
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(ui->qwConflict & c::kActualSize, 0u);
    EXPECT_TRUE(headless::click(layout, IDC_FIT_TO_PAPER));
    EXPECT_EQ(ui->qwConflict & c::kActualSize, 0u);
    EXPECT_TRUE(headless::state(layout, IDC_FIT_PAPER).enabled);

    // When the basic page is shown again, it reflects the scaling choice made on the layout page.
    basic = show_page(sheet, kBasicTab);
    EXPECT_FALSE(headless::state(basic, IDC_TEXT_BLACK).enabled) << "fit to paper";
  });
}

// The scale bar acts only while a user scale is chosen, and writes the scale edit.
TEST_F(SettingConflicts, TheScaleBarMovesOnlyForAUserScale) {
  // Before a user scale is chosen, a page-right on the bar leaves the edit at 100. After choosing
  // one, the three steps together move it from 100 to 112.
  ENVIRONMENT in{};
  SetDefaultDevMode(&in, u"Office", TRUE);
  const ENVIRONMENT out = run_sheet(printer_->get(), in, [](HWND sheet) {
    HWND layout = show_page(sheet, kLayoutTab);
    SendMessage(layout, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0),
                reinterpret_cast<LPARAM>(GetDlgItem(layout, IDC_SCALE_BAR)));
    EXPECT_EQ(headless::state(layout, IDC_SCALE).text, u"100");
    EXPECT_TRUE(headless::click(layout, IDC_USER_SCALE));
    for (WORD code : {SB_PAGERIGHT, SB_LINERIGHT, SB_LINERIGHT})
      SendMessage(layout, WM_HSCROLL, MAKEWPARAM(code, 0),
                  reinterpret_cast<LPARAM>(GetDlgItem(layout, IDC_SCALE_BAR)));
    EXPECT_EQ(headless::state(layout, IDC_SCALE).text, u"112");
  });
  // The record returned by the sheet keeps the bar's ratio, and ScaleOption 2 is the user-scale
  // value that the kUserScale case also uses.
  EXPECT_EQ(out.pdm.ScaleRatio, 112);
  EXPECT_EQ(out.pdm.ScaleOption, 2);
}

}  // namespace
