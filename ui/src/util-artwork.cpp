// The driver's pictures, drawn in code at the size of their control: the copies icons, the status
// icons, the custom-size icon and the page logo. Drawing them keeps them sharp at any size and
// needs no picture files; the numbers are the resource numbers the pages ask for.
#include "util-artwork.h"

#include <algorithm>
#include <string>

#include "nx/strings.h"

namespace nx::ui {
namespace {

constexpr COLORREF kInk = RGB(52, 64, 84);
constexpr COLORREF kAccent = RGB(0, 102, 204);
constexpr COLORREF kSheet = RGB(255, 255, 255);
constexpr COLORREF kSheetEdge = RGB(110, 118, 130);
constexpr COLORREF kShade = RGB(205, 212, 222);

// Each helper creates its own pen, brush or font, selects it, draws, selects the old object back
// and only then deletes it, since a GDI object must not be deleted while selected. text() also
// leaves transparent background mode and its colour in the DC.
struct Gdi {
  HDC dc;
  void fill(const RECT& r, COLORREF c) const {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  void box(const RECT& r, COLORREF inside, COLORREF edge, int round = 0) const {
    HBRUSH b = CreateSolidBrush(inside);
    HPEN p = CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    if (round > 0)
      RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
    else
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
  }
  void oval(const RECT& r, COLORREF inside, COLORREF edge) const {
    HBRUSH b = CreateSolidBrush(inside);
    HPEN p = CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    Ellipse(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
  }
  void line(int x0, int y0, int x1, int y1, COLORREF c, int w = 1) const {
    HPEN p = CreatePen(PS_SOLID, w, c);
    HGDIOBJ op = SelectObject(dc, p);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, op);
    DeleteObject(p);
  }
  void text(const RECT& r, std::u16string_view s, int px, COLORREF c, int weight = 700,
            UINT align = DT_CENTER) const {
    // A negative height asks for a character height of px pixels. Weight 700 is bold unless a
    // caller passes another weight.
    HFONT f = CreateFontW(-px, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Shell Dlg");
    HGDIOBJ of = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, c);
    RECT rr = r;
    // The view may not be terminated, so it is copied into a string before DrawTextW reads it with
    // length -1.
    const std::u16string t(s);
    // DT_VCENTER takes effect only with DT_SINGLELINE.
    DrawTextW(dc, t.c_str(), -1, &rr, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, of);
    DeleteObject(f);
  }
  // A sheet of paper with a folded corner.
  void sheet(const RECT& r, COLORREF inside = kSheet) const {
    box(r, inside, kSheetEdge);
    // The fold is a quarter of the width, at least 2 pixels. For example, a 20-pixel-wide sheet
    // gets a 5-pixel corner.
    const int fold = std::max(2, (r.right - r.left) / 4);
    fill(RECT{r.right - fold, r.top, r.right, r.top + fold}, kShade);
    line(r.right - fold, r.top, r.right - 1, r.top + fold - 1, kSheetEdge);
  }
};

// Six small sheets in output order: 1 2 3 1 2 3 collated, 1 1 2 2 3 3 not; reversed from 3.
void copies(const Gdi& g, const RECT& r, bool collated, bool reverse) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The sheet width is a sixth of the width less 12, at least 8. The height is 4/3 of that, but at
  // most h - 4. For w 72 and h 40 that gives sw 10 and sh 13, centred 13 pixels below the top.
  const int sw = std::max(8, (w - 12) / 6), sh = std::min(h - 4, sw * 4 / 3);
  const int top = r.top + (h - sh) / 2;
  int x = r.left + (w - (6 * sw + 2 * 5 + 6)) / 2;
  for (int i = 0; i < 6; ++i) {
    // For i 0 to 5, collated gives 1 2 3 1 2 3 and uncollated gives 1 1 2 2 3 3. Reversed maps
    // each page p to 4 - p, so 3 2 1 3 2 1.
    int page = collated ? i % 3 + 1 : i / 2 + 1;
    if (reverse) page = 4 - page;
    const RECT s{x, top, x + sw - 1, top + sh};
    g.sheet(s);
    // The digit character is '0' plus the page number. The font is half the sheet height, at least
    // 7 pixels.
    g.text(RECT{s.left, s.top + 2, s.right, s.bottom}, std::u16string(1, static_cast<char16_t>(u'0' + page)),
           std::max(7, sh / 2), kAccent);
    x += sw + 1;
    // Sheets are one pixel apart. Uncollated pairs get 2 more pixels after each pair, and the
    // collated sets get 6 more after the third sheet, so the groups stand apart.
    if (i % 2 == 1 && !collated) x += 2;
    if (i == 2 && collated) x += 6;
  }
}

void person(const Gdi& g, const RECT& r) {
  const int cx = (r.left + r.right) / 2, h = r.bottom - r.top;
  // The head diameter is 2/5 of the height, at least 5. The body is a box twice as wide as the
  // head, rounded by the head size.
  const int head = std::max(5, h * 2 / 5);
  g.oval(RECT{cx - head / 2, r.top + 2, cx + head / 2 + 1, r.top + 2 + head}, kAccent, kAccent);
  g.box(RECT{cx - head, r.top + head + 4, cx + head + 1, r.bottom - 1}, kAccent, kAccent, head);
  // The filled strip squares off the lower rounded corners of the body.
  g.fill(RECT{cx - head, r.bottom - 3, cx + head + 1, r.bottom - 1}, kAccent);
}

void storage(const Gdi& g, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The body is inset by a sixth of the width on each side, a quarter of the height from the top
  // and a sixth from the bottom. This leaves room above it for the arrow.
  const RECT body{r.left + w / 6, r.top + h / 4, r.right - w / 6, r.bottom - h / 6};
  g.box(body, RGB(236, 240, 246), kInk, 4);
  g.line(body.left + 2, (body.top + body.bottom) / 2, body.right - 3, (body.top + body.bottom) / 2,
         kSheetEdge);
  g.oval(RECT{body.right - 7, body.bottom - 6, body.right - 3, body.bottom - 2}, RGB(40, 170, 80),
         RGB(40, 170, 80));
  // The job goes in from above.
  const int cx = (r.left + r.right) / 2;
  g.line(cx, r.top, cx, body.top + 3, kAccent, 2);
  g.line(cx - 3, body.top, cx, body.top + 3, kAccent, 2);
  g.line(cx + 3, body.top, cx, body.top + 3, kAccent, 2);
}

void padlock(const Gdi& g, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int bw = std::min(w - 4, h * 4 / 5);
  const int cx = (r.left + r.right) / 2;
  const RECT body{cx - bw / 2, r.top + h * 2 / 5, cx + bw / 2, r.bottom - 1};
  // The shackle ellipse is drawn bw / 3 taller than this rectangle, so its lower half reaches
  // below body.top. The body drawn after it covers that half, which is why the body comes second.
  const RECT shackle{cx - bw / 3, r.top + 1, cx + bw / 3, body.top + bw / 3};
  HPEN p = CreatePen(PS_SOLID, 3, kInk);
  // The null brush leaves the ellipse hollow, so only the 3-pixel outline forms the shackle.
  HGDIOBJ op = SelectObject(g.dc, p), ob = SelectObject(g.dc, GetStockObject(NULL_BRUSH));
  Ellipse(g.dc, shackle.left, shackle.top, shackle.right, shackle.bottom + bw / 3);
  SelectObject(g.dc, op);
  SelectObject(g.dc, ob);
  DeleteObject(p);
  g.box(body, RGB(232, 176, 36), RGB(150, 104, 10), 4);
  g.oval(RECT{cx - 2, body.top + 3, cx + 3, body.top + 8}, kInk, kInk);
  g.line(cx, body.top + 7, cx, body.bottom - 4, kInk, 2);
}

// Two sheets printed on both sides: bound on the long edge (left) or the short edge (top).
void duplex(const Gdi& g, const RECT& r, bool short_edge) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Each sheet is the height less 4 and 3/4 of that wide, at least 8. Two sheets with a 4-pixel
  // gap are centred across the width.
  const int sh = h - 4, sw = std::max(8, sh * 3 / 4);
  const int x = r.left + (w - 2 * sw - 4) / 2, y = r.top + 2;
  const RECT front{x, y, x + sw, y + sh}, back{x + sw + 4, y, x + 2 * sw + 4, y + sh};
  g.sheet(front);
  g.sheet(back, RGB(238, 242, 248));
  g.text(front, u"1", sh / 2, kAccent);
  g.text(back, u"2", sh / 2, kAccent);
  // The thick accent line marks the binding edge: the top edges for short-edge binding, the left
  // edges for long-edge binding.
  if (short_edge) {
    g.line(front.left, front.top, front.right, front.top, kAccent, 2);
    g.line(back.left, back.top, back.right, back.top, kAccent, 2);
  } else {
    g.line(front.left, front.top, front.left, front.bottom, kAccent, 2);
    g.line(back.left, back.top, back.left, back.bottom, kAccent, 2);
  }
}

void booklet(const Gdi& g, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int cx = r.left + w / 2, top = r.top + 3, bottom = r.bottom - 2;
  // Each page is half the width less 2, but never wider than the height. The two pages share the
  // centre line, which the spine drawn last overlaps.
  const int half = std::min(w / 2 - 2, h);
  g.box(RECT{cx - half, top, cx + 1, bottom}, kSheet, kSheetEdge);
  g.box(RECT{cx, top, cx + half, bottom}, kSheet, kSheetEdge);
  // The ruled lines run every 4 pixels and stop 3 pixels short of the spine and the outer edges.
  for (int y = top + 4; y < bottom - 3; y += 4) {
    g.line(cx - half + 3, y, cx - 3, y, kShade);
    g.line(cx + 3, y, cx + half - 3, y, kShade);
  }
  g.line(cx, top - 2, cx, bottom + 1, kAccent, 2);
}

void custom_size(const Gdi& g, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The sheet fills 3/5 of the width and 3/4 of the height. The width arrow sits in the margin
  // below it and the height arrow in the margin to its right, each centred in its margin.
  const RECT s{r.left + 2, r.top + 2, r.left + w * 3 / 5, r.top + h * 3 / 4};
  g.sheet(s);
  // Width below, height to the right, each with arrow heads.
  const int ay = s.bottom + (r.bottom - s.bottom) / 2, ax = s.right + (r.right - s.right) / 2;
  g.line(s.left, ay, s.right, ay, kAccent);
  g.line(s.left, ay, s.left + 3, ay - 3, kAccent);
  g.line(s.left, ay, s.left + 3, ay + 3, kAccent);
  g.line(s.right - 1, ay, s.right - 4, ay - 3, kAccent);
  g.line(s.right - 1, ay, s.right - 4, ay + 3, kAccent);
  g.line(ax, s.top, ax, s.bottom, kAccent);
  g.line(ax, s.top, ax - 3, s.top + 3, kAccent);
  g.line(ax, s.top, ax + 3, s.top + 3, kAccent);
  g.line(ax, s.bottom - 1, ax - 3, s.bottom - 4, kAccent);
  g.line(ax, s.bottom - 1, ax + 3, s.bottom - 4, kAccent);
}

// The product's mark: a printer with a sheet coming out, and the product's name.
void logo(const Gdi& g, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The printer body is at most half the width and at most 4/5 of the height wide, and 3/5 as tall
  // as it is wide. It is centred horizontally, 4 pixels from the top.
  const int pw = std::min(w / 2, h * 4 / 5), ph = pw * 3 / 5;
  const int x = r.left + (w - pw) / 2, y = r.top + 4;
  g.fill(RECT{x + pw / 5, y, x + pw * 4 / 5, y + ph / 3 + 1}, kShade);
  g.box(RECT{x, y + ph / 4, x + pw, y + ph}, RGB(60, 70, 88), RGB(40, 46, 58), 6);
  g.fill(RECT{x + pw / 8, y + ph * 3 / 5, x + pw * 7 / 8, y + ph * 3 / 5 + 2}, RGB(24, 28, 36));
  g.oval(RECT{x + pw - 9, y + ph / 4 + 4, x + pw - 5, y + ph / 4 + 8}, RGB(60, 200, 90), RGB(60, 200, 90));
  // The output sheet starts just under the dark slot line and extends a third of the body height
  // below the body.
  const RECT out{x + pw / 5, y + ph * 3 / 5 + 1, x + pw * 4 / 5, y + ph + ph / 3};
  g.sheet(out);
  // The name sits under the sheet in a band of at most 18 pixels, clipped to the control's bottom.
  g.text(RECT{r.left, out.bottom + 2, r.right, std::min<LONG>(r.bottom, out.bottom + 18)}, u"nxprint", 13,
         kInk);
}

}  // namespace

void draw_artwork(HDC dc, const RECT& r, int bitmap) {
  const Gdi g{dc};
  switch (bitmap) {
    case kArtCopies:
    case kArtCopies + 1:
    case kArtCopiesCollated:
    case kArtCopiesCollated + 1:
      // The collated drawing is chosen when the number is at least kArtCopiesCollated. The +1
      // number of either pair draws the reversed order.
      copies(g, r, bitmap >= kArtCopiesCollated,
             bitmap == kArtCopies + 1 || bitmap == kArtCopiesCollated + 1);
      return;
    case kArtCustomSize:
      custom_size(g, r);
      return;
    case kArtAccount:
      person(g, r);
      return;
    case kArtStorage:
      storage(g, r);
      return;
    case kArtSecurity:
      padlock(g, r);
      return;
    case kArtDuplexLong:
      duplex(g, r, false);
      return;
    case kArtDuplexShort:
      duplex(g, r, true);
      return;
    case kArtBooklet:
      booklet(g, r);
      return;
    default:
      // Any number not listed, including unknown ones, draws the logo.
      logo(g, r);
      return;
  }
}

}  // namespace nx::ui
