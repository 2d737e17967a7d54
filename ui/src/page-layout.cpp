// The Layout page: pages per sheet with their order and border, scaling and centring.
#include <algorithm>
#include <cstdio>

#include "nx/lib-paper.h"
#include "nx/strings.h"
#include "ui-pages.h"
#include "ui-private.h"

namespace {

namespace c = nx::conflict;
using nx::ui::Filling;
using nx::ui::ListEntry;

// Shows and edits the layout settings of the session record: the pages-per-sheet, order and border
// combos carry the stored numbers as item data, and the scaling radios choose between actual size,
// a typed or scrolled percentage, and fitting onto a paper picked from a list. The scale edit and
// scroll bar feed each other through the edit's notifications. Each change of the scaling choice
// updates the conflict bits, the fit percentage shown and the conflict check. layout_init runs on
// WM_INITDIALOG and each PSN_SETACTIVE, and the fit list is also rebuilt when the paper page sends
// PSM_QUERYSIBLINGS.
const ListEntry kNup[] = {{1, u"Off"}, {2, u"2-up"}, {4, u"4-up"}, {9, u"9-up"}, {16, u"16-up"}};
const ListEntry kOrder[] = {
    {1, u"Right, then Down"}, {2, u"Down, then Right"}, {3, u"Left, then Down"}, {4, u"Down, then Left"}};
const ListEntry kBorder[] = {{0, u"None"}, {1, u"Border Line"}, {2, u"Dashed Line"}};

// Percentage bounds shared by the edit, the scroll bar and the check of a stored ratio.
constexpr int kScaleMin = 25, kScaleMax = 400;

void show_fit_scale(HWND page, UIDATA* ui) {
  const ENVIRONMENT& e = ui->env;
  // The booklet kind counts only while duplex is on; otherwise 0 is passed.
  const DWORD booklet = e.pdm.DuplexEnable ? static_cast<DWORD>(e.pdm.DuplexEx) : 0;
  const WORD scale = Lib_CalculatePaperResizeScale(
      ui->PaperTable, static_cast<DWORD>(e.pdm.ScaleOption), booklet, 1, e.dm.dmPaperSize, e.dm.dmPaperWidth,
      e.dm.dmPaperLength, e.pdm.ScaleToPage, ui->hPrinter, ui->DriverFeature);
  // The calculated scale is shown divided by ten, so 1000 shows as 100.
  SetDlgItemInt(page, IDC_FIT_SCALE, scale / 10, FALSE);
}

void build_fit_list(HWND page, UIDATA* ui) {
  // The fit list is built inside a Filling scope, so the selection made while building is not read
  // back as a user choice.
  Filling filling(page);
  Paper_BuildPaperList(GetDlgItem(page, IDC_FIT_PAPER), ui, &ui->env.pdm.ScaleToPage,
                       ui->env.pdm.DuplexEnable);
}

void layout_init(HWND page, UIDATA* ui) {
  nx::ui::LogScope scope("Layout_InitPage");
  Filling filling(page);
  ENVIRONMENT& e = ui->env;
  nx::ui::fill_combo(page, IDC_NUP, kNup, static_cast<int>(e.pdm.NUP));
  nx::ui::fill_combo(page, IDC_ORDER, kOrder, static_cast<int>(e.pdm.NUPLayoutStyle));
  nx::ui::fill_combo(page, IDC_BORDER, kBorder, static_cast<int>(e.pdm.NUPBorder));
  // A stored ratio outside 25 to 400, such as 0, is reset to 100.
  if (e.pdm.ScaleRatio < kScaleMin || e.pdm.ScaleRatio > kScaleMax) e.pdm.ScaleRatio = 100;
  // ScaleOption 1 is fit to paper, 2 is a user scale, and any other value shows actual size.
  const int radio = e.pdm.ScaleOption == 1   ? IDC_FIT_TO_PAPER
                    : e.pdm.ScaleOption == 2 ? IDC_USER_SCALE
                                             : IDC_ACTUAL_SIZE;
  // CheckRadioButton unchecks every button whose id lies between IDC_ACTUAL_SIZE and
  // IDC_FIT_TO_PAPER, so all three scaling radios must sit in that id range.
  CheckRadioButton(page, IDC_ACTUAL_SIZE, IDC_FIT_TO_PAPER, radio);
  build_fit_list(page, ui);
  show_fit_scale(page, ui);
  SendDlgItemMessage(page, IDC_SCALE, EM_LIMITTEXT, 3, 0);
  SetScrollRange(GetDlgItem(page, IDC_SCALE_BAR), SB_CTL, kScaleMin, kScaleMax, FALSE);
  SetScrollPos(GetDlgItem(page, IDC_SCALE_BAR), SB_CTL, e.pdm.ScaleRatio, TRUE);
  SetDlgItemInt(page, IDC_SCALE, static_cast<UINT>(e.pdm.ScaleRatio), FALSE);
  CheckDlgButton(page, IDC_CENTER, e.pdm.CenterImage ? BST_CHECKED : BST_UNCHECKED);
  Util_CheckConflictSettingNew(page, ui->qwConflict);
}

// What follows a change of the scaling choice.
void scaling_changed(HWND page, UIDATA* ui) {
  Paper_SetConflict(ui);
  show_fit_scale(page, ui);
  Util_CheckConflictSettingNew(page, ui->qwConflict);
}

bool layout_command(HWND page, UIDATA* ui, int id, WORD code) {
  ENVIRONMENT& e = ui->env;
  int n = 0;
  switch (id) {
    case IDC_NUP:
      if (code != CBN_SELCHANGE) return false;
      e.pdm.NUP = static_cast<DWORD>(nx::ui::combo_value(page, id, static_cast<int>(e.pdm.NUP)));
      // Off is 1, so the N-up conflict bit is set for 2, 4, 9 or 16 pages per sheet.
      Util_SetConflict(ui, c::kNup, e.pdm.NUP >= 2);
      Util_CheckConflictSettingNew(page, ui->qwConflict);
      return true;
    case IDC_BORDER:
      if (code != CBN_SELCHANGE) return false;
      e.pdm.NUPBorder = static_cast<DWORD>(nx::ui::combo_value(page, id, static_cast<int>(e.pdm.NUPBorder)));
      return true;
    case IDC_ORDER:
      if (code != CBN_SELCHANGE) return false;
      e.pdm.NUPLayoutStyle =
          static_cast<DWORD>(nx::ui::combo_value(page, id, static_cast<int>(e.pdm.NUPLayoutStyle)));
      return true;
    case IDC_SCALE:
      // A taken scale also moves the bar, so typing 150 puts the thumb at 150; the bar's own moves
      // reach the record by this same path.
      if (!nx::ui::valid_number(page, id, code, kScaleMin, kScaleMax, &n)) return false;
      e.pdm.ScaleRatio = static_cast<SHORT>(n);
      SetScrollPos(GetDlgItem(page, IDC_SCALE_BAR), SB_CTL, n, TRUE);
      return true;
    case IDC_ACTUAL_SIZE:
      if (code != BN_CLICKED) return false;
      e.pdm.ScaleOption = 0;
      // The conflict bits double as the record of the scaling choice: each click leaves just one
      // of actual size, user scale and fit to paper set.
      Util_SetConflict(ui, c::kUserScale | c::kFitToPaper, false);
      Util_SetConflict(ui, c::kActualSize, true);
      scaling_changed(page, ui);
      return true;
    case IDC_USER_SCALE:
    case IDC_FIT_TO_PAPER:
      if (code != BN_CLICKED) return false;
      // Only a button that ends up checked changes the option; the follow-up runs either way.
      if (IsDlgButtonChecked(page, id) == BST_CHECKED) {
        const bool user = id == IDC_USER_SCALE;
        e.pdm.ScaleOption = user ? 2 : 1;
        Util_SetConflict(ui, c::kActualSize | (user ? c::kFitToPaper : c::kUserScale), false);
        Util_SetConflict(ui, user ? c::kUserScale : c::kFitToPaper, true);
      }
      scaling_changed(page, ui);
      return true;
    case IDC_FIT_PAPER:
      if (code != CBN_SELCHANGE) return false;
      // The fit paper goes to ScaleToPage, and scaling_changed then recomputes the shown fit
      // percentage for it.
      e.pdm.ScaleToPage = static_cast<SHORT>(nx::ui::combo_value(page, id, e.pdm.ScaleToPage));
      scaling_changed(page, ui);
      return true;
    case IDC_CENTER:
      if (code != BN_CLICKED) return false;
      e.pdm.CenterImage = IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
      Util_SetConflict(ui, c::kCenter, e.pdm.CenterImage != 0);
      return true;
    default:
      return false;
  }
}

// The scale bar moves only while a user scale is chosen; it writes the scale edit, which sets the
// scale.
void scale_bar(HWND page, UIDATA* ui, WORD code, int thumb) {
  // The bar acts only while the user-scale conflict bit is set, which the scaling radios keep for
  // the user-scale choice.
  if ((ui->qwConflict & c::kUserScale) == 0) return;
  const HWND bar = GetDlgItem(page, IDC_SCALE_BAR);
  int pos = GetScrollPos(bar, SB_CTL);
  switch (code) {
    case SB_LINELEFT:
      pos -= 1;
      break;
    case SB_LINERIGHT:
      pos += 1;
      break;
    case SB_PAGELEFT:
      pos -= 10;
      break;
    case SB_PAGERIGHT:
      pos += 10;
      break;
    // The thumb position comes from the high word of wParam, read as a signed 16-bit value.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = thumb;
      break;
    case SB_LEFT:
      pos = kScaleMin;
      break;
    case SB_RIGHT:
      pos = kScaleMax;
      break;
    default:
      return;
  }
  // A step past either end is held at the bound: at 395 a page right gives 405, kept at 400.
  pos = std::clamp(pos, kScaleMin, kScaleMax);
  SetScrollPos(bar, SB_CTL, pos, TRUE);
  // Writing the edit raises its EN_CHANGE, which layout_command takes as a typed scale, so the
  // ratio is stored by that path and not here.
  SetDlgItemInt(page, IDC_SCALE, static_cast<UINT>(pos), FALSE);
  SetFocus(bar);
}

}  // namespace

INT_PTR LayoutPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(page, DWLP_USER, lParam);
      if (UIDATA* ui = nx::ui::page_session(page)) layout_init(page, ui);
      return TRUE;
    }
    case WM_DRAWITEM:
      if (UIDATA* ui = nx::ui::page_session(page))
        Util_DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), ui);
      return TRUE;
    case WM_COMMAND: {
      UIDATA* ui = nx::ui::page_session(page);
      if (ui == nullptr || nx::ui::page_flag(page, nx::ui::kPageFilling)) return FALSE;
      if (!layout_command(page, ui, LOWORD(wParam), HIWORD(wParam))) return FALSE;
      nx::ui::mark_changed(page);
      nx::ui::redraw_preview_and_icons(page);
      return TRUE;
    }
    case WM_HSCROLL: {
      UIDATA* ui = nx::ui::page_session(page);
      // Only the scale bar's scrolls are acted on; every horizontal scroll is answered as handled.
      if (ui != nullptr && reinterpret_cast<HWND>(lParam) == GetDlgItem(page, IDC_SCALE_BAR))
        scale_bar(page, ui, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
      return TRUE;
    }
    // Sent through the sheet when the paper page changes tray; returning FALSE lets the sheet pass
    // it on to the other pages.
    case PSM_QUERYSIBLINGS:
      if (UIDATA* ui = nx::ui::page_session(page)) build_fit_list(page, ui);
      return FALSE;
    case WM_NOTIFY: {
      UIDATA* ui = nx::ui::page_session(page);
      if (ui == nullptr) return FALSE;
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      if (n->hdr.code == PSN_SETACTIVE) {
        layout_init(page, ui);
        nx::ui::redraw_preview_and_icons(page);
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
