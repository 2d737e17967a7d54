// The Basic page: orientation, copies, collation, reverse order, resolution, quality and toner.
#include <algorithm>

#include "nx/feature.h"
#include "ui-pages.h"
#include "ui-private.h"

namespace {

namespace f = nx::drv_feature;
namespace c = nx::conflict;
using nx::ui::Filling;

// Controls moved round hidden ones, once per page window.
constexpr LONG_PTR kMovedSorting = 0x10, kMovedResolution = 0x20, kMovedQuality = 0x40;
// Heights, in dialog units, of the rows that go away with their controls.
constexpr int kSortingRow = 13, kResolutionRow = 12;

// Fills the Basic page from the session's ENVIRONMENT record and writes each control's change back
// into it, keeping the public dm fields and the private pdm fields in step. basic_init runs on
// WM_INITDIALOG and again on every PSN_SETACTIVE, so it re-reads the record each time the page is
// shown. Controls hidden for the driver's features shift the rows below them up only on the first
// pass, tracked by one-shot page flags. WM_COMMAND goes to basic_command, and only a change it
// takes marks the sheet changed and redraws the preview and icons.
int dialog_units_y(HWND page, int units) {
  RECT r{0, 0, 0, units};
  MapDialogRect(page, &r);
  return r.bottom;
}

bool offers_1200dpi(const UIDATA* ui) {
  return (ui->PrinterFeature & (0x0080 | 0x0400 | 0x2000)) != 0;
}

void basic_init(HWND page, UIDATA* ui) {
  nx::ui::LogScope scope("Basic_InitPage");
  Filling filling(page);
  ENVIRONMENT& e = ui->env;
  const bool sorting = (ui->DriverFeature & f::kSorting) != 0;
  nx::ui::show_controls(page, {IDC_NORMAL, IDC_SORTING}, sorting);
  // basic_init runs on every activation, so without the one-shot flag the lower controls would
  // climb by another row each time the page is shown. dialog_units_y turns the row height into
  // pixels through MapDialogRect: with a vertical base unit of 16 pixels, 13 units give 13 * 16 /
  // 8 = 26 pixels.
  if (!sorting && nx::ui::first_time(page, kMovedSorting)) {
    const int dy = dialog_units_y(page, kSortingRow);
    nx::ui::resize_control(page, IDC_COPIES_GROUP, -dy);
    nx::ui::move_controls(
        page,
        {IDC_EFFECT, IDC_600DPI, IDC_1200DPI, IDC_QUALITY, IDC_DENSITY_RANGE, IDC_TEXT_BLACK,
         IDC_DENSITY_LABEL, IDC_DENSITY, IDC_DENSITY_SPIN, IDC_TONER_SAVE, IDC_INVERT},
        -dy);
  }
  // Only an orientation of 1 shows as portrait; any other value, including 0, checks landscape.
  CheckRadioButton(page, IDC_PORTRAIT, IDC_LANDSCAPE, e.dm.dmOrientation != 1 ? IDC_LANDSCAPE : IDC_PORTRAIT);

  SendDlgItemMessage(page, IDC_COPIES, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessage(page, IDC_COPIES_SPIN, UDM_SETRANGE32, 1, 999);
  // Held to the spin range of 1 to 999, which the three-character limit also matches, so a record
  // holding 0 copies shows 1 and is stored back as 1.
  e.dm.dmCopies = std::clamp<SHORT>(e.dm.dmCopies, 1, 999);
  SetDlgItemInt(page, IDC_COPIES, static_cast<UINT>(e.dm.dmCopies), FALSE);
  SendDlgItemMessage(page, IDC_COPIES_SPIN, UDM_SETPOS32, 0, e.dm.dmCopies);
  // The private collate copy follows the public one, which is the value the Collate box shows
  // below.
  if (e.pdm.Collate != e.dm.dmCollate) e.pdm.Collate = e.dm.dmCollate;
  if (sorting) CheckRadioButton(page, IDC_NORMAL, IDC_SORTING, e.pdm.Sorting ? IDC_SORTING : IDC_NORMAL);
  CheckDlgButton(page, IDC_COLLATE, e.dm.dmCollate ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_REVERSE, e.pdm.ReverseOrder ? BST_CHECKED : BST_UNCHECKED);

  // Without the 1200 dpi option the resolution is forced to 600 and both radio buttons are hidden;
  // the rows below move up under their own flag, so only once, though the forced value is
  // rewritten on every pass.
  if (!offers_1200dpi(ui)) {
    e.dm.dmPrintQuality = 600;
    nx::ui::show_controls(page, {IDC_600DPI, IDC_1200DPI}, false);
    if (nx::ui::first_time(page, kMovedResolution)) {
      const int dy = dialog_units_y(page, kResolutionRow);
      nx::ui::resize_control(page, IDC_EFFECT, -dy);
      nx::ui::move_controls(page,
                            {IDC_QUALITY, IDC_TEXT_BLACK, IDC_DENSITY_RANGE, IDC_DENSITY_LABEL, IDC_DENSITY,
                             IDC_DENSITY_SPIN, IDC_TONER_SAVE, IDC_INVERT},
                            -dy);
    }
  }
  CheckRadioButton(page, IDC_600DPI, IDC_1200DPI, e.dm.dmPrintQuality == 1200 ? IDC_1200DPI : IDC_600DPI);

  // For XL or PS drivers the quality mode is switched off and its box hidden, and the lower
  // controls move up one more row under a third flag.
  if (ui->DriverFeature & (f::kXL | f::kPS)) {
    e.pdm.QualityMode = 0;
    nx::ui::show_controls(page, {IDC_QUALITY, IDC_INVERT}, false);
    if (nx::ui::first_time(page, kMovedQuality)) {
      const int dy = dialog_units_y(page, kResolutionRow);
      nx::ui::resize_control(page, IDC_EFFECT, -dy);
      nx::ui::move_controls(page,
                            {IDC_TEXT_BLACK, IDC_DENSITY_RANGE, IDC_DENSITY_LABEL, IDC_DENSITY,
                             IDC_DENSITY_SPIN, IDC_TONER_SAVE, IDC_INVERT},
                            -dy);
    }
  }
  CheckDlgButton(page, IDC_QUALITY, e.pdm.QualityMode ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_TEXT_BLACK, e.pdm.TextAsBlack ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_TONER_SAVE, e.pdm.TonerSaving ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_INVERT, e.pdm.Negative ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessage(page, IDC_DENSITY, EM_LIMITTEXT, 1, 0);
  SendDlgItemMessage(page, IDC_DENSITY_SPIN, UDM_SETRANGE32, 1, 7);
  // Density is limited to 1 to 7 to match the spin range and the one-digit edit; a stored 0 shows
  // and is saved as 1.
  e.pdm.Density = std::clamp<DWORD>(e.pdm.Density, 1, 7);
  SetDlgItemInt(page, IDC_DENSITY, e.pdm.Density, FALSE);
  SendDlgItemMessage(page, IDC_DENSITY_SPIN, UDM_SETPOS32, 0, static_cast<LPARAM>(e.pdm.Density));
  // A booklet duplex forces the Collate box on screen to checked; dmCollate itself is not changed
  // here.
  if (e.pdm.DuplexEnable && nx::is_booklet(e.pdm.DuplexEx)) CheckDlgButton(page, IDC_COLLATE, BST_CHECKED);
  Util_CheckConflictSettingNew(page, ui->qwConflict);
}

bool checked(HWND page, int id) {
  return IsDlgButtonChecked(page, id) == BST_CHECKED;
}

// The Collate and N to 1 boxes: the fact, the conflicts, the booklet rule and the copies icon.
void output_order_changed(HWND page, UIDATA* ui) {
  // The booklet rule runs after the conflict check, so a booklet duplex leaves the Collate box
  // checked once the conflicts have been applied.
  Util_CheckConflictSettingNew(page, ui->qwConflict);
  if (ui->env.pdm.DuplexEnable && nx::is_booklet(ui->env.pdm.DuplexEx))
    CheckDlgButton(page, IDC_COLLATE, BST_CHECKED);
  nx::ui::redraw(page, {IDC_COPIES_ICON});
}

// Stores one control's notification into the record and returns true only when a setting was
// taken; false leaves the message unhandled, so the page procedure neither marks the sheet changed
// nor redraws.
bool basic_command(HWND page, UIDATA* ui, int id, WORD code) {
  ENVIRONMENT& e = ui->env;
  int n = 0;
  switch (id) {
    case IDC_PORTRAIT:
    case IDC_LANDSCAPE:
      if (code != BN_CLICKED) return false;
      // Portrait is stored as 1 and landscape as 2, in both the public and private records.
      e.dm.dmOrientation = e.pdm.Orientation = id == IDC_PORTRAIT ? 1 : 2;
      return true;
    case IDC_COPIES:
      // valid_number takes only EN_CHANGE and EN_KILLFOCUS with a number in 1 to 999, and may
      // rewrite the edit; every other notification is ignored here.
      if (!nx::ui::valid_number(page, id, code, 1, 999, &n)) return false;
      e.dm.dmCopies = e.pdm.Copies = static_cast<SHORT>(n);
      return true;
    case IDC_COLLATE:
      if (code != BN_CLICKED) return false;
      e.dm.dmCollate = e.pdm.Collate = checked(page, id) ? 1 : 0;
      // The collate conflict bit follows the box; the shared follow-up then reruns the conflict
      // check and the booklet rule.
      Util_SetConflict(ui, c::kCollate, e.dm.dmCollate != 0);
      output_order_changed(page, ui);
      return true;
    case IDC_REVERSE:
      if (code != BN_CLICKED) return false;
      e.pdm.ReverseOrder = checked(page, id) ? 1 : 0;
      Util_SetConflict(ui, c::kReverse, e.pdm.ReverseOrder != 0);
      output_order_changed(page, ui);
      return true;
    case IDC_600DPI:
    case IDC_1200DPI:
      if (code != BN_CLICKED) return false;
      // Only the horizontal value is set here; leaving the page copies it to dmYResolution.
      e.dm.dmPrintQuality = id == IDC_600DPI ? 600 : 1200;
      return true;
    case IDC_DENSITY:
      if (!nx::ui::valid_number(page, id, code, 1, 7, &n)) return false;
      e.pdm.Density = static_cast<DWORD>(n);
      return true;
    case IDC_INVERT:
      if (code != BN_CLICKED) return false;
      e.pdm.Negative = checked(page, id) ? 1 : 0;
      return true;
    case IDC_TONER_SAVE:
      if (code != BN_CLICKED) return false;
      e.pdm.TonerSaving = checked(page, id) ? 1 : 0;
      // Toner saving, quality mode and text as black each set their own conflict bit and recheck
      // the page's conflicts at once.
      Util_SetConflict(ui, c::kTonerSaving, e.pdm.TonerSaving != 0);
      Util_CheckConflictSettingNew(page, ui->qwConflict);
      return true;
    case IDC_QUALITY:
      if (code != BN_CLICKED) return false;
      e.pdm.QualityMode = checked(page, id) ? 1 : 0;
      Util_SetConflict(ui, c::kQualityMode, e.pdm.QualityMode != 0);
      Util_CheckConflictSettingNew(page, ui->qwConflict);
      return true;
    case IDC_TEXT_BLACK:
      if (code != BN_CLICKED) return false;
      e.pdm.TextAsBlack = checked(page, id) ? 1 : 0;
      Util_SetConflict(ui, c::kTextAsBlack, e.pdm.TextAsBlack != 0);
      Util_CheckConflictSettingNew(page, ui->qwConflict);
      return true;
    case IDC_NORMAL:
    case IDC_SORTING:
      if (code != BN_CLICKED) return false;
      // The sorting choice is kept only in the private record.
      e.pdm.Sorting = id == IDC_SORTING ? 1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

// WM_INITDIALOG's lParam is kept in DWLP_USER, where page_session finds the session for every
// later message.
INT_PTR BasicPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(page, DWLP_USER, lParam);
      if (UIDATA* ui = nx::ui::page_session(page)) basic_init(page, ui);
      return TRUE;
    }
    case WM_DRAWITEM:
      if (UIDATA* ui = nx::ui::page_session(page))
        Util_DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), ui);
      return TRUE;
    case WM_COMMAND: {
      UIDATA* ui = nx::ui::page_session(page);
      // Notifications raised while the page is being filled are ignored, so controls set by
      // basic_init are not read back as user changes.
      if (ui == nullptr || nx::ui::page_flag(page, nx::ui::kPageFilling)) return FALSE;
      if (!basic_command(page, ui, LOWORD(wParam), HIWORD(wParam))) return FALSE;
      nx::ui::mark_changed(page);
      nx::ui::redraw_preview_and_icons(page);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      UIDATA* ui = nx::ui::page_session(page);
      if (ui == nullptr) return FALSE;
      // Each activation refills the page, so changes other pages made to the shared record show
      // here.
      if (n->hdr.code == PSN_SETACTIVE) {
        basic_init(page, ui);
        nx::ui::redraw_preview_and_icons(page);
        return TRUE;
      }
      if (n->hdr.code == PSN_KILLACTIVE) {
        // On leaving the page the vertical resolution is made equal to the chosen quality, so 1200
        // gives 1200 by 1200.
        ui->env.dm.dmYResolution = ui->env.dm.dmPrintQuality;
        // FALSE in DWLP_MSGRESULT lets the sheet leave the page.
        SetWindowLongPtr(page, DWLP_MSGRESULT, FALSE);
        return TRUE;
      }
      return nx::ui::page_notify(page, n);
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      return TRUE;
    default:
      return FALSE;
  }
}
