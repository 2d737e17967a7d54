// The Paper page: paper size, custom size, paper source, media type and the fixed paper size (and,
// for the long-paper models without a Basic page, density and output).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "nx/feature.h"
#include "nx/strings.h"
#include "ui-pages.h"
#include "ui-private.h"

namespace {

namespace f = nx::drv_feature;
namespace c = nx::conflict;
using nx::ui::Filling;

// Edits the paper settings of the session record: the paper size list, a custom width and height,
// the tray, the media type and the fixed-size box, plus density, collation and sorting on models
// flagged as long-paper. paper_init rebuilds all lists on WM_INITDIALOG, each PSN_SETACTIVE and
// after a tray change, replacing values the new lists no longer offer. Custom sizes are typed or
// spun in hundredths of the shown unit and stored in the record in tenths of a millimetre, with
// inch values kept too. After any taken change the page procedure reruns the paper conflict rules
// and the conflict check.
constexpr SHORT kUserDefined = 256;
// Either duplex attribute keeps duplex possible for a paper.
constexpr DWORD kTwoSided = PAPER_ATTRIB_AUTO_DUPLEX | PAPER_ATTRIB_MANUAL_DUPLEX;

bool inch_units(const UIDATA* ui) {
  return (ui->DriverFeature & f::kCustomPaperInch) != 0;
}

// Linear search of the paper table, which ends at the first entry with code 0; null when the code
// is not found before it.
PAPERFORMAT* paper_of(UIDATA* ui, int code) {
  for (PAPERFORMAT& p : ui->PaperTable) {
    if (p.code == 0) break;
    if (p.code == code) return &p;
  }
  return nullptr;
}

// The custom-size range of the units shown: 0.1 mm, or 0.01 inch.
std::array<LONG, 4> size_limits(const UIDATA* ui) {
  // Indexes 0 and 1 are the width's lower and upper limits, 2 and 3 the height's; in inch mode
  // each is divided by 2.54, so 2159 becomes 850, that is 8.50 inches.
  std::array<LONG, 4> area = Paper_PrintArea(ui);
  if (inch_units(ui))
    for (LONG& v : area) v = static_cast<LONG>(v / 2.54);
  return area;
}

void set_bin(HWND page, UIDATA* ui) {
  nx::ui::LogScope scope("SetBin");
  ENVIRONMENT& e = ui->env;
  // Manual duplex switches duplex off in the private record and sets the public dmDuplex to 2.
  if (e.pdm.DuplexEx == DMDUP_MANUAL) {
    e.pdm.DuplexEnable = 0;
    e.dm.dmDuplex = 2;
  }
  if (ui->PrinterFeature & 0x4000) Dbg_Log("SetBin", "disable auto select tray");
  const std::vector<SHORT> codes = Paper_ListedTrays(ui);
  std::vector<nx::ui::ListEntry> entries;
  // Each listed tray code takes its name from the tray table; a code with no tray entry gets no
  // item, and one matching several entries gets one each.
  for (SHORT code : codes)
    for (const TRAYINFO& t : ui->TrayTable)
      if (t.code == code) entries.push_back({code, UI_LoadString(t.NameID)});
  if (codes.empty()) Dbg_Log("SetBin", "DMInbin_Support = 0!");
  // A default source not among the listed trays is replaced by 14 before the combo is filled, so
  // the list shows that tray selected.
  if (std::find(codes.begin(), codes.end(), e.dm.dmDefaultSource) == codes.end()) {
    e.dm.dmDefaultSource = 14;
    Dbg_Log("SetBin", "set default tray is %d", 14);
  }
  nx::ui::fill_combo(page, IDC_TRAY, entries, e.dm.dmDefaultSource);
}

bool paper_listed(HWND page, int code) {
  const auto count = SendDlgItemMessage(page, IDC_PAPER_SIZE, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (SendDlgItemMessage(page, IDC_PAPER_SIZE, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == code)
      return true;
  return false;
}

void paper_init(HWND page, UIDATA* ui) {
  nx::ui::LogScope scope("Paper_InitPage");
  Filling filling(page);
  ENVIRONMENT& e = ui->env;
  const bool heron = (ui->DriverFeature & f::kHeronLongPaper) != 0;
  const bool sorting = (ui->DriverFeature & f::kSorting) != 0;
  SetDlgItemText(page, IDC_WIDTH_LABEL, u"Width");
  SetDlgItemText(page, IDC_HEIGHT_LABEL, u"Height");
  if (heron) nx::ui::show_controls(page, {IDC_PAGE_LOGO}, false);

  set_bin(page, ui);
  // Under fit to paper the printed paper is the fit target rather than the chosen size; when that
  // paper has no double code and neither duplex attribute, duplex is switched off.
  const int printed = e.pdm.ScaleOption == 1 ? e.pdm.ScaleToPage : e.dm.dmPaperSize;
  if (const PAPERFORMAT* p = paper_of(ui, printed);
      p != nullptr && p->DoubleCode == 0 && (p->attrib & kTwoSided) == 0)
    e.pdm.DuplexEnable = 0;

  // The size list is built with duplex off under fit to paper, and otherwise with the record's
  // duplex setting.
  const BOOL duplex = e.pdm.ScaleOption == 1 ? FALSE : (e.pdm.DuplexEnable != 0 ? TRUE : FALSE);
  if (Paper_BuildPaperList(GetDlgItem(page, IDC_PAPER_SIZE), ui, &e.dm.dmPaperSize, duplex) == 0)
    Dbg_Log("Paper_InitPage", "DMPaper_Support = 0!");

  const std::array<LONG, 4> limits = size_limits(ui);
  SendDlgItemMessage(page, IDC_WIDTH_SPIN, UDM_SETRANGE32, static_cast<WPARAM>(limits[0]), limits[1]);
  SendDlgItemMessage(page, IDC_HEIGHT_SPIN, UDM_SETRANGE32, static_cast<WPARAM>(limits[2]), limits[3]);
  Paper_SetPaperInfo(page, ui);
  // The width and height controls are enabled only when the size list offers the user-defined
  // paper.
  const bool custom = paper_listed(page, kUserDefined);
  if (custom) Dbg_Log("Paper_InitPage", "USER DEFINE PAPER SUPPORT!");
  EnableWindow(GetDlgItem(page, IDC_WIDTH), custom ? TRUE : FALSE);
  EnableWindow(GetDlgItem(page, IDC_HEIGHT), custom ? TRUE : FALSE);
  EnableWindow(GetDlgItem(page, IDC_WIDTH_SPIN), custom ? TRUE : FALSE);
  EnableWindow(GetDlgItem(page, IDC_HEIGHT_SPIN), custom ? TRUE : FALSE);

  if (Paper_BuildMediaList(GetDlgItem(page, IDC_MEDIA), ui) == 0)
    Dbg_Log("Paper_InitPage", "DMMedia_Support = 0!");

  // A booklet duplex shows the fixed-size box checked even when FixedPaperSize is 0; the box is
  // enabled only for drivers with kChangePaperSizeA3.
  const bool locked = e.pdm.FixedPaperSize || (e.pdm.DuplexEnable && nx::is_booklet(e.pdm.DuplexEx));
  CheckDlgButton(page, IDC_FIXED_SIZE, locked ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(page, IDC_FIXED_SIZE), (ui->DriverFeature & f::kChangePaperSizeA3) ? TRUE : FALSE);

  // Long-paper models show density, collation and sorting here; other models hide these controls.
  if (heron) {
    SendDlgItemMessage(page, IDC_DENSITY, EM_LIMITTEXT, 1, 0);
    SendDlgItemMessage(page, IDC_DENSITY_SPIN, UDM_SETRANGE32, 1, 7);
    e.pdm.Density = std::clamp<DWORD>(e.pdm.Density, 1, 7);
    SetDlgItemInt(page, IDC_DENSITY, e.pdm.Density, FALSE);
    SendDlgItemMessage(page, IDC_DENSITY_SPIN, UDM_SETPOS32, 0, static_cast<LPARAM>(e.pdm.Density));
    nx::ui::show_controls(page, {IDC_NORMAL, IDC_SORTING}, sorting);
    if (sorting) CheckRadioButton(page, IDC_NORMAL, IDC_SORTING, e.pdm.Sorting ? IDC_SORTING : IDC_NORMAL);
    CheckDlgButton(page, IDC_COLLATE, e.dm.dmCollate ? BST_CHECKED : BST_UNCHECKED);
  } else {
    nx::ui::show_controls(page,
                          {IDC_EFFECT, IDC_DENSITY_LABEL, IDC_DENSITY, IDC_DENSITY_SPIN, IDC_COPIES_GROUP,
                           IDC_COLLATE, IDC_COPIES_ICON, IDC_NORMAL, IDC_SORTING},
                          false);
  }
  // Paper conflicts are recomputed from the refreshed record before the page is checked against
  // them.
  Paper_SetConflict(ui);
  Util_CheckConflictSettingNew(page, ui->qwConflict);
}

// Chooses the listed paper of exactly the record's size, else the user-defined size.
void select_custom_size(HWND page, UIDATA* ui) {
  ENVIRONMENT& e = ui->env;
  // Table sizes are ten times the record's, so a table width of 21590 matches a dmPaperWidth of
  // 2159.
  auto same = [&](const PAPERFORMAT& p) {
    return p.PaperWidth / 10 == e.dm.dmPaperWidth && p.PaperLength / 10 == e.dm.dmPaperLength;
  };
  // The paper chosen already wins while it has this size: Letter and "8.5 x 11 inch" are the same
  // size, and rewriting the size fields after choosing one of them must not choose the other.
  if (const PAPERFORMAT* current = paper_of(ui, e.dm.dmPaperSize);
      current != nullptr && current->code != kUserDefined && same(*current))
    return;
  // Otherwise the first listed paper, in list order, that has this size and is not the
  // user-defined one is chosen.
  const auto count = SendDlgItemMessage(page, IDC_PAPER_SIZE, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto code =
        static_cast<int>(SendDlgItemMessage(page, IDC_PAPER_SIZE, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    const PAPERFORMAT* p = paper_of(ui, code);
    if (p == nullptr || code == kUserDefined || !same(*p)) continue;
    SendDlgItemMessage(page, IDC_PAPER_SIZE, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    e.dm.dmPaperSize = static_cast<SHORT>(code);
    Dbg_Log("SelectCustomSize", "exist paper size change %d", code);
    return;
  }
  // With no match the user-defined paper is chosen; if the list lacks it, the selection is cleared
  // while dmPaperSize still holds 256.
  e.dm.dmPaperSize = kUserDefined;
  if (!nx::ui::select_value(page, IDC_PAPER_SIZE, kUserDefined)) {
    SendDlgItemMessage(page, IDC_PAPER_SIZE, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  // The user-defined table entry takes the typed size, scaled up by ten, only when bit 0 of its
  // status is set.
  if (PAPERFORMAT* user = paper_of(ui, kUserDefined); user != nullptr && (user->status & 1)) {
    user->PaperWidth = LONG{e.dm.dmPaperWidth} * 10;
    user->PaperLength = LONG{e.dm.dmPaperLength} * 10;
  }
}

// value is in hundredths of the unit named, so 2159 shows as 21.59 cm.
void show_size(HWND page, int id, int value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%4.2f %s", value / 100.0, unit);
  SetDlgItemText(page, id, nx::to_utf16(text).c_str());
}

// A width or height typed into its edit, taken when the edit loses the focus.
void custom_size_entered(HWND page, UIDATA* ui, int id) {
  ENVIRONMENT& e = ui->env;
  const bool width = id == IDC_WIDTH;
  const std::array<LONG, 4> limits = size_limits(ui);
  const LONG lo = width ? limits[0] : limits[2];
  const LONG hi = width ? limits[1] : limits[3];
  WCHAR text[261] = {};
  GetDlgItemText(page, id, text, 261);
  // A reading of 21 cm becomes 2100 tenths of a millimetre and 8.5 inches becomes 850 hundredths;
  // the metric reading gets a small extra so that a product such as 2099.9999 is not truncated one
  // step short.
  const double reading = Paper_atof(text, 260);
  const double exact = reading * 100 + (inch_units(ui) ? 0 : 0.001);
  // Limited before it is made a 16-bit number, so that a huge reading cannot wrap round into range.
  const double bottom = std::clamp<LONG>(lo, 0, 0x7FFF);
  // The top is never below the bottom, as std::clamp requires, and both fit a SHORT.
  const double top = std::clamp<LONG>(hi, static_cast<LONG>(bottom), 0x7FFF);
  const auto value = static_cast<SHORT>(std::clamp(std::trunc(exact), bottom, top));
  // The unlimited reading, itself held within plus or minus 1e9, shows whether limiting changed
  // the number; only then is the edit rewritten with the limited value.
  const auto unlimited = static_cast<long long>(std::trunc(std::clamp(exact, -1e9, 1e9)));
  const bool limited = unlimited != value;
  // In inch mode both fields are stored: 850 hundredths of an inch give 850 * 2.54 = 2159 tenths
  // of a millimetre.
  if (inch_units(ui)) {
    (width ? e.pdm.InchPaperWidth : e.pdm.InchPaperLength) = value;
    (width ? e.dm.dmPaperWidth : e.dm.dmPaperLength) = static_cast<SHORT>(value * 2.54);
    if (limited) show_size(page, id, value, "in");
  } else {
    (width ? e.dm.dmPaperWidth : e.dm.dmPaperLength) = value;
    if (limited) show_size(page, id, value, "cm");
  }
  // The new size then picks the matching listed paper, or the user-defined one.
  select_custom_size(page, ui);
}

// An arrow of a size's up-down: half an inch or a tenth of a millimetre at a time.
void custom_size_spun(HWND page, UIDATA* ui, int spin, int delta) {
  ENVIRONMENT& e = ui->env;
  const int edit = spin == IDC_WIDTH_SPIN ? IDC_WIDTH : IDC_HEIGHT;
  const bool width = edit == IDC_WIDTH;
  const std::array<LONG, 4> limits = size_limits(ui);
  const LONG lo = width ? limits[0] : limits[2];
  const LONG hi = width ? limits[1] : limits[3];
  WCHAR text[261] = {};
  GetDlgItemText(page, edit, text, 261);
  const double reading = Paper_atof(text, 260);
  // 8.50 inches spun up becomes 9.00, and 21.00 cm spun down becomes 20.99.
  const int step = inch_units(ui) ? 50 : 1;
  long value = static_cast<long>(std::clamp(reading * 100, -1e6, 1e6)) + (delta > 0 ? step : -step);
  // The upper bound is raised to lo when the print area's maximum is below its minimum, keeping
  // the clamp valid.
  value = std::clamp<long>(value, lo, std::max(lo, hi));
  if (inch_units(ui)) {
    (width ? e.pdm.InchPaperWidth : e.pdm.InchPaperLength) = static_cast<SHORT>(value);
    (width ? e.dm.dmPaperWidth : e.dm.dmPaperLength) = static_cast<SHORT>(value * 2.54);
    show_size(page, edit, static_cast<int>(value), "inch");
  } else {
    (width ? e.dm.dmPaperWidth : e.dm.dmPaperLength) = static_cast<SHORT>(value);
    show_size(page, edit, static_cast<int>(value), "cm");
  }
}

bool paper_command(HWND page, UIDATA* ui, int id, WORD code) {
  ENVIRONMENT& e = ui->env;
  int n = 0;
  switch (id) {
    case IDC_PAPER_SIZE: {
      if (code != CBN_SELCHANGE) return false;
      e.dm.dmPaperSize = static_cast<SHORT>(nx::ui::combo_value(page, id, e.dm.dmPaperSize));
      {
        // The paper info rewrites the size edits, so it runs inside a Filling scope and the edits'
        // notifications are not taken as typing.
        Filling filling(page);
        Paper_SetPaperInfo(page, ui);
      }
      nx::ui::redraw(page, {IDC_PAPER_INFO, IDC_CUSTOM_ICON});
      return true;
    }
    case IDC_MEDIA:
      if (code != CBN_SELCHANGE) return false;
      e.dm.dmMediaType = static_cast<SHORT>(nx::ui::combo_value(page, id, e.dm.dmMediaType));
      return true;
    case IDC_TRAY:
      if (code != CBN_SELCHANGE) return false;
      e.dm.dmDefaultSource = static_cast<SHORT>(nx::ui::combo_value(page, id, e.dm.dmDefaultSource));
      // A new tray can change which papers are offered, so the whole page is rebuilt and the other
      // pages are asked through PSM_QUERYSIBLINGS to refresh; the layout page rebuilds its fit
      // list on it.
      paper_init(page, ui);
      SendMessage(GetParent(page), PSM_QUERYSIBLINGS, 0, 0);
      return true;
    case IDC_WIDTH:
    case IDC_HEIGHT:
      // A typed size is read and limited only when focus leaves the edit; while typing, or on
      // entering, the size list only follows the size already in the record.
      if (code == EN_KILLFOCUS)
        custom_size_entered(page, ui, id);
      else if (code == EN_CHANGE || code == EN_SETFOCUS)
        select_custom_size(page, ui);
      else
        return false;
      nx::ui::redraw(page, {IDC_PAPER_INFO});
      return true;
    case IDC_FIXED_SIZE:
      if (code != BN_CLICKED) return false;
      e.pdm.FixedPaperSize = IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
      Util_SetConflict(ui, c::kFixedPaper, e.pdm.FixedPaperSize != 0);
      return true;
    case IDC_COLLATE:
      if (code != BN_CLICKED) return false;
      e.dm.dmCollate = e.pdm.Collate = IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
      Util_SetConflict(ui, c::kCollate, e.dm.dmCollate != 0);
      nx::ui::redraw(page, {IDC_COPIES_ICON});
      return true;
    case IDC_DENSITY:
      if (!nx::ui::valid_number(page, id, code, 1, 7, &n)) return false;
      e.pdm.Density = static_cast<DWORD>(n);
      return true;
    case IDC_NORMAL:
    case IDC_SORTING:
      if (code != BN_CLICKED) return false;
      e.pdm.Sorting = id == IDC_SORTING ? 1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

INT_PTR PaperPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(page, DWLP_USER, lParam);
      if (UIDATA* ui = nx::ui::page_session(page)) {
        paper_init(page, ui);
        // The sheet is told of a change as soon as the page is created, so Apply is enabled from
        // the start.
        nx::ui::mark_changed(page);
      }
      return TRUE;
    }
    case WM_DRAWITEM:
      if (UIDATA* ui = nx::ui::page_session(page))
        Util_DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), ui);
      return TRUE;
    case WM_COMMAND: {
      UIDATA* ui = nx::ui::page_session(page);
      if (ui == nullptr || nx::ui::page_flag(page, nx::ui::kPageFilling)) return FALSE;
      if (!paper_command(page, ui, LOWORD(wParam), HIWORD(wParam))) return FALSE;
      // Every taken change, of any control, reruns the paper conflict rules and then the conflict
      // check.
      Paper_SetConflict(ui);
      Util_CheckConflictSettingNew(page, ui->qwConflict);
      nx::ui::mark_changed(page);
      nx::ui::redraw_preview_and_icons(page);
      return TRUE;
    }
    case WM_NOTIFY: {
      UIDATA* ui = nx::ui::page_session(page);
      if (ui == nullptr) return FALSE;
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      // The up-down notification is matched on its header before the message is read as a
      // property-sheet notification.
      if (hdr->code == UDN_DELTAPOS && (hdr->idFrom == IDC_WIDTH_SPIN || hdr->idFrom == IDC_HEIGHT_SPIN)) {
        const auto* ud = reinterpret_cast<const NMUPDOWN*>(lParam);
        custom_size_spun(page, ui, static_cast<int>(hdr->idFrom), ud->iDelta);
        // The page wrote the edit itself; the up-down must not write its own number over it.
        SetWindowLongPtr(page, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      if (n->hdr.code == PSN_SETACTIVE) {
        paper_init(page, ui);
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
