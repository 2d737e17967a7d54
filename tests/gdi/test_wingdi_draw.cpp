// Window drawing: shapes and their exclusive edges, blits with ROPs and monochrome <-> colour
// conversions, DIB rows, saved DC states and clipping; and a sample picture written as PNG.
#include <filesystem>
#include <string>

#include "../imaging/stb_write_impl.h"
#include "gdi_test_util.h"
#include "nx/lasterror.h"
#include "nx/wingdi.h"

namespace {

// Compared directly against GetPixel results, so every expected colour below is an exact COLORREF.
constexpr COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);

// A 24-bpp memory DC, white.
struct Canvas {
  // The DC comes from its default member initializer, before the constructor's list runs, because
  // dc is declared before bm.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm;
  // The bitmap the DC held before bm, put back by the destructor.
  HGDIOBJ old;
  LONG cx, cy;
  // Selects the bitmap and paints it white so every test starts from a known page.
  Canvas(LONG w, LONG h) : bm(CreateCompatibleBitmap(nullptr, w, h)), cx(w), cy(h) {
    old = SelectObject(dc, bm);
    EXPECT_TRUE(PatBlt(dc, 0, 0, w, h, WHITENESS));
  }
  // Deselects bm before deleting it: DeleteObject refuses an object still selected into a DC, as
  // the first test checks, so this order matters.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  // Scans every pixel with GetPixel and returns the exclusive box of those equal to c; for ink at
  // x 10..29 it gives left 10, right 30. With no match it returns the untouched {cx, cy, -1, -1},
  // which no real box equals.
  RECTL bounds_of(COLORREF c) const {
    RECTL b{cx, cy, -1, -1};
    for (LONG y = 0; y < cy; ++y)
      for (LONG x = 0; x < cx; ++x)
        if (GetPixel(dc, x, y) == c) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
        }
    return b;
  }
};

bool same(const RECTL& a, const RECTL& b) {
  return gditest::same_rect(a, b);
}

// Each case draws on a fresh canvas and compares the black ink's box with the shape's arguments.
// An outlined shape fills exactly its box, a pen-less filled rectangle stops one pixel short at
// right and bottom, and a line stops before its end point.
TEST(WinGdiDraw, ShapesKeepRightAndBottomExclusive) {
  enum class Shape { rectangle, ellipse, roundrect, line };
  struct Case {
    Shape shape;
    int pen;    // stock pen
    int brush;  // stock brush
    RECTL black_ink;
  };
  const Case cases[] = {
      {Shape::rectangle, BLACK_PEN, NULL_BRUSH, {10, 10, 30, 20}},
      {Shape::rectangle, NULL_PEN, BLACK_BRUSH, {10, 10, 29, 19}},  // one pixel smaller
      {Shape::ellipse, BLACK_PEN, NULL_BRUSH, {10, 10, 30, 20}},
      {Shape::ellipse, BLACK_PEN, BLACK_BRUSH, {10, 10, 30, 20}},
      {Shape::roundrect, BLACK_PEN, NULL_BRUSH, {10, 10, 30, 20}},
      {Shape::line, BLACK_PEN, NULL_BRUSH, {10, 10, 29, 11}},  // the last pixel is left out
  };
  for (const Case& k : cases) {
    // Labels failures with the case's index into the table.
    SCOPED_TRACE(static_cast<int>(&k - cases));
    Canvas c(40, 30);
    SelectObject(c.dc, GetStockObject(k.pen));
    SelectObject(c.dc, GetStockObject(k.brush));
    switch (k.shape) {
      case Shape::rectangle:
        ASSERT_TRUE(Rectangle(c.dc, 10, 10, 30, 20));
        break;
      case Shape::ellipse:
        ASSERT_TRUE(Ellipse(c.dc, 10, 10, 30, 20));
        break;
      case Shape::roundrect:
        ASSERT_TRUE(RoundRect(c.dc, 10, 10, 30, 20, 6, 6));
        break;
      case Shape::line:
        ASSERT_TRUE(MoveToEx(c.dc, 10, 10, nullptr));
        ASSERT_TRUE(LineTo(c.dc, 29, 10));
        break;
    }
    const RECTL ink = c.bounds_of(black);
    EXPECT_TRUE(same(ink, k.black_ink))
        << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
    // Only the black-brush cases fill the centre; outlines leave it white.
    const COLORREF inside = k.brush == BLACK_BRUSH ? black : white;
    EXPECT_EQ(GetPixel(c.dc, 20, 15), inside);
  }
  // A pen's colour and width, a brush's colour inside.
  Canvas c(40, 30);
  // A 3-pixel pen on the top edge y = 5 covers rows 4..6, which the checks below probe on both
  // sides of the edge.
  HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(c.dc, blue);
  SelectObject(c.dc, red);
  ASSERT_TRUE(Rectangle(c.dc, 5, 5, 35, 25));
  EXPECT_EQ(GetPixel(c.dc, 20, 15), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(c.dc, 20, 4), RGB(0, 0, 255));  // the wide pen is centred on the edge
  EXPECT_EQ(GetPixel(c.dc, 20, 6), RGB(0, 0, 255));
  // Fails while the pen is still selected; after the stock objects replace pen and brush, both
  // deletes succeed.
  EXPECT_FALSE(DeleteObject(blue));  // still selected
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(blue));
  EXPECT_TRUE(DeleteObject(red));
}

TEST(WinGdiDraw, FillsAndPixels) {
  Canvas c(20, 20);
  RECT r{2, 2, 8, 8};
  // A system colour index plus one passed as a brush handle fills with that system colour, here
  // the button face.
  ASSERT_TRUE(FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1))));
  EXPECT_EQ(GetPixel(c.dc, 2, 2), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(c.dc, 7, 7), RGB(192, 192, 192));
  // Right and bottom of the rectangle are exclusive, so (8, 8) stays white.
  EXPECT_EQ(GetPixel(c.dc, 8, 8), white);
  ASSERT_TRUE(FillRect(c.dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT)));
  EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(0, 0, 128));
  ASSERT_TRUE(InvertRect(c.dc, &r));
  // InvertRect flips every bit: 0, 0, 128 becomes 255, 255, 127.
  EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(255, 255, 127));
  RECT frame{10, 10, 15, 15};
  // FrameRect draws a one-pixel border: (14, 12) lies on the right edge of 10..14, (12, 12) inside
  // stays white.
  ASSERT_TRUE(FrameRect(c.dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(GetPixel(c.dc, 14, 12), black);
  EXPECT_EQ(GetPixel(c.dc, 12, 12), white);
  EXPECT_EQ(SetPixel(c.dc, 1, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(1, 2, 3));
  // x = 20 is one past the last column of a 20-pixel canvas.
  EXPECT_EQ(GetPixel(c.dc, 20, 0), CLR_INVALID);
  // A monochrome bitmap: WHITENESS sets bits, black text and pens clear them.
  HDC mdc = CreateCompatibleDC(nullptr);
  // One plane of one bit per pixel: a monochrome bitmap with no initial bits.
  HBITMAP mono = CreateBitmap(16, 4, 1, 1, nullptr);
  SelectObject(mdc, mono);
  ASSERT_TRUE(PatBlt(mdc, 0, 0, 16, 4, WHITENESS));
  EXPECT_EQ(GetPixel(mdc, 15, 3), white);
  // SetPixel returns the colour actually stored, here black for a dark gray.
  EXPECT_EQ(SetPixel(mdc, 3, 1, RGB(40, 40, 40)), black);  // nearest of black and white
  SelectObject(mdc, GetStockObject(WHITE_BRUSH));
  DeleteDC(mdc);
  DeleteObject(mono);
}

// The mask trick: AND with the mask keeps the page where the mask is white and clears it in the
// square; XOR with the picture then leaves the page where the picture is black and paints red
// where the page was cleared. Trace at (8, 8): back AND black is 0, and 0 XOR red is red; at (1,
// 1): back AND white is back, XOR black keeps it.
TEST(WinGdiDraw, MaskAndPictureLeaveTheBackground) {
  const COLORREF back = RGB(0, 128, 128), picture = RGB(255, 0, 0);
  Canvas dst(16, 16);
  RECT all{0, 0, 16, 16};
  HBRUSH bb = CreateSolidBrush(back);
  FillRect(dst.dc, &all, bb);
  // Mask: white (1) where the background should show, black in the middle square.
  HDC mdc = CreateCompatibleDC(dst.dc);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  HGDIOBJ old_mask = SelectObject(mdc, mask);
  PatBlt(mdc, 0, 0, 16, 16, WHITENESS);
  PatBlt(mdc, 4, 4, 8, 8, BLACKNESS);
  // Picture: black around, red in the square.
  Canvas pic(16, 16);
  PatBlt(pic.dc, 0, 0, 16, 16, BLACKNESS);
  HBRUSH rb = CreateSolidBrush(picture);
  RECT sq{4, 4, 12, 12};
  FillRect(pic.dc, &sq, rb);
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 16, 16, mdc, 0, 0, SRCAND));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 16, 16, pic.dc, 0, 0, SRCINVERT));
  EXPECT_EQ(GetPixel(dst.dc, 1, 1), back);
  EXPECT_EQ(GetPixel(dst.dc, 15, 8), back);
  EXPECT_EQ(GetPixel(dst.dc, 8, 8), picture);
  SelectObject(mdc, old_mask);
  DeleteObject(mask);
  DeleteDC(mdc);
  DeleteObject(bb);
  DeleteObject(rb);
}

TEST(WinGdiDraw, MonochromeAndColourConversions) {
  HDC mdc = CreateCompatibleDC(nullptr);
  // Row 0 sets pixels 0..3 and row 1 pixels 4..7; each 8-pixel row needs one byte and is padded to
  // two.
  const BYTE rows[2][2] = {{0xF0, 0}, {0x0F, 0}};  // rows padded to 2 bytes
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, rows);
  SelectObject(mdc, mono);
  // Mono -> colour: 0 takes the destination's text colour, 1 its background colour.
  Canvas c(8, 2);
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 255, 0));
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 8, 2, mdc, 0, 0, SRCCOPY));
  // Pixel (0, 0) is a 1 bit, so it takes the green background; (7, 0) is a 0 bit and takes the red
  // text colour.
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(c.dc, 7, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(c.dc, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(c.dc, 7, 1), RGB(0, 255, 0));
  // Colour -> mono: the source's background colour becomes white, every other colour black
  // (even white itself).
  PatBlt(c.dc, 0, 0, 8, 2, WHITENESS);
  SetPixel(c.dc, 1, 0, RGB(0, 0, 255));
  SetPixel(c.dc, 2, 0, RGB(0, 0, 255));
  // The source DC's background colour decides which pixels become white: the two blue ones at x 1
  // and 2.
  SetBkColor(c.dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(mdc, 0, 0, 8, 2, c.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mdc, 0, 0), black);
  EXPECT_EQ(GetPixel(mdc, 1, 0), white);
  EXPECT_EQ(GetPixel(mdc, 2, 0), white);
  EXPECT_EQ(GetPixel(mdc, 5, 1), black);
  // NOTSRCCOPY and a stretch: doubled and inverted.
  Canvas big(16, 4);
  // Doubling maps destination (x, y) to source (x / 2, y / 2): (1, 1) reads source (0, 0) and (3,
  // 1) reads source (1, 0).
  ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 16, 4, mdc, 0, 0, 8, 2, NOTSRCCOPY));
  EXPECT_EQ(GetPixel(big.dc, 1, 1), white);  // from the black pixel (0, 0): black text colour inverted
  EXPECT_EQ(GetPixel(big.dc, 3, 1), black);
  SelectObject(mdc, GetStockObject(WHITE_BRUSH));
  DeleteDC(mdc);
  DeleteObject(mono);
}

// Builds a BITMAPINFO with room for a 256-entry colour table, so GetDIBits can write its table and
// callers can fill one. Image size, resolution and important-colour count are left 0; a negative h
// gives a top-down DIB.
std::vector<BYTE> info_bytes(LONG w, LONG h, WORD bits, DWORD colours = 0) {
  std::vector<BYTE> v(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* bmi = reinterpret_cast<BITMAPINFO*>(v.data());
  bmi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, bits, BI_RGB, 0, 0, 0, colours, 0};
  return v;
}

// Ten 1-bit pixels need two bytes per row, padded to four, so three rows take 12 bytes; the 0xAA
// filler shows any byte left unwritten.
TEST(WinGdiDraw, DibRowsAndChecks) {
  // 1 bpp bottom-up: the bottom row first, rows padded to 4 bytes, a black/white table.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(10, 3, 1, 1, nullptr);
  SelectObject(dc, mono);
  PatBlt(dc, 0, 0, 10, 3, WHITENESS);
  PatBlt(dc, 0, 0, 10, 1, BLACKNESS);  // top row black
  SetPixel(dc, 9, 2, black);           // one black pixel at the bottom right
  std::vector<BYTE> info = info_bytes(10, 3, 1);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  std::vector<BYTE> bits(12, 0xAA);
  ASSERT_EQ(GetDIBits(dc, mono, 0, 3, bits.data(), bmi, DIB_RGB_COLORS), 3);
  // Bottom-up: bytes 0..3 hold the bottom row, white except pixel 9; bytes 4..7 the all-white
  // middle row; bytes 8..11 the black top row.
  EXPECT_EQ(bits[0], 0xFF);
  EXPECT_EQ(bits[1] & 0xC0, 0x80);  // pixel 8 white, pixel 9 black
  EXPECT_EQ(bits[4], 0xFF);
  EXPECT_EQ(bits[5] & 0xC0, 0xC0);
  EXPECT_EQ(bits[8], 0x00);
  EXPECT_EQ(bits[9] & 0xC0, 0x00);
  // Table entry 0 is black and entry 1 white, matching the bit values above.
  EXPECT_EQ(bmi->bmiColors[0].rgbRed + bmi->bmiColors[0].rgbGreen + bmi->bmiColors[0].rgbBlue, 0);
  EXPECT_EQ(bmi->bmiColors[1].rgbRed, 255);
  // Only the bottom line.
  std::vector<BYTE> one(4, 0xAA);
  // Starting at scan 0 with one line reads only the bottom row of a bottom-up DIB.
  ASSERT_EQ(GetDIBits(dc, mono, 0, 1, one.data(), bmi, DIB_RGB_COLORS), 1);
  EXPECT_EQ(one[1] & 0xC0, 0x80);

  // 24 bpp round trip through a colour bitmap.
  HBITMAP colour = CreateCompatibleBitmap(nullptr, 5, 4);
  // Five 24-bit pixels take 15 bytes per row, padded to 16; the padding byte is kept zero in the
  // input so comparing whole buffers with the zeroed output is meaningful.
  std::vector<BYTE> in(16 * 4), out(16 * 4, 0);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = (i % 16) < 15 ? static_cast<BYTE>(i * 37 + 11) : 0;
  std::vector<BYTE> info24 = info_bytes(5, 4, 24);
  auto* bmi24 = reinterpret_cast<BITMAPINFO*>(info24.data());
  ASSERT_EQ(SetDIBits(dc, colour, 0, 4, in.data(), bmi24, DIB_RGB_COLORS), 4);
  ASSERT_EQ(GetDIBits(dc, colour, 0, 4, out.data(), bmi24, DIB_RGB_COLORS), 4);
  EXPECT_EQ(in, out);

  // Malformed headers are refused.
  struct Bad {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER&);
  };
  const Bad bad[] = {
      {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
      {"depth", [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }},
      {"planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
      {"compression", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
      {"width 0", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -5; }},
      {"huge height", [](BITMAPINFOHEADER& h) { h.biHeight = 0x40000000; }},
      {"lowest height", [](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }},
      {"too many colours", [](BITMAPINFOHEADER& h) { h.biClrUsed = 300; }},
      {"image too small", [](BITMAPINFOHEADER& h) { h.biSizeImage = 10; }},
  };
  // Larger than any accepted 8 x 8 image needs.
  std::vector<BYTE> pixels(64 * 64, 0);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<BYTE> i8 = info_bytes(8, 8, 8);
    auto* h = reinterpret_cast<BITMAPINFO*>(i8.data());
    b.spoil(h->bmiHeader);
    void* p = nullptr;
    // Cleared first so the expected error code can only come from the refused call.
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(dc, h, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(SetDIBits(dc, colour, 0, 8, pixels.data(), h, DIB_RGB_COLORS), 0);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 8, 0, 0, 8, 8, pixels.data(), h, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(GetDIBits(dc, colour, 0, 8, pixels.data(), h, DIB_RGB_COLORS), 0);
  }
  std::vector<BYTE> i8 = info_bytes(8, 8, 8);
  // A valid header with DIB_PAL_COLORS is refused by SetDIBits here.
  EXPECT_EQ(
      SetDIBits(dc, colour, 0, 8, pixels.data(), reinterpret_cast<BITMAPINFO*>(i8.data()), DIB_PAL_COLORS),
      0);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteDC(dc);
  DeleteObject(mono);
  DeleteObject(colour);
}

TEST(WinGdiDraw, GrayBmpThumbnailAndDibSection) {
  // A 2 x 2 8-bit gray DIB, bottom-up, with a palette: stretched 4 times onto a colour DC.
  std::vector<BYTE> info = info_bytes(2, 2, 8, 256);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  for (int i = 0; i < 256; ++i)
    bmi->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  // Each 2-pixel, 8-bit row is padded to 4 bytes; bottom-up, so bytes 0..3 are the bottom row.
  const BYTE bits[8] = {0, 85, 0, 0, 170, 255, 0, 0};  // bottom row: 0, 85; top row: 170, 255
  Canvas c(8, 8);
  // Each source pixel becomes a 4 x 4 block: (0, 0) is the top-left 170, (7, 3) top-right 255, (3,
  // 7) bottom-left 0, (4, 4) bottom-right 85. The return value is the number of source scan lines,
  // 2.
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 8, 8, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(170, 170, 170));
  EXPECT_EQ(GetPixel(c.dc, 7, 3), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(c.dc, 3, 7), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(c.dc, 4, 4), RGB(85, 85, 85));
  // Combined with AND: white leaves the page alone.
  PatBlt(c.dc, 0, 0, 8, 8, BLACKNESS);
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 8, 8, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCAND), 2);
  EXPECT_EQ(GetPixel(c.dc, 7, 0), black);
  // A top-down DIB section draws into the caller-visible memory.
  std::vector<BYTE> info32 = info_bytes(4, -2, 32);
  void* mem = nullptr;
  HBITMAP dib =
      CreateDIBSection(c.dc, reinterpret_cast<BITMAPINFO*>(info32.data()), DIB_RGB_COLORS, &mem, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(mem, nullptr);
  HDC ddc = CreateCompatibleDC(c.dc);
  SelectObject(ddc, dib);
  SetPixel(ddc, 1, 0, RGB(10, 20, 30));
  const BYTE* px = static_cast<const BYTE*>(mem);
  // At 32 bpp pixel 1 starts at byte 4, stored blue, green, red.
  EXPECT_EQ(px[4], 30);
  EXPECT_EQ(px[5], 20);
  EXPECT_EQ(px[6], 10);
  BITMAP b{};
  ASSERT_EQ(GetObjectW(dib, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.bmWidth, 4);
  EXPECT_EQ(b.bmBitsPixel, 32);
  EXPECT_EQ(b.bmBits, mem);
  EXPECT_FALSE(DeleteObject(dib));  // selected
  DeleteDC(ddc);
  EXPECT_TRUE(DeleteObject(dib));
}

TEST(WinGdiDraw, SavedStatesOriginsAndClip) {
  Canvas c(100, 100);
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old_font = SelectObject(c.dc, font);
  SetTextColor(c.dc, RGB(1, 2, 3));
  SetBkMode(c.dc, TRANSPARENT);
  SetViewportOrgEx(c.dc, 5, 6, nullptr);
  IntersectClipRect(c.dc, 0, 0, 50, 50);
  // The first save returns level 1 and the next 2; the changes between them are what the restore
  // must undo.
  const int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  SetTextColor(c.dc, RGB(9, 9, 9));
  SetBkMode(c.dc, OPAQUE);
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  SetWindowOrgEx(c.dc, 7, 7, nullptr);
  SelectClipRgn(c.dc, nullptr);
  EXPECT_EQ(SaveDC(c.dc), 2);
  // Negative means relative: -2 pops both saved states and returns to the one saved at level 1, so
  // that level no longer exists afterwards.
  ASSERT_TRUE(RestoreDC(c.dc, -2));
  EXPECT_FALSE(RestoreDC(c.dc, 1));  // gone with the restore
  EXPECT_EQ(GetTextColor(c.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(c.dc), TRANSPARENT);
  POINT vp{}, wo{};
  GetViewportOrgEx(c.dc, &vp);
  GetWindowOrgEx(c.dc, &wo);
  EXPECT_EQ(vp.x, 5);
  EXPECT_EQ(wo.x, 0);
  RECT clip{};
  GetClipBox(c.dc, &clip);
  EXPECT_EQ(clip.right, 50);
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  // SelectObject returns the previously selected font, showing the restore brought the bold font
  // back.
  EXPECT_EQ(SelectObject(c.dc, old_font), font);
  DeleteObject(font);
  // A control's rectangle: viewport at its corner, clipped to its size; drawing stays inside.
  Canvas d(100, 100);
  // Logical clip 0..20 x 0..10 at viewport 40, 30 is device 40..60 x 30..40, the only place the
  // oversized fill, text and line can reach.
  SetViewportOrgEx(d.dc, 40, 30, nullptr);
  IntersectClipRect(d.dc, 0, 0, 20, 10);
  RECT huge{-100, -100, 200, 200};
  FillRect(d.dc, &huge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(d.dc, TRANSPARENT);  // an opaque cell would whiten the corner
  TextOutW(d.dc, 0, 0, u"Hello", 5);
  SelectObject(d.dc, GetStockObject(BLACK_PEN));
  MoveToEx(d.dc, -50, -50, nullptr);
  LineTo(d.dc, 90, 90);
  SelectClipRgn(d.dc, nullptr);
  // With the viewport back at zero, bounds_of's GetPixel coordinates equal device pixels.
  SetViewportOrgEx(d.dc, 0, 0, nullptr);
  EXPECT_TRUE(same(d.bounds_of(black), RECTL{40, 30, 60, 40}));
  POINT p{3, 4};
  // Device = logical - window origin + viewport origin: 3 - 10 + 0 = -7, and DPtoLP maps it back
  // to 3.
  SetWindowOrgEx(d.dc, 10, 10, nullptr);
  ASSERT_TRUE(LPtoDP(d.dc, &p, 1));
  EXPECT_EQ(p.x, -7);
  ASSERT_TRUE(DPtoLP(d.dc, &p, 1));
  EXPECT_EQ(p.x, 3);
}

TEST(WinGdiDraw, BadHandlesAreRefused) {
  // The address of a plain int stands in for a handle that names no GDI object.
  int not_a_dc = 0;
  SetLastError(0);
  EXPECT_FALSE(Rectangle(&not_a_dc, 0, 0, 1, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SelectObject(&not_a_dc, GetStockObject(BLACK_PEN)), nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(dc, &not_a_dc), nullptr);
  EXPECT_FALSE(DeleteObject(&not_a_dc));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock: harmless
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  // One plane of 8 bits with no bits is refused here.
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
  // Nothing has been saved on this DC, so there is no level 1.
  EXPECT_FALSE(RestoreDC(dc, 1));
  // Selecting one bitmap into two DCs is refused.
  HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
  HDC other = CreateCompatibleDC(dc);
  ASSERT_NE(SelectObject(dc, bm), nullptr);
  EXPECT_EQ(SelectObject(other, bm), nullptr);
  DeleteDC(other);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(bm));
}

// Draws a small sample and writes it as PNG beside the test's other temporary files, for a person
// to look at: text at 0, 45 and 90 degrees, shapes, and a masked blit.
TEST(WinGdiDraw, SamplePicture) {
  constexpr LONG w = 240, h = 160;
  Canvas c(w, h);
  RECT all{0, 0, w, h};
  FillRect(c.dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(c.dc, TRANSPARENT);
  // Escapements in tenths of a degree: 0, 45 and 90 degrees.
  const LONG angles[] = {0, 450, 900};
  const POINT at[] = {{10, 10}, {60, 140}, {200, 150}};
  for (int i = 0; i < 3; ++i) {
    // The seventh argument underlines only the first, horizontal string.
    HFONT f = CreateFontW(-18, 0, angles[i], 0, FW_NORMAL, 0, i == 0, 0, 0, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(c.dc, f);
    SetTextColor(c.dc, i == 1 ? RGB(0, 0, 255) : black);
    TextOutW(c.dc, at[i].x, at[i].y, u"Nox 123", 7);
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
  SelectObject(c.dc, pen);
  SelectObject(c.dc, brush);
  Ellipse(c.dc, 120, 20, 170, 60);
  RoundRect(c.dc, 120, 70, 170, 100, 12, 12);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Rectangle(c.dc, 2, 2, w - 2, h - 2);
  HPEN dash = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
  SelectObject(c.dc, dash);
  MoveToEx(c.dc, 10, 40, nullptr);
  LineTo(c.dc, 110, 40);
  // A red disc blitted through a mask.
  HDC mdc = CreateCompatibleDC(c.dc);
  HBITMAP mask = CreateBitmap(30, 30, 1, 1, nullptr);
  SelectObject(mdc, mask);
  PatBlt(mdc, 0, 0, 30, 30, WHITENESS);
  SelectObject(mdc, GetStockObject(BLACK_BRUSH));
  SelectObject(mdc, GetStockObject(BLACK_PEN));
  Ellipse(mdc, 0, 0, 30, 30);
  Canvas pic(30, 30);
  PatBlt(pic.dc, 0, 0, 30, 30, BLACKNESS);
  SelectObject(pic.dc, GetStockObject(NULL_PEN));
  HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
  SelectObject(pic.dc, red);
  // Pen-less shapes fill one pixel short at right and bottom, as the first test shows for
  // rectangles, so 31 reaches the whole 30-pixel square.
  Ellipse(pic.dc, 0, 0, 31, 31);
  // The same AND-then-XOR mask trick as above, leaving the button-face page around the disc.
  BitBlt(c.dc, 190, 20, 30, 30, mdc, 0, 0, SRCAND);
  BitBlt(c.dc, 190, 20, 30, 30, pic.dc, 0, 0, SRCINVERT);
  // The red brush is deselected before it is deleted, since a selected object is refused.
  SelectObject(pic.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);

  // Top-down 24 bpp: a row of 240 pixels is 720 bytes, a multiple of four, so there is no padding
  // and the buffer is exactly w * 3 * h.
  std::vector<BYTE> info = info_bytes(w, -h, 24);
  std::vector<BYTE> rgb(static_cast<std::size_t>(w) * 3 * h);
  ASSERT_EQ(
      GetDIBits(c.dc, c.bm, 0, h, rgb.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS), h);
  // GetDIBits writes blue, green, red; the PNG writer wants red, green, blue.
  for (std::size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);  // B, G, R -> R, G, B
  const std::filesystem::path png = std::filesystem::path(testing::TempDir()) / "nxprint-wingdi-sample.png";
  ASSERT_TRUE(stbi_write_png(png.c_str(), w, h, 3, rgb.data(), w * 3));
  std::printf("sample picture: %s\n", png.c_str());
  // Stock objects replace the pen and brush first so the deletes below are not refused for objects
  // still selected.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(dash);
  DeleteObject(brush);
  SelectObject(mdc, GetStockObject(WHITE_BRUSH));
  DeleteDC(mdc);
  DeleteObject(mask);
}

}  // namespace
