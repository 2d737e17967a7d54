// The preview of the sheet: the printed paper at its size among the printer's papers, the pages on
// it in their N-up cells and order, their borders, the watermark, negative printing, the user
// scale and the twin-colour marks.
#include <algorithm>
#include <string>

#include "nx/strings.h"
#include "nx/wm-store.h"
#include "nx/wm-text.h"
#include "ui-pages.h"
#include "ui-private.h"

namespace {

// Fixed colours of the preview: the backdrop, the sheet, the content lines, the order numbers and
// the area outside a reduced print.
constexpr COLORREF kBackdrop = RGB(226, 231, 238);
constexpr COLORREF kBackdropEdge = RGB(172, 181, 194);
constexpr COLORREF kShadow = RGB(160, 168, 181);
constexpr COLORREF kPaperEdge = RGB(96, 100, 108);
constexpr COLORREF kTitleInk = RGB(70, 84, 110);
constexpr COLORREF kTextInk = RGB(178, 184, 194);
constexpr COLORREF kOrderInk = RGB(0, 84, 200);
constexpr COLORREF kOutsidePrint = RGB(236, 238, 241);

// A pen or brush selected for the lifetime of the object.
class Selected {
 public:
  // Takes ownership of `obj`. The destructor reselects the previous object before deleting, so the
  // object is never deleted while it is still selected into the DC.
  Selected(HDC dc, HGDIOBJ obj) : dc_(dc), obj_(obj), old_(SelectObject(dc, obj)) {}
  ~Selected() {
    SelectObject(dc_, old_);
    DeleteObject(obj_);
  }
  // Copying is deleted so the GDI object is deleted exactly once.
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ obj_;
  HGDIOBJ old_;
};

// The brush is temporary and is deleted right after the fill.
void fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// NULL_BRUSH draws the outline only and leaves the inside as it is. The old brush is restored
// before `pen` goes out of scope and deletes the pen.
void frame(HDC dc, const RECT& r, COLORREF colour, int style = PS_SOLID) {
  Selected pen(dc, CreatePen(style, 1, colour));
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old);
}

int width(const RECT& r) {
  return r.right - r.left;
}
int height(const RECT& r) {
  return r.bottom - r.top;
}

struct PaperSize {
  long long w;  // 0.01 mm
  long long h;
};

// The devmode width and length are tenths of a millimetre, and ×10 turns them into 0.01 mm. Code
// 256 skips the table lookup and keeps those devmode dimensions.
PaperSize printed_paper(const UIDATA* ui) {
  const ENVIRONMENT& e = ui->env;
  const int code = e.pdm.ScaleOption == 1 ? e.pdm.ScaleToPage : e.dm.dmPaperSize;
  PaperSize s{LONG{e.dm.dmPaperWidth} * 10LL, LONG{e.dm.dmPaperLength} * 10LL};
  if (code != 256) {
    for (const PAPERFORMAT& p : ui->PaperTable) {
      if (p.code == 0) break;
      if (p.code == code) {
        s = {p.PaperWidth, p.PaperLength};
        break;
      }
    }
  }
  // A zero or negative size falls back to 210 × 297 mm, so the later scaling never divides by
  // zero.
  if (s.w <= 0 || s.h <= 0) s = {21000, 29700};
  return s;
}

// The offered paper with the greatest length (the preview's largest sheet).
PaperSize Lib_LocateMaxPaperDim(const UIDATA* ui, PaperSize at_least) {
  // Starts from the printed paper turned upright, so the result is never shorter than it. Only
  // entries with status bit 1 that are not code 256 are compared, by length alone, and on equal
  // lengths the first one kept wins.
  PaperSize m = at_least.h >= at_least.w ? at_least : PaperSize{at_least.h, at_least.w};
  for (const PAPERFORMAT& p : ui->PaperTable) {
    if (p.code == 0) break;
    if ((p.status & 1) == 0 || p.code == 256) continue;
    if (p.PaperLength > m.h) m = {p.PaperWidth, p.PaperLength};
  }
  return m;
}

struct Grid {
  int cols;
  int rows;
};
// Two-up splits along the longer side: a tall page gets 1 column × 2 rows. Any unknown count gets
// a single cell.
Grid grid_of(int nup, bool tall) {
  switch (nup) {
    case 2:
      return tall ? Grid{1, 2} : Grid{2, 1};
    case 4:
      return {2, 2};
    case 9:
      return {3, 3};
    case 16:
      return {4, 4};
    default:
      return {1, 1};
  }
}

// Unsupported N-up values fall to 1, so the number of cells always matches what grid_of lays out.
int cells_of(DWORD nup) {
  return nup == 2 || nup == 4 || nup == 9 || nup == 16 ? static_cast<int>(nup) : 1;
}

// Lines of a page's content, as a document's title and text would lie on it.
void draw_content(HDC dc, const RECT& r) {
  const int w = width(r), h = height(r);
  // Rectangles under 4 px in either direction stay blank.
  if (w < 4 || h < 4) return;
  const int pad = std::max(2, w / 10);
  const int step = std::max(3, h / 14);
  RECT title{r.left + pad, r.top + pad, r.left + pad + (w - 2 * pad) * 3 / 5,
             r.top + pad + std::max(2, step / 2 + 1)};
  fill(dc, title, kTitleInk);
  int y = title.bottom + step;
  for (int line = 0; y + 1 < r.bottom - pad; ++line, y += step) {
    // Every fifth line ends a paragraph and is shorter.
    const int len = (line % 5 == 4) ? (w - 2 * pad) / 2 : (w - 2 * pad) - (line % 3) * (w / 16);
    const RECT bar{r.left + pad, y, r.left + pad + std::max(1, len), y + std::max(1, step / 3)};
    fill(dc, bar, kTextInk);
  }
}

void draw_order_mark(HDC dc, const RECT& cell, int number) {
  // The number is a quarter of the cell's height, clamped to 8–14 px. Cells smaller than that get
  // no number.
  const int h = std::clamp(height(cell) / 4, 8, 14);
  if (width(cell) < h || height(cell) < h) return;
  HFONT font = CreateFontW(-h, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Shell Dlg");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kOrderInk);
  const std::u16string text = nx::to_utf16(std::to_string(number));
  // A box about two characters wide in the cell's bottom-right corner; the text is right-aligned
  // within it.
  RECT r{cell.right - h * 2 - 1, cell.bottom - h - 3, cell.right - 2, cell.bottom - 1};
  DrawTextW(dc, text.c_str(), -1, &r, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
}

// The text watermark the record names, when it is one of the store's items.
bool text_watermark(const UIDATA* ui, WMITEM* item) {
  const ENVIRONMENT& e = ui->env;
  // Only text watermarks are previewed: a background-picture watermark, an empty name or a missing
  // ini file gives false.
  if (e.pdm.WMBGEnable != 0 || e.pdm.wmName[0] == 0 || ui->wmIniFile[0] == 0) return false;
  return WM_ReadWMFromName(e.pdm.wmName, e.pdm.wmString, WM_KIND_TEXT, item, ui->PrinterName, 600,
                           ui->DriverFeature, ui->wmAppName, ui->wmIniFile) != FALSE;
}

// Red marks for twin-colour printing: more of them the lower the threshold that makes red.
void draw_twin_colour(HDC dc, const RECT& page, const UIDATA* ui) {
  const bool landscape = ui->env.dm.dmOrientation == 2;
  const int most = landscape ? 5 : 10;
  // Example, portrait with TwinColorDiff 128: 1 + 127×9/255 = 5 marks. A value of 255 gives 1 mark
  // and 0 gives the maximum of 10.
  const int marks = 1 + (255 - ui->env.pdm.TwinColorDiff) * (most - 1) / 255;
  // The spacing keeps up to `most` marks inside the page height.
  const int step = std::max(3, height(page) / (most + 1));
  for (int i = 0; i < marks; ++i) {
    const int y = page.top + step * (i + 1);
    const RECT bar{page.right - std::max(6, width(page) / 6), y, page.right - 3, y + 2};
    fill(dc, bar, RGB(220, 30, 30));
  }
}

}  // namespace

// Returns no cells when the control is 12 px or less in either direction; the drawing code tests
// cells.empty() for this.
NUP_GEOMETRY Util_NupGeometry(const UIDATA* ui, const RECT& control) {
  NUP_GEOMETRY g{};
  const RECT area{control.left + 6, control.top + 6, control.right - 6, control.bottom - 6};
  if (width(area) <= 0 || height(area) <= 0) return g;
  const bool landscape = ui->env.dm.dmOrientation == 2;
  PaperSize paper = printed_paper(ui);
  PaperSize largest = Lib_LocateMaxPaperDim(ui, paper);
  // Both sizes are swapped together, so the scale compares them in the orientation they are shown.
  if (landscape) {
    std::swap(paper.w, paper.h);
    std::swap(largest.w, largest.h);
  }
  // The largest paper just fits the area; the printed one is drawn at its size beside it.
  const double s = std::min(static_cast<double>(width(area)) / static_cast<double>(largest.w),
                            static_cast<double>(height(area)) / static_cast<double>(largest.h));
  // Example: an area of 200×300 with the largest paper 21000×29700 gives s ≈ 0.00952. A
  // 14800×21000 paper is then drawn at 141×200 px.
  const int pw = std::max(8, static_cast<int>(static_cast<double>(paper.w) * s + 0.5));
  const int ph = std::max(8, static_cast<int>(static_cast<double>(paper.h) * s + 0.5));
  g.page.left = area.left + (width(area) - pw) / 2;
  g.page.top = area.top + (height(area) - ph) / 2;
  g.page.right = g.page.left + pw;
  g.page.bottom = g.page.top + ph;

  const int n = cells_of(ui->env.pdm.NUP);
  // The 2-up split follows the drawn page shape, which is already swapped for landscape.
  const Grid grid = grid_of(n, ph >= pw);
  const int margin = std::max(3, pw / 16);
  // Gaps exist only between several cells; a single page fills the whole inner rectangle.
  const int gap = n > 1 ? std::max(2, pw / 40) : 0;
  const RECT inner{g.page.left + margin, g.page.top + margin, g.page.right - margin, g.page.bottom - margin};
  // Integer division leaves any spare pixels at the right and bottom of the inner rectangle.
  const int cw = (width(inner) - (grid.cols - 1) * gap) / grid.cols;
  const int chh = (height(inner) - (grid.rows - 1) * gap) / grid.rows;
  // Cells are stored in page order, so index k+1 is the page number drawn later. Example, 4-up
  // with style 4: k=1 becomes row 1, column 0, mirrored to column 1.
  const DWORD style = ui->env.pdm.NUPLayoutStyle;
  for (int k = 0; k < n; ++k) {
    int col = k % grid.cols, row = k / grid.cols;  // right, then down
    if (style == 2 || style == 4) {                // down first
      row = k % grid.rows;
      col = k / grid.rows;
    }
    if (style == 3 || style == 4) col = grid.cols - 1 - col;  // leftwards
    const int x = inner.left + col * (cw + gap), y = inner.top + row * (chh + gap);
    g.cells.push_back(RECT{x, y, x + cw, y + chh});
  }
  return g;
}

// Drawing order matters. The inversion comes after the content, watermark, numbers, borders and
// marks so it inverts them all, and the edge frame is drawn after it so the edge keeps its colour.
void Util_DrawNupParer(HDC dc, const RECT& control, UIDATA* ui) {
  nx::ui::LogScope scope("Util_DrawNupParer");
  const ENVIRONMENT& e = ui->env;
  fill(dc, control, kBackdrop);
  frame(dc, control, kBackdropEdge);
  const NUP_GEOMETRY g = Util_NupGeometry(ui, control);
  // When the control is too small, only the backdrop is drawn.
  if (g.cells.empty()) return;
  const RECT shadow{g.page.left + 3, g.page.top + 3, g.page.right + 3, g.page.bottom + 3};
  fill(dc, shadow, kShadow);
  fill(dc, g.page, RGB(255, 255, 255));

  const int n = static_cast<int>(g.cells.size());
  int percent = 100;
  // The user scale applies only to 1-up, as ScaleRatio × dmScale / 100 with both in 25–400.
  // Example: 50 and 100 give 50%; anything out of range stays at 100%.
  if (n == 1 && e.pdm.ScaleOption == 2) {
    const int ratio = e.pdm.ScaleRatio, scale = e.dm.dmScale;
    if (ratio >= 25 && ratio <= 400 && scale >= 25 && scale <= 400) percent = ratio * scale / 100;
  }
  // Clipping to the page keeps content enlarged past 100% on the sheet. Restoring the DC here lets
  // the later marks draw unclipped.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, g.page.left, g.page.top, g.page.right, g.page.bottom);
  for (int k = 0; k < n; ++k) {
    RECT content = g.cells[static_cast<std::size_t>(k)];
    if (percent != 100) {
      const int w = width(content) * percent / 100, h = height(content) * percent / 100;
      const int x = e.pdm.CenterImage ? content.left + (width(content) - w) / 2 : content.left;
      const int y = e.pdm.CenterImage ? content.top + (height(content) - h) / 2 : content.top;
      content = RECT{x, y, x + w, y + h};
      // Below 100% the page turns grey and only the printed area is white. This fill runs once,
      // because percent differs from 100 only when there is a single cell.
      if (percent < 100) {
        fill(dc, g.page, kOutsidePrint);
        fill(dc, content, RGB(255, 255, 255));
      }
    }
    draw_content(dc, content);
  }
  RestoreDC(dc, saved);

  WMITEM item{};
  if (text_watermark(ui, &item)) {
    // WMBGApply 2 on an N-up sheet puts the watermark in the first cell only; otherwise every cell
    // gets one.
    const int cells = (e.pdm.WMBGApply == 2 && n > 1) ? 1 : n;
    for (int k = 0; k < cells; ++k) nxDrawWatermarkText(dc, g.cells[static_cast<std::size_t>(k)], item, n);
  }
  if (n > 1)
    for (int k = 0; k < n; ++k) draw_order_mark(dc, g.cells[static_cast<std::size_t>(k)], k + 1);
  // NUPBorder 1 draws solid cell borders, 2 draws dotted ones, and any other value draws none.
  if (e.pdm.NUPBorder == 1 || e.pdm.NUPBorder == 2)
    for (const RECT& cell : g.cells) frame(dc, cell, RGB(0, 0, 0), e.pdm.NUPBorder == 1 ? PS_SOLID : PS_DOT);
  if (e.pdm.TwinColorEnable) draw_twin_colour(dc, g.page, ui);
  if (e.pdm.Negative) InvertRect(dc, &g.page);
  frame(dc, g.page, kPaperEdge);
  // Above 100%, a white dashed line along the right and bottom edges, one pixel inside the page,
  // marks where the image runs off.
  if (percent > 100) {
    // The page is larger than the paper: its right and bottom edges run off the sheet.
    Selected pen(dc, CreatePen(PS_DASH, 1, RGB(255, 255, 255)));
    MoveToEx(dc, g.page.right - 1, g.page.top, nullptr);
    LineTo(dc, g.page.right - 1, g.page.bottom - 1);
    LineTo(dc, g.page.left - 1, g.page.bottom - 1);
  }
}
