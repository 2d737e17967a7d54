// The Basic, Paper and Layout pages of the document sheet: their dialog procedures, the lists they
// offer, the setting-conflict word that disables the controls of choices that exclude each other,
// and the owner-drawn preview of the sheet.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "nx/uidrv-data.h"
#include "nx/winuser.h"

// --- Dialogs and controls ---

inline constexpr int DLG_BASIC = 100, DLG_PAPER = 101, DLG_LAYOUT = 102;

// Basic page (and the long-paper controls of the Paper page).
inline constexpr int IDC_ORIENTATION = 501, IDC_PORTRAIT = 502, IDC_LANDSCAPE = 503, IDC_COPIES_ICON = 504,
                     IDC_COPIES_GROUP = 505, IDC_COPIES = 506, IDC_COPIES_SPIN = 507, IDC_COLLATE = 508,
                     IDC_REVERSE = 509, IDC_EFFECT = 520, IDC_600DPI = 521, IDC_1200DPI = 522,
                     IDC_DENSITY = 523, IDC_DENSITY_SPIN = 524, IDC_INVERT = 525, IDC_TONER_SAVE = 526,
                     IDC_QUALITY = 527, IDC_TEXT_BLACK = 529, IDC_NORMAL = 530, IDC_SORTING = 531,
                     IDC_DENSITY_LABEL = 532, IDC_DENSITY_RANGE = 533;
// Paper page.
inline constexpr int IDC_PAPER_GROUP = 550, IDC_SIZE_LABEL = 551, IDC_PAPER_SIZE = 552, IDC_MEDIA_LABEL = 553,
                     IDC_MEDIA = 554, IDC_TRAY_LABEL = 556, IDC_TRAY = 557, IDC_CUSTOM_ICON = 558,
                     IDC_WIDTH_LABEL = 559, IDC_WIDTH = 560, IDC_WIDTH_SPIN = 561, IDC_HEIGHT_LABEL = 562,
                     IDC_HEIGHT = 563, IDC_HEIGHT_SPIN = 564, IDC_FIXED_SIZE = 565;
// Layout page.
inline constexpr int IDC_NUP_GROUP = 600, IDC_NUP_LABEL = 601, IDC_NUP = 602, IDC_BORDER_LABEL = 603,
                     IDC_BORDER = 604, IDC_ORDER_LABEL = 605, IDC_ORDER = 606, IDC_SCALE_LABEL = 607,
                     IDC_SCALE = 608, IDC_SCALE_BAR = 609, IDC_ACTUAL_SIZE = 610, IDC_USER_SCALE = 611,
                     IDC_FIT_TO_PAPER = 612, IDC_FIT_SCALE = 613, IDC_FIT_PAPER = 614, IDC_CENTER = 615,
                     IDC_SCALING_GROUP = 616, IDC_FIT_SCALE_LABEL = 617;
// Owner-drawn controls shared by the pages.
inline constexpr int IDC_PREVIEW = 951, IDC_PAPER_INFO = 952, IDC_ICON_ACCOUNT = 957, IDC_ICON_STORAGE = 958,
                     IDC_ICON_DUPLEX = 959, IDC_PAGE_LOGO = 963;

INT_PTR BasicPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR PaperPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR LayoutPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
// The session record a page works on; null for a window that is not one of the pages.
UIDATA* PSUI_PageUiData(HWND page);

// --- Setting conflicts ---

// Bits of the conflict word; set means the fact holds.
namespace nx::conflict {
inline constexpr ULONGLONG kCollate = 0x1, kReverse = 0x2, kTextAsBlack = 0x4, kFixedPaper = 0x8, kNup = 0x10,
                           kUserScale = 0x20, kFitToPaper = 0x40, kCenter = 0x80, kDuplexOn = 0x100,
                           kDuplexOff = 0x200, kBooklet = 0x400, kBookletNoReduction = 0x800,
                           kJobBuildOn = 0x1000, kSecureOn = 0x2000, kAccountingOn = 0x4000,
                           kTwinColorOn = 0x8000, kQualityMode = 0x10000, kMediaNoDuplex = 0x20000,
                           kPaperNoDuplex = 0x40000, kTwinColorOff = 0x80000, kNeverSet = 0x100000,
                           kTonerSaving = 0x200000, kPlainDuplex = 0x400000, kJobBuildOff = 0x800000,
                           kSecureOff = 0x1000000, kSecureStorage = 0x2000000, kAccountingOff = 0x4000000,
                           kTextWatermark = 0x8000000, kImageWatermark = 0x10000000,
                           kNoTextWatermark = 0x20000000, kNoImageWatermark = 0x40000000,
                           kDoublePaperDuplex = 0x100000000, kTextListFull = 0x200000000,
                           kImageListFull = 0x400000000, kShortEdge = 0x1000000000,
                           kActualSize = 0x2000000000;
}  // namespace nx::conflict

// One row of the conflict table: the control is disabled exactly when the word has any of
// `conflicts`; `own` names the fact the control sets.
struct CONFLICT_ROW {
  int id;
  ULONGLONG own;
  ULONGLONG conflicts;
};
std::span<const CONFLICT_ROW> Util_ConflictTable();

// Recomputes the whole word from the working record.
void PSUI_UpdateConflictByDevmode(UIDATA* pUiData);
// Recomputes the two-sided facts of the printed paper and of the media type.
void Paper_SetConflict(UIDATA* pUiData);
// Enables or disables every control of the page that the table lists; absent controls are skipped.
void Util_CheckConflictSettingNew(HWND page, ULONGLONG word);
// Sets or clears bits of the session's word.
void Util_SetConflict(UIDATA* pUiData, ULONGLONG bits, bool on);

// --- Lists of the Paper and Layout pages ---

// The tray feed bit of a paper source for the driver class of `DriverFeature`.
DWORD Paper_FeedBit(DWORD DriverFeature, int source);
// The codes the paper list offers, in table order (see Paper_BuildPaperList).
std::vector<SHORT> Paper_ListedPapers(const UIDATA* pUiData, BOOL duplexSwitch);
// Fills the combo box (may be null) with the papers the current source can feed; a current paper
// that is not among them becomes A4. The count listed.
int Paper_BuildPaperList(HWND combo, UIDATA* pUiData, SHORT* paperCode, BOOL duplexSwitch);
// The media codes the current tray accepts, in table order.
std::vector<SHORT> Paper_ListedMedia(const UIDATA* pUiData);
int Paper_BuildMediaList(HWND combo, UIDATA* pUiData);
// The tray codes offered, in table order (the automatic tray left out when the printer says so).
std::vector<SHORT> Paper_ListedTrays(const UIDATA* pUiData);
// The paper size fields of the working record from the paper table, shown in the size edits of
// `page` (may be null).
void Paper_SetPaperInfo(HWND page, UIDATA* pUiData);
// The number at the start of a size text ("21.00 cm"): the text is cut before its first letter.
double Paper_atof(WCHAR* text, int count);
// The custom-size limits (minimum width, maximum width, minimum height, maximum height), 0.1 mm.
std::array<LONG, 4> Paper_PrintArea(const UIDATA* pUiData);

// --- Preview ---

// Where the preview puts the sheet and its N-up cells inside the control's rectangle; the cells
// in page order (cell 0 holds the first page).
struct NUP_GEOMETRY {
  RECT page;
  std::vector<RECT> cells;
};
NUP_GEOMETRY Util_NupGeometry(const UIDATA* pUiData, const RECT& control);
// Draws the preview of the sheet: paper, N-up cells, order marks, borders, watermark.
void Util_DrawNupParer(HDC hdc, const RECT& control, UIDATA* pUiData);
// Draws the owner-drawn control `id` of a page (preview, paper information, icons, logo).
void Util_DrawItem(const DRAWITEMSTRUCT* item, UIDATA* pUiData);
