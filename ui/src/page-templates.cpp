// The dialog templates of the Basic, Paper and Layout pages, in dialog units. The right-hand column
// is the same on every page: the preview of the sheet, its paper, the job's status icons and the
// page logo, so that the picture stays in place while the person moves between pages.
#include <iterator>
#include <vector>

#include "nx/uidrv-pages.h"
#include "ui-sheet.h"

namespace nx::ui {
namespace {

using K = Kind;
// Each control that carries WS_GROUP starts a new group, and every control after it belongs to
// that group until the next WS_GROUP, so Portrait and Landscape form one group and Normal starts
// another with Sorting; WS_TABSTOP also makes the first control of a group reachable with the Tab
// key.
constexpr DWORD kGroupStart = WS_GROUP | WS_TABSTOP;

// Every control here is placed from x 164 to 246, inside the 252-unit width of each page; the
// three icons are 24 wide with 3-unit gaps (166+24+3=193, 193+24+3=220, 220+24=244), so they fit
// within the 82-unit preview width.
constexpr ControlTemplate kPreviewColumn[] = {
    {IDC_PREVIEW, K::Owner, nullptr, 164, 8, 82, 100},
    {IDC_PAPER_INFO, K::Owner, nullptr, 164, 110, 82, 11},
    {IDC_ICON_ACCOUNT, K::Owner, nullptr, 166, 125, 24, 18},
    {IDC_ICON_STORAGE, K::Owner, nullptr, 193, 125, 24, 18},
    {IDC_ICON_DUPLEX, K::Owner, nullptr, 220, 125, 24, 18},
    {IDC_PAGE_LOGO, K::Owner, nullptr, 164, 150, 82, 60},
};

// The page's own controls stay within x 6 to 158 (6+152), which leaves the area from 164 for the
// preview column; the three group boxes are stacked at y 4-44, 48-118 and 122-214, inside the page
// height of 218.
constexpr ControlTemplate kBasic[] = {
    {IDC_ORIENTATION, K::Group, u"Orientation", 6, 4, 152, 40},
    {IDC_PORTRAIT, K::Radio, u"Portrait", 14, 16, 70, 10, kGroupStart},
    {IDC_LANDSCAPE, K::Radio, u"Landscape", 14, 28, 70, 10},
    {IDC_COPIES_GROUP, K::Group, u"Copies", 6, 48, 152, 70},
    {IDC_COPIES, K::Edit, u"1", 14, 60, 40, 12, WS_GROUP, 3},
    {IDC_COPIES_SPIN, K::UpDown, nullptr, 54, 60, 10, 12},
    {IDC_COPIES_ICON, K::Owner, nullptr, 76, 57, 78, 30},
    {IDC_COLLATE, K::Check, u"Collate", 14, 78, 70, 10},
    {IDC_REVERSE, K::Check, u"Reverse order (N to 1)", 14, 90, 120, 10},
    {IDC_NORMAL, K::Radio, u"Normal", 14, 103, 60, 10, kGroupStart},
    {IDC_SORTING, K::Radio, u"Sorting", 80, 103, 60, 10},
    {IDC_EFFECT, K::Group, u"Effect", 6, 122, 152, 92},
    {IDC_600DPI, K::Radio, u"600 dpi", 14, 134, 60, 10, kGroupStart},
    {IDC_1200DPI, K::Radio, u"1200 dpi", 80, 134, 60, 10},
    {IDC_QUALITY, K::Check, u"Quality Mode", 14, 146, 130, 10, kGroupStart},
    {IDC_TEXT_BLACK, K::Check, u"Text as black", 14, 158, 130, 10},
    {IDC_DENSITY_LABEL, K::Label, u"Density", 14, 172, 34, 9},
    {IDC_DENSITY, K::Edit, u"3", 48, 170, 20, 12, 0, 1},
    {IDC_DENSITY_SPIN, K::UpDown, nullptr, 68, 170, 10, 12},
    {IDC_DENSITY_RANGE, K::Label, u"(1 - 7)", 82, 172, 30, 9},
    {IDC_TONER_SAVE, K::Check, u"Toner Save", 14, 186, 130, 10},
    {IDC_INVERT, K::Check, u"Invert", 14, 198, 130, 10},
};

// The density and output controls reuse the Basic page's control IDs, but at other positions and
// with other texts, such as Continue and Cut for IDC_NORMAL and IDC_SORTING.
constexpr ControlTemplate kPaper[] = {
    {IDC_PAPER_GROUP, K::Group, u"Paper", 6, 4, 152, 100},
    {IDC_SIZE_LABEL, K::Label, u"Original Size", 14, 23, 136, 9},
    {IDC_PAPER_SIZE, K::DropDown, nullptr, 14, 33, 138, 120},
    {IDC_CUSTOM_ICON, K::Owner, nullptr, 14, 51, 28, 30},
    {IDC_WIDTH_LABEL, K::Label, u"Width", 48, 53, 30, 9},
    {IDC_WIDTH, K::Edit, nullptr, 80, 51, 62, 12, WS_GROUP, 12},
    {IDC_WIDTH_SPIN, K::UpDown, nullptr, 142, 51, 10, 12},
    {IDC_HEIGHT_LABEL, K::Label, u"Height", 48, 69, 30, 9},
    {IDC_HEIGHT, K::Edit, nullptr, 80, 67, 62, 12, WS_GROUP, 12},
    {IDC_HEIGHT_SPIN, K::UpDown, nullptr, 142, 67, 10, 12},
    {IDC_FIXED_SIZE, K::Check, u"Fixed paper size", 14, 87, 136, 10, kGroupStart},
    {IDC_TRAY_LABEL, K::Label, u"Paper Source", 8, 110, 150, 9},
    {IDC_TRAY, K::DropDown, nullptr, 8, 120, 150, 100},
    {IDC_MEDIA_LABEL, K::Label, u"Media Type", 8, 138, 150, 9},
    {IDC_MEDIA, K::DropDown, nullptr, 8, 148, 150, 120},
    // The long-paper models edit density and output here, as they have no Basic page.
    {IDC_EFFECT, K::Group, u"Effect", 6, 166, 70, 48},
    {IDC_DENSITY_LABEL, K::Label, u"Density", 12, 180, 50, 9},
    {IDC_DENSITY, K::Edit, u"3", 12, 192, 24, 12, WS_GROUP, 1},
    {IDC_DENSITY_SPIN, K::UpDown, nullptr, 36, 192, 10, 12},
    {IDC_COPIES_GROUP, K::Group, u"Output", 80, 166, 78, 48},
    {IDC_COLLATE, K::Check, u"Collate", 86, 178, 68, 10, kGroupStart},
    {IDC_NORMAL, K::Radio, u"Continue", 86, 189, 40, 10, kGroupStart},
    {IDC_SORTING, K::Radio, u"Cut", 86, 200, 40, 10},
    {IDC_COPIES_ICON, K::Owner, nullptr, 126, 188, 28, 22},
};

// IDC_FIT_SCALE is created with ES_READONLY, so the person can read the percentage it shows but
// cannot type into it.
constexpr ControlTemplate kLayout[] = {
    {IDC_NUP_GROUP, K::Group, u"N-up", 6, 4, 152, 62},
    {IDC_NUP_LABEL, K::Label, u"Pages", 14, 18, 38, 9},
    {IDC_NUP, K::DropDown, nullptr, 54, 16, 98, 100, kGroupStart},
    {IDC_ORDER_LABEL, K::Label, u"Order", 14, 34, 38, 9},
    {IDC_ORDER, K::DropDown, nullptr, 54, 32, 98, 100},
    {IDC_BORDER_LABEL, K::Label, u"Border", 14, 50, 38, 9},
    {IDC_BORDER, K::DropDown, nullptr, 54, 48, 98, 100},
    {IDC_SCALING_GROUP, K::Group, u"Scaling", 6, 70, 152, 144},
    {IDC_ACTUAL_SIZE, K::Radio, u"Actual Size", 14, 82, 130, 10, kGroupStart},
    {IDC_USER_SCALE, K::Radio, u"User Define Scale", 14, 96, 130, 10},
    {IDC_SCALE, K::Edit, u"100", 26, 110, 30, 12, WS_GROUP, 3},
    {IDC_SCALE_LABEL, K::Label, u"% (25 - 400)", 60, 112, 60, 9},
    {IDC_SCALE_BAR, K::Scroll, nullptr, 26, 126, 124, 10},
    {IDC_FIT_TO_PAPER, K::Radio, u"Fit to Paper", 14, 142, 130, 10, kGroupStart},
    {IDC_FIT_PAPER, K::DropDown, nullptr, 26, 156, 124, 120},
    {IDC_FIT_SCALE, K::Edit, nullptr, 26, 173, 30, 12, ES_READONLY},
    {IDC_FIT_SCALE_LABEL, K::Label, u"% of the original size", 60, 175, 94, 9},
    {IDC_CENTER, K::Check, u"Center", 14, 196, 130, 10, kGroupStart},
};

// A page's own controls followed by the preview column.
std::vector<ControlTemplate> with_preview(std::span<const ControlTemplate> own) {
  // The page's own controls come first and the preview column last, so the preview controls follow
  // every page control in tab order.
  std::vector<ControlTemplate> all(own.begin(), own.end());
  // kPreviewColumn is appended unchanged, so the preview sits at the same place on every page.
  all.insert(all.end(), std::begin(kPreviewColumn), std::end(kPreviewColumn));
  return all;
}

}  // namespace

std::span<const DialogTemplate> page_templates() {
  // These vectors are built once, on the first call, and live for the rest of the program, so the
  // templates below can keep referring to them after this function returns.
  static const std::vector<ControlTemplate> basic = with_preview(kBasic);
  static const std::vector<ControlTemplate> paper = with_preview(kPaper);
  static const std::vector<ControlTemplate> layout = with_preview(kLayout);
  // The three pages share one frame size, one font and the WS_CHILD style, so each page is a child
  // window of the same size; they differ only in their ID, title and control list.
  static const DialogTemplate pages[] = {
      {DLG_BASIC, u"Basic", 0, 0, 252, 218, u"MS Shell Dlg", 8, WS_CHILD, 0, basic},
      {DLG_PAPER, u"Paper", 0, 0, 252, 218, u"MS Shell Dlg", 8, WS_CHILD, 0, paper},
      {DLG_LAYOUT, u"Layout", 0, 0, 252, 218, u"MS Shell Dlg", 8, WS_CHILD, 0, layout},
  };
  // The returned span refers to the static array, so it stays valid after this function returns
  // and is the same on every call.
  return pages;
}

}  // namespace nx::ui
