// The pictures of the printer, drawn by code: the front view (upper picture), the rear view
// (lower picture) and the rear view with the duplex module marked. Each is drawn on a key colour
// that becomes the mask, so the dialog can lay the printer over any background.
#include <array>

#include "nx/statusmon.h"
#include "nx/wingdi.h"

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);  // never used by the artwork
constexpr COLORREF kBody = RGB(226, 226, 220);
constexpr COLORREF kShade = RGB(170, 170, 166);
constexpr COLORREF kDark = RGB(70, 70, 74);
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kPanel = RGB(40, 90, 60);
constexpr COLORREF kDuplex = RGB(250, 200, 80);

struct Art {
  HBITMAP picture = nullptr;
  HBITMAP mask = nullptr;
};

void box(HDC dc, COLORREF fill, int l, int t, int r, int b, int round = 0) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, kDark);
  HGDIOBJ ob = SelectObject(dc, brush);
  HGDIOBJ op = SelectObject(dc, pen);
  if (round > 0)
    RoundRect(dc, l, t, r, b, round, round);
  else
    Rectangle(dc, l, t, r, b);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(brush);
  DeleteObject(pen);
}

void line(HDC dc, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, 1, kDark);
  HGDIOBJ op = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, op);
  DeleteObject(pen);
}

void dot(HDC dc, COLORREF fill, int l, int t, int r, int b) {
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ ob = SelectObject(dc, brush);
  Ellipse(dc, l, t, r, b);
  SelectObject(dc, ob);
  DeleteObject(brush);
}

// Front view, with the places the error point table names: output tray on top (y 41), front
// cover (y 58..101), cartridge behind it (x 119, y 90), main tray (y 115..118) and tray 2
// (y 137..141) below.
void draw_front(HDC dc) {
  box(dc, kBody, 22, 30, 150, 128, 10);  // body
  box(dc, kShade, 40, 34, 132, 48);      // output tray recess
  box(dc, kPaper, 52, 37, 120, 44);      // a printed sheet in it
  box(dc, kBody, 30, 52, 142, 106, 6);   // front cover
  line(dc, 34, 80, 138, 80);             // its seam over the manual feed slot
  box(dc, kShade, 66, 66, 122, 74);      // manual tray slot
  box(dc, kDark, 106, 84, 132, 96, 4);   // cartridge window
  box(dc, kPanel, 124, 56, 140, 76, 3);  // control panel
  dot(dc, RGB(80, 220, 120), 129, 60, 135, 66);
  box(dc, kBody, 28, 108, 144, 126, 4);   // main tray
  box(dc, kShade, 74, 114, 106, 120, 3);  // its handle
  box(dc, kBody, 28, 130, 144, 150, 4);   // tray 2
  box(dc, kShade, 74, 136, 106, 142, 3);
  box(dc, kDark, 30, 150, 46, 156);  // feet
  box(dc, kDark, 126, 150, 142, 156);
}

// Rear view: rear cover in the middle, duplex module below it, the cable sockets at the side.
void draw_rear(HDC dc, bool mark_duplex) {
  box(dc, kBody, 14, 30, 156, 124, 10);                          // body
  box(dc, kShade, 20, 34, 150, 44);                              // top edge of the output tray
  box(dc, kBody, 34, 50, 110, 112, 6);                           // rear cover
  box(dc, kShade, 52, 56, 92, 62, 3);                            // its latch
  box(dc, kDark, 124, 56, 146, 70, 2);                           // power socket
  box(dc, kDark, 128, 78, 142, 88, 2);                           // USB socket
  box(dc, kDark, 128, 94, 142, 106, 2);                          // network socket
  box(dc, mark_duplex ? kDuplex : kBody, 16, 104, 112, 140, 6);  // duplex module
  line(dc, 24, 122, 104, 122);                                   // its paper path
  box(dc, kShade, 50, 128, 80, 134, 3);                          // its handle
  box(dc, kDark, 20, 140, 36, 146);                              // feet
  box(dc, kDark, 134, 124, 150, 130);
}

Art make_art(void (*draw)(HDC, bool), bool flag) {
  Art art;
  HDC dc = CreateCompatibleDC(nullptr);
  art.picture = CreateCompatibleBitmap(nullptr, kSmPictureSize, kSmPictureSize);
  HGDIOBJ old = SelectObject(dc, art.picture);
  const RECT all{0, 0, kSmPictureSize, kSmPictureSize};
  HBRUSH key = CreateSolidBrush(kKey);
  FillRect(dc, &all, key);
  DeleteObject(key);
  draw(dc, flag);
  // The mask is white where the key colour is left, black under the printer.
  HDC mdc = CreateCompatibleDC(nullptr);
  art.mask = CreateBitmap(kSmPictureSize, kSmPictureSize, 1, 1, nullptr);
  HGDIOBJ mold = SelectObject(mdc, art.mask);
  SetBkColor(dc, kKey);
  BitBlt(mdc, 0, 0, kSmPictureSize, kSmPictureSize, dc, 0, 0, SRCCOPY);
  // The picture turns black where the mask is white, so that XOR over the masked background
  // leaves that background alone: picture AND NOT mask.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, 0, 0, kSmPictureSize, kSmPictureSize, mdc, 0, 0, 0x00220326);
  SelectObject(mdc, mold);
  SelectObject(dc, old);
  DeleteDC(mdc);
  DeleteDC(dc);
  return art;
}

void front_adapter(HDC dc, bool) {
  draw_front(dc);
}

// The small picture at the lower left: the printer's name plate.
HBITMAP make_logo() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(nullptr, 160, 44);
  HGDIOBJ old = SelectObject(dc, bm);
  box(dc, kPanel, 0, 0, 160, 44, 10);
  HFONT font = CreateFontW(-22, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ of = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutW(dc, 14, 9, u"nxprint MFP", 11);
  SelectObject(dc, of);
  DeleteObject(font);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

}  // namespace

HBITMAP SM_Picture(int id) {
  static const std::array<Art, 3> arts = {make_art(front_adapter, false), make_art(draw_rear, false),
                                          make_art(draw_rear, true)};
  switch (id) {
    case IDB_SM_UPPER:
      return arts[0].picture;
    case IDB_SM_UPPER_MASK:
      return arts[0].mask;
    case IDB_SM_LOWER:
      return arts[1].picture;
    case IDB_SM_LOWER_MASK:
      return arts[1].mask;
    case IDB_SM_LOWER_DUPLEX:
      return arts[2].picture;
    case IDC_SM_LOGO: {
      static const HBITMAP logo = make_logo();
      return logo;
    }
    default:
      return nullptr;
  }
}
