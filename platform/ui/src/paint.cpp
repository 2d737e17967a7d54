// Painting windows into their pictures with our own drawing: the background, the program's
// WM_PAINT, the standard controls in the classic look, and owner-drawn controls through
// WM_DRAWITEM. A top-level window's picture is a 24-bpp bitmap of its client area; front ends show
// it (headless writes it as PNG).
#include <algorithm>
#include <string>

#include "nx/commctrl.h"
#include "nx/ui-frontend.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// The paint in progress on this thread: BeginPaint hands out its device context.
struct PaintContext {
  // The window whose WM_PAINT is running.
  HWND hwnd = nullptr;
  // The context over the top-level picture, already placed for hwnd.
  HDC dc = nullptr;
  // The client area, from (0, 0).
  RECT area{};
};
// Points at draw_tree's stack context only while a procedure's WM_PAINT runs. The previous value
// is restored afterwards, so nested repaints keep the outer one.
thread_local PaintContext* t_paint = nullptr;

// Adds the positions of the window and its parents up to the top, whose own rect is not added. For
// example, a child at (10, 20) inside a child at (5, 5) gives (15, 25).
POINT offset_in_top(HWND hwnd) {
  POINT p{0, 0};
  for (Window* w = find_quiet(hwnd); w != nullptr && w->parent != nullptr; w = find_quiet(w->parent)) {
    p.x += w->rect.left;
    p.y += w->rect.top;
  }
  return p;
}

int width_of(const RECT& r) {
  return r.right - r.left;
}
int height_of(const RECT& r) {
  return r.bottom - r.top;
}

bool ensure_picture(Window* top) {
  // A zero or negative size becomes 1 pixel.
  const int cx = std::max(1, width_of(top->rect)), cy = std::max(1, height_of(top->rect));
  // The bitmap is kept while its size matches the window. After a resize it is replaced, and the
  // old contents are lost until the next repaint.
  if (top->picture != nullptr) {
    BITMAP bm{};
    if (GetObjectW(top->picture, sizeof bm, &bm) == sizeof bm && bm.bmWidth == cx && bm.bmHeight == cy)
      return true;
    DeleteObject(top->picture);
    top->picture = nullptr;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = cx;
  // A negative height makes rows top-down, so row 0 is the top line, as in device coordinates.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  top->picture = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  return top->picture != nullptr;
}

// A device context over the top-level window's picture, placed and clipped to `hwnd`.
HDC picture_dc(HWND hwnd) {
  // Every window in a tree draws into one bitmap, the top-level window's.
  const HWND top = top_of(hwnd);
  Window* t = find_quiet(top);
  Window* w = find_quiet(hwnd);
  if (t == nullptr || w == nullptr || !ensure_picture(t)) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  SelectObject(dc, t->picture);
  const POINT o = offset_in_top(hwnd);
  // The origin moves to the window's place in the picture, so the window draws from (0, 0) in its
  // own coordinates. The clip keeps it inside its own width and height.
  SetViewportOrgEx(dc, o.x, o.y, nullptr);
  IntersectClipRect(dc, 0, 0, width_of(w->rect), height_of(w->rect));
  SetBkMode(dc, TRANSPARENT);
  return dc;
}

void free_dc(HDC dc) {
  if (dc != nullptr) DeleteDC(dc);
}

HFONT font_of(const Window* w) {
  return w->font != nullptr ? w->font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void fill(HDC dc, RECT r, int sys_colour) {
  FillRect(dc, &r, GetSysColorBrush(sys_colour));
}

void fill_rgb(HDC dc, RECT r, COLORREF c) {
  // A brush is created and deleted on each call.
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  // A pen is created per line and deselected before it is deleted.
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Classic 3-D edges: raised (buttons) or sunken (fields).
void edge(HDC dc, RECT r, bool raised) {
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF dark = RGB(64, 64, 64);
  const COLORREF tl = raised ? light : shadow, br = raised ? dark : light;
  // Raised edges are light at top-left and dark at bottom-right; sunken ones are shadow and light.
  // The last line runs to left - 1 because LineTo leaves out its end point.
  line(dc, r.left, r.bottom - 1, r.left, r.top, tl);
  line(dc, r.left, r.top, r.right - 1, r.top, tl);
  line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, br);
  line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1, br);
  if (!raised) {
    line(dc, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1, dark);
    line(dc, r.left + 1, r.top + 1, r.right - 2, r.top + 1, dark);
  } else {
    line(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 2, shadow);
    line(dc, r.right - 2, r.bottom - 2, r.left, r.bottom - 2, shadow);
  }
}

void text(HDC dc, const Window* w, std::u16string_view s, RECT r, UINT format, COLORREF colour) {
  // The dc's previous font is restored afterwards.
  HGDIOBJ old = SelectObject(dc, font_of(w));
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, s.data(), static_cast<int>(s.size()), &r, format);
  SelectObject(dc, old);
}

COLORREF text_colour(const Window* w) {
  return (w->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT);
}

void arrow(HDC dc, int cx, int cy, bool up, COLORREF c) {
  // Four rows 1, 3, 5 and 7 pixels wide. Both directions cover rows cy - 2 to cy + 1, with the
  // point at the top for up.
  for (int i = 0; i < 4; ++i) {
    const int y = up ? cy - 2 + i : cy + 1 - i;
    line(dc, cx - i, y, cx + i + 1, y, c);
  }
}

void owner_draw(HWND control, Window* w, UINT type) {
  // Only child controls are drawn by their owner, since the message goes to the parent.
  if (w->parent == nullptr) return;
  HDC dc = picture_dc(control);
  if (dc == nullptr) return;
  DRAWITEMSTRUCT di{};
  di.CtlType = type;
  di.CtlID = static_cast<UINT>(w->id);
  // Always a full redraw; the state says only whether the control is disabled.
  di.itemAction = ODA_DRAWENTIRE;
  di.itemState = (w->style & WS_DISABLED) ? ODS_DISABLED : 0;
  di.hwndItem = control;
  di.hDC = dc;
  di.rcItem = RECT{0, 0, width_of(w->rect), height_of(w->rect)};
  // The parent draws synchronously into this dc in the control's coordinates, with rcItem starting
  // at (0, 0).
  SendMessage(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&di));
  free_dc(dc);
}

void draw_button(HDC dc, HWND h, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const DWORD type = button_type(w);
  const COLORREF ink = text_colour(w);
  if (type == BS_GROUPBOX) {
    SIZE ext{};
    HGDIOBJ old = SelectObject(dc, font_of(w));
    GetTextExtentPoint32W(dc, w->text.c_str(), static_cast<int>(w->text.size()), &ext);
    SelectObject(dc, old);
    // The frame's top line sits at half the title's height, so the title crosses it.
    const int mid = std::max<LONG>(ext.cy / 2, 1);
    const RECT frame{r.left, r.top + mid, r.right, r.bottom};
    line(dc, frame.left, frame.top, frame.right - 2, frame.top, GetSysColor(COLOR_BTNSHADOW));
    line(dc, frame.left, frame.top, frame.left, frame.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
    line(dc, frame.right - 2, frame.top, frame.right - 2, frame.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
    line(dc, frame.left, frame.bottom - 2, frame.right - 2, frame.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
    line(dc, frame.left + 1, frame.top + 1, frame.right - 3, frame.top + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    line(dc, frame.left + 1, frame.bottom - 1, frame.right - 1, frame.bottom - 1,
         GetSysColor(COLOR_BTNHIGHLIGHT));
    line(dc, frame.right - 1, frame.top, frame.right - 1, frame.bottom, GetSysColor(COLOR_BTNHIGHLIGHT));
    if (!w->text.empty()) {
      // The title's background is filled first, so the frame line does not show through the text.
      fill(dc, RECT{8, 0, 8 + ext.cx + 4, ext.cy}, COLOR_BTNFACE);
      text(dc, w, w->text, RECT{10, 0, r.right - 8, ext.cy}, DT_LEFT | DT_SINGLELINE, ink);
    }
    return;
  }
  if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON ||
      type == BS_RADIOBUTTON) {
    const int box = 13;
    // The 13-pixel box is centred vertically: a height of 21 gives top 4.
    const int top = (height_of(r) - box) / 2;
    const RECT b{0, top, box, top + box};
    const bool radio = type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON;
    const COLORREF field = (w->style & WS_DISABLED) ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255);
    if (radio) {
      HBRUSH brush = CreateSolidBrush(field);
      HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
      HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
      Ellipse(dc, b.left, b.top, b.right, b.bottom);
      if (w->control.check == BST_CHECKED) {
        HBRUSH dot = CreateSolidBrush(ink);
        SelectObject(dc, dot);
        // The dot sits 4 pixels inside the circle on each side.
        Ellipse(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
        SelectObject(dc, brush);
        DeleteObject(dot);
      }
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(brush);
      DeleteObject(pen);
    } else {
      fill_rgb(dc, b, field);
      edge(dc, b, false);
      if (w->control.check == BST_CHECKED) {
        for (int i = 0; i < 3; ++i) {
          // Three strokes, each one pixel lower than the last, make a thick tick.
          line(dc, b.left + 3, b.top + 5 + i, b.left + 5, b.top + 7 + i, ink);
          line(dc, b.left + 5, b.top + 7 + i, b.left + 10, b.top + 2 + i, ink);
        }
      }
    }
    text(dc, w, w->text, RECT{box + 4, 0, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink);
    // The focus frame surrounds the text only, not the box.
    if (GetFocus() == h) {
      HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
      RECT f{box + 2, r.top + 1, r.right, r.bottom - 1};
      FrameRect(dc, &f, frame);
      DeleteObject(frame);
    }
    return;
  }
  // Push button.
  fill(dc, r, COLOR_BTNFACE);
  RECT inner = r;
  // The default button gets a black outer frame, and its bevel moves in by one pixel.
  if (type == BS_DEFPUSHBUTTON) {
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FrameRect(dc, &r, black);
    DeleteObject(black);
    inner = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  edge(dc, inner, true);
  text(dc, w, w->text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, ink);
}

void draw_static(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const DWORD type = w->style & SS_TYPEMASK;
  if (type == SS_BITMAP) {
    // The image is drawn at its own size from the top-left, without scaling. No image draws
    // nothing.
    if (w->control.image == nullptr) return;
    BITMAP bm{};
    if (GetObjectW(w->control.image, sizeof bm, &bm) != sizeof bm) return;
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, w->control.image);
    BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    return;
  }
  if (type == SS_BLACKRECT) {
    fill_rgb(dc, r, RGB(0, 0, 0));
    return;
  }
  // The sunken edge is drawn first and the text over it.
  if (w->style & SS_SUNKEN) edge(dc, r, false);
  UINT format = DT_WORDBREAK;
  if (type == SS_CENTER) format |= DT_CENTER;
  if (type == SS_RIGHT) format |= DT_RIGHT;
  // A notify static is drawn blue with an underlined copy of its font, whatever its disabled
  // state. The font is made and deleted on every paint.
  if (w->style & SS_NOTIFY) {
    // A link: blue and underlined.
    LOGFONTW lf{};
    GetObjectW(font_of(w), sizeof lf, &lf);
    lf.lfUnderline = 1;
    HFONT under = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, under);
    SetTextColor(dc, RGB(0, 0, 255));
    RECT t = r;
    DrawTextW(dc, w->text.c_str(), static_cast<int>(w->text.size()), &t, format);
    SelectObject(dc, old);
    DeleteObject(under);
    return;
  }
  text(dc, w, w->text, r, format, text_colour(w));
}

void draw_edit(HDC dc, HWND h, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const bool grey = (w->style & (WS_DISABLED | ES_READONLY)) != 0;
  fill_rgb(dc, r, grey ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
  if (w->style & WS_BORDER) edge(dc, r, false);
  std::u16string shown = w->text;
  // A password shows one star per character.
  if (w->style & ES_PASSWORD) shown.assign(w->text.size(), u'*');
  UINT format = (w->style & ES_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
  if (w->style & ES_CENTER) format |= DT_CENTER;
  if (w->style & ES_RIGHT) format |= DT_RIGHT;
  // DT_NOPREFIX shows & literally rather than as an underline.
  format |= DT_NOPREFIX;
  text(dc, w, shown, RECT{r.left + 3, r.top + 2, r.right - 3, r.bottom - 2}, format,
       (w->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT));
  if (GetFocus() == h && !grey) {
    // The caret after the text.
    SIZE ext{};
    HGDIOBJ old = SelectObject(dc, font_of(w));
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &ext);
    SelectObject(dc, old);
    // The caret goes after all the text, clamped to the right margin, since no caret position is
    // stored.
    const int x = std::min<int>(r.right - 3, r.left + 3 + ext.cx);
    line(dc, x, r.top + 3, x, r.bottom - 3, RGB(0, 0, 0));
  }
}

void draw_list_rows(HDC dc, Window* w, RECT area, int first_row_top) {
  // Rows are 16 pixels from first_row_top, with no scroll offset, and drawing stops at the area's
  // bottom.
  const int row = 16;
  int y = first_row_top;
  for (std::size_t i = 0; i < w->control.items.size() && y < area.bottom; ++i, y += row) {
    const RECT rr{area.left, y, area.right, std::min<LONG>(y + row, area.bottom)};
    const bool sel = static_cast<int>(i) == w->control.selection;
    if (sel) fill(dc, rr, COLOR_HIGHLIGHT);
    text(dc, w, w->control.items[i].text, RECT{rr.left + 3, rr.top, rr.right - 2, rr.bottom},
         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
  }
}

void draw_combo(HDC dc, HWND, Window* w) {
  // A drop-down list shows its selected entry and the drop button (the list opens in a front end).
  const int field = std::min(height_of(w->rect), 21);
  const RECT r{0, 0, width_of(w->rect), field};
  fill_rgb(dc, r, (w->style & WS_DISABLED) ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
  edge(dc, r, false);
  const RECT button{r.right - 18, r.top + 2, r.right - 2, r.bottom - 2};
  fill(dc, button, COLOR_BTNFACE);
  edge(dc, button, true);
  arrow(dc, (button.left + button.right) / 2 - 1, (button.top + button.bottom) / 2, false, text_colour(w));
  // A selection outside the items shows empty text.
  const std::u16string shown =
      w->control.selection >= 0 && w->control.selection < static_cast<int>(w->control.items.size())
          ? w->control.items[static_cast<std::size_t>(w->control.selection)].text
          : u"";
  text(dc, w, shown, RECT{r.left + 4, r.top, button.left - 2, r.bottom},
       DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
       (w->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT));
}

void draw_list(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  fill_rgb(dc, r, RGB(255, 255, 255));
  edge(dc, r, false);
  draw_list_rows(dc, w, RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, r.top + 2);
}

void draw_updown(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const int mid = height_of(r) / 2;
  const RECT up{r.left, r.top, r.right, mid}, down{r.left, mid, r.right, r.bottom};
  for (const RECT& b : {up, down}) {
    fill(dc, b, COLOR_BTNFACE);
    edge(dc, b, true);
  }
  arrow(dc, width_of(r) / 2 - 1, mid / 2, true, text_colour(w));
  arrow(dc, width_of(r) / 2 - 1, mid + mid / 2, false, text_colour(w));
}

void draw_scroll(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const bool vertical = (w->style & SBS_VERT) != 0;
  fill_rgb(dc, r, RGB(224, 224, 224));
  const int along = vertical ? height_of(r) : width_of(r);
  const int across = vertical ? width_of(r) : height_of(r);
  // Each end button is as long as the bar is thick, but at most a third of its length.
  const int button = std::min(across, along / 3);
  auto box = [&](int from, int to) {
    return vertical ? RECT{r.left, from, r.right, to} : RECT{from, r.top, to, r.bottom};
  };
  for (const RECT& b : {box(0, button), box(along - button, along)}) {
    fill(dc, b, COLOR_BTNFACE);
    edge(dc, b, true);
  }
  const int span = std::max(1, w->control.range_max - w->control.range_min);
  const int track = along - 3 * button;
  // The track leaves room for the thumb. For example, length 100 and thickness 16 give button 16
  // and track 52; range 0..100 at position 50 gives at = 16 + 26 = 42.
  const int at = button + (track > 0 ? (w->control.position - w->control.range_min) * track / span : 0);
  const RECT thumb = box(at, at + button);
  fill(dc, thumb, COLOR_BTNFACE);
  edge(dc, thumb, true);
}

void draw_trackbar(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const int mid = height_of(r) / 2;
  edge(dc, RECT{r.left + 6, mid - 2, r.right - 6, mid + 2}, false);
  const int span = std::max(1, w->control.range_max - w->control.range_min);
  // For example, width 112, range 0..10 and position 5 give x = 6 + 5 * 100 / 10 = 56.
  const int x = 6 + (w->control.position - w->control.range_min) * std::max(0, width_of(r) - 12) / span;
  const RECT thumb{x - 5, mid - 9, x + 6, mid + 9};
  fill(dc, thumb, COLOR_BTNFACE);
  edge(dc, thumb, true);
}

void draw_listview(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  fill_rgb(dc, r, RGB(255, 255, 255));
  edge(dc, r, false);
  const int header = 18, row = 16;
  int x = 2;
  for (std::size_t c = 0; c < w->control.columns.size(); ++c) {
    // A column without a stored width is 80 wide.
    const int cx = c < w->control.column_widths.size() ? w->control.column_widths[c] : 80;
    const RECT h{x, 2, std::min<LONG>(x + cx, r.right - 2), 2 + header};
    fill(dc, h, COLOR_BTNFACE);
    edge(dc, h, true);
    text(dc, w, w->control.columns[c], RECT{h.left + 4, h.top, h.right - 2, h.bottom},
         DT_LEFT | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
    x += cx;
  }
  int y = 2 + header;
  // Rows are 16 pixels under the 18-pixel header. Highlight follows each row's own selected bit,
  // so more than one row can show selected.
  for (std::size_t i = 0; i < w->control.rows.size() && y < r.bottom - 2; ++i, y += row) {
    const auto& rw = w->control.rows[i];
    const bool sel = (rw.state & LVIS_SELECTED) != 0;
    if (sel) fill(dc, RECT{2, y, r.right - 2, std::min<LONG>(y + row, r.bottom - 2)}, COLOR_HIGHLIGHT);
    x = 2;
    // With no columns the first cell is still drawn, 80 wide.
    for (std::size_t c = 0; c < std::max<std::size_t>(1, w->control.columns.size()); ++c) {
      const int cx = c < w->control.column_widths.size() ? w->control.column_widths[c] : 80;
      if (c < rw.cells.size())
        text(dc, w, rw.cells[c], RECT{x + 4, y, std::min<LONG>(x + cx, r.right - 2), y + row},
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
             sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
      x += cx;
    }
  }
}

void draw_tabs(HDC dc, HWND, Window* w) {
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  const int tab_h = 21;
  // The page frame.
  edge(dc, RECT{r.left, r.top + tab_h - 1, r.right, r.bottom}, true);
  HGDIOBJ old = SelectObject(dc, font_of(w));
  int x = 2;
  for (std::size_t i = 0; i < w->control.items.size(); ++i) {
    const auto& t = w->control.items[i].text;
    SIZE ext{};
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &ext);
    const bool sel = static_cast<int>(i) == w->control.selection;
    // The selected tab is 2 pixels wider on each side and reaches from the top down over the page
    // frame's upper edge.
    const RECT tr{x - (sel ? 2 : 0), sel ? 0 : 2, x + ext.cx + 12 + (sel ? 2 : 0), tab_h + (sel ? 1 : 0)};
    fill(dc, tr, COLOR_BTNFACE);
    line(dc, tr.left, tr.bottom - 1, tr.left, tr.top, GetSysColor(COLOR_BTNHIGHLIGHT));
    line(dc, tr.left, tr.top, tr.right - 1, tr.top, GetSysColor(COLOR_BTNHIGHLIGHT));
    line(dc, tr.right - 1, tr.top, tr.right - 1, tr.bottom - 1, RGB(64, 64, 64));
    text(dc, w, t, RECT{tr.left, tr.top, tr.right, tr.bottom - 1}, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
         GetSysColor(COLOR_BTNTEXT));
    // The next tab starts at the unselected width, so a selected tab overlaps its neighbours.
    x += ext.cx + 12;
  }
  SelectObject(dc, old);
}

void draw_tree(HWND hwnd);

void draw_control(HWND h, Window* w) {
  // An owner-drawn control gets its own context from owner_draw: a bitmap is selected into one
  // context at a time.
  if (is_class(w, WC_STATIC) && (w->style & SS_TYPEMASK) == SS_OWNERDRAW) {
    owner_draw(h, w, ODT_STATIC);
    return;
  }
  if (is_class(w, WC_BUTTON) && button_type(w) == BS_OWNERDRAW) {
    owner_draw(h, w, ODT_BUTTON);
    return;
  }
  // Classes not listed below are left undrawn.
  HDC dc = picture_dc(h);
  if (dc == nullptr) return;
  if (is_class(w, WC_BUTTON)) {
    draw_button(dc, h, w);
  } else if (is_class(w, WC_STATIC)) {
    draw_static(dc, h, w);
  } else if (is_class(w, WC_EDIT)) {
    draw_edit(dc, h, w);
  } else if (is_class(w, WC_COMBOBOX)) {
    draw_combo(dc, h, w);
  } else if (is_class(w, WC_LISTBOX)) {
    draw_list(dc, h, w);
  } else if (is_class(w, UPDOWN_CLASS)) {
    draw_updown(dc, h, w);
  } else if (is_class(w, WC_SCROLLBAR)) {
    draw_scroll(dc, h, w);
  } else if (is_class(w, TRACKBAR_CLASS)) {
    draw_trackbar(dc, h, w);
  } else if (is_class(w, WC_LISTVIEW)) {
    draw_listview(dc, h, w);
  } else if (is_class(w, WC_TABCONTROL)) {
    draw_tabs(dc, h, w);
  }
  free_dc(dc);
}

// The window's background, its own painting, then its children in creation order.
void draw_tree(HWND hwnd) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return;
  // Standard controls are drawn by draw_control and have no children drawn. Dialogs are painted
  // like program windows, on the button-face colour.
  if (w->cls->system && !w->dialog) {
    draw_control(hwnd, w);
    return;
  }
  HDC dc = picture_dc(hwnd);
  if (dc == nullptr) return;
  const RECT r{0, 0, width_of(w->rect), height_of(w->rect)};
  HBRUSH bg = w->dialog ? GetSysColorBrush(COLOR_BTNFACE) : w->cls->background;
  const auto index = reinterpret_cast<ULONG_PTR>(bg);
  // Class brush values 1..31 are treated as a system colour index plus one, as in the usual
  // COLOR_WINDOW + 1 class brush.
  if (bg != nullptr && index > 0 && index <= 31) bg = GetSysColorBrush(static_cast<int>(index - 1));
  FillRect(dc, &r, bg != nullptr ? bg : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PaintContext ctx{hwnd, dc, r};
  PaintContext* saved = t_paint;
  // BeginPaint inside this WM_PAINT returns this dc.
  t_paint = &ctx;
  call_proc(w, WM_PAINT, 0, 0);
  t_paint = saved;
  // The dc is freed before the children are drawn, because each child opens its own context on the
  // same bitmap.
  free_dc(dc);
  // The procedure may have destroyed the window.
  if ((w = find_quiet(hwnd)) == nullptr) return;
  // The children are copied, since drawing them may change the list.
  const std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    Window* cw = find_quiet(c);
    // A hidden child is skipped together with all its descendants.
    if (cw != nullptr && (cw->style & WS_VISIBLE)) draw_tree(c);
  }
}

}  // namespace

void repaint_now(HWND top) {
  Window* t = find_quiet(top);
  // A repaint of the same window started while one is running returns at once.
  if (t == nullptr || t->paint_depth > 0) return;
  ++t->paint_depth;
  // invalid is cleared both before and after drawing, and the second clear discards any
  // invalidation raised while drawing.
  t->invalid = false;
  draw_tree(top);
  if ((t = find_quiet(top)) == nullptr) return;
  --t->paint_depth;
  t->invalid = false;
  // The front end is told only about visible windows, so it can show the new picture.
  if (const auto& fe = front_end(); fe.painted != nullptr && (t->style & WS_VISIBLE)) fe.painted(top);
}

}  // namespace nx::ui::detail

using namespace nx::ui::detail;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (ps == nullptr || find(hwnd) == nullptr) return nullptr;
  *ps = PAINTSTRUCT{};
  // Inside a repaint, BeginPaint returns the repaint's dc and area. fRestore stays FALSE, so
  // EndPaint leaves that dc to draw_tree.
  if (t_paint != nullptr && t_paint->hwnd == hwnd) {
    ps->hdc = t_paint->dc;
    ps->rcPaint = t_paint->area;
    return ps->hdc;
  }
  // Outside a repaint (a program calling BeginPaint on its own): a context over the picture.
  ps->hdc = picture_dc(hwnd);
  ps->fRestore = TRUE;  // ours to free in EndPaint
  GetClientRect(hwnd, &ps->rcPaint);
  return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps != nullptr && ps->fRestore) free_dc(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  // Without a window, GetDC gives a memory context with no picture.
  if (hwnd == nullptr) return CreateCompatibleDC(nullptr);
  Window* w = find(hwnd);
  if (w == nullptr) return nullptr;
  // The picture is brought up to date first, so that what the program draws now stays.
  const HWND top = top_of(hwnd);
  if (Window* t = find_quiet(top); t != nullptr && (t->invalid || t->picture == nullptr)) repaint_now(top);
  return picture_dc(hwnd);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (dc == nullptr) return 0;
  // After the program draws through GetDC, the front end is told to show the visible top-level
  // picture.
  free_dc(dc);
  if (hwnd != nullptr) {
    const HWND top = top_of(hwnd);
    Window* t = find_quiet(top);
    if (t != nullptr && (t->style & WS_VISIBLE)) {
      if (const auto& fe = nx::ui::front_end(); fe.painted != nullptr) fe.painted(top);
    }
  }
  return 1;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (hwnd == nullptr) return FALSE;
  if (find(hwnd) == nullptr) return FALSE;
  // The rectangle and erase flag are ignored, and the whole window is marked changed through
  // notify_changed.
  notify_changed(hwnd);
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  const HWND top = top_of(hwnd);
  Window* t = find_quiet(top);
  if (t == nullptr) return FALSE;
  // Only a visible, invalid top-level window is repainted; on a child, UpdateWindow paints the
  // child's top-level window.
  if (t->invalid && (t->style & WS_VISIBLE)) repaint_now(top);
  return TRUE;
}

namespace nx::ui {

// Brings the picture up to date before handing it out. The bitmap stays the window's, and
// ensure_picture deletes it after a resize.
HBITMAP window_picture(HWND top) {
  Window* t = find_quiet(top);
  if (t == nullptr) return nullptr;
  if (t->invalid || t->picture == nullptr) repaint_now(top);
  // The repaint may have destroyed the window, so it is looked up again.
  t = find_quiet(top);
  return t != nullptr ? t->picture : nullptr;
}

}  // namespace nx::ui
