// Window text: the same pixels as the engine's own text path at 0, 45 and 90 degrees, rotation
// about the reference point, metrics, extents, DrawText layout and the font catalogue.
#include <cmath>
#include <numbers>
#include <string>

#include "gdi_test_util.h"
#include "nx/wingdi.h"

namespace {

// Canvas edge in pixels; the reference point (150, 150) used by the tests below is its centre.
constexpr LONG side = 300;
// Bytes per row of a 1-bit image with rows padded to 32 bits: (300 + 31) / 32 * 4 = 9 * 4 = 40
// bytes.
constexpr LONG stride = (side + 31) / 32 * 4;

// A memory DC with a white monochrome bitmap and a font of em height `em` at `tenths`.
struct MonoCanvas {
  // A memory DC compatible with the screen; the bitmap below must be selected into it before
  // anything can be drawn.
  HDC dc = CreateCompatibleDC(nullptr);
  // One plane at one bit per pixel, so the selected bitmap is monochrome; its contents are
  // undefined until the PatBlt in the constructor.
  HBITMAP bm = CreateBitmap(side, side, 1, 1, nullptr);
  HFONT font = nullptr;
  HGDIOBJ old_bm = nullptr, old_font = nullptr;
  // Selects the bitmap, paints it white, then selects a font turned by `tenths` tenths of a degree
  // and sets the text alignment, so each test starts from the same blank state.
  MonoCanvas(LONG em, LONG tenths, UINT align = TA_LEFT | TA_TOP) {
    old_bm = SelectObject(dc, bm);
    EXPECT_TRUE(PatBlt(dc, 0, 0, side, side, WHITENESS));
    // The negative height asks for an em (character) height of `em` rather than a cell height;
    // `tenths` is passed as the escapement.
    font = CreateFontW(-em, 0, tenths, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Liberation Sans");
    old_font = SelectObject(dc, font);
    // With a transparent background only glyph ink changes pixels, and the rest of the canvas
    // stays white.
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, align);
  }
  // Restores the DC's original objects before deleting the font and bitmap, because GDI objects
  // still selected into a DC should not be deleted.
  ~MonoCanvas() {
    SelectObject(dc, old_font);
    SelectObject(dc, old_bm);
    DeleteObject(font);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  // Top row first, rows padded to 4 bytes.
  std::vector<BYTE> rows() const {
    // 40 bytes times 300 rows is 12000 bytes, the whole image.
    std::vector<BYTE> out(stride * side);
    // Room for the header plus the two-entry colour table that GetDIBits fills for a 1-bit
    // request.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    // The negative height asks for top-down rows, so row 0 of `out` is the top of the image; 1 bit
    // per pixel with BI_RGB gives the 40-byte padded layout used by `stride`.
    bmi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), side, -side, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    // GetDIBits returns the number of scan lines copied, so every one of the 300 rows must arrive.
    EXPECT_EQ(GetDIBits(dc, bm, 0, side, out.data(), bmi, DIB_RGB_COLORS), side);
    return out;
  }
};

// Returns the half-open bounding box of every pixel whose bit is 0, the ink on the white canvas;
// with no ink it stays at (side, side, -1, -1), so right <= left.
RECTL ink_of(const std::vector<BYTE>& rows) {
  RECTL b{side, side, -1, -1};
  for (LONG y = 0; y < side; ++y)
    for (LONG x = 0; x < side; ++x)
      if (!((rows[y * stride + x / 8] >> (7 - x % 8)) & 1)) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

TEST(WinGdiText, TurnedTextMatchesTheEngineTextPath) {
  // A capital, a descender and an accented capital, so the ink reaches both above and below the
  // baseline.
  const std::u16string text = u"Hxg\u00C9k";
  // Escapements of 0, 45 and 90 degrees in tenths of a degree.
  for (LONG tenths : {0, 450, 900}) {
    SCOPED_TRACE(tenths);
    MonoCanvas c(40, tenths);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    ASSERT_TRUE(
        ExtTextOutW(c.dc, 150, 150, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr));
    const std::vector<BYTE> got = c.rows();

    // The engine's own output: the baseline origin lies tmAscent below the reference point, turned
    // with the string.
    const double a = tenths / 10.0 * std::numbers::pi / 180;
    // The baseline origin is tmAscent straight down from the reference point, turned
    // counter-clockwise with the text in y-down coordinates: (ascent * sin a, ascent * cos a). At
    // 0 it is (150, 150 + ascent); at 900 it is (150 + ascent, 150), because the text then runs
    // upwards.
    const POINTL origin{150 + static_cast<LONG>(std::lround(tm.tmAscent * std::sin(a))),
                        150 + static_cast<LONG>(std::lround(tm.tmAscent * std::cos(a)))};
    // The reference plane has the canvas's size and depth; its get() must report the same bit
    // values as the canvas rows (1 for white) for the comparison below to count only real
    // differences.
    gditest::Bitmap ref(side, side, BMF_1BPP, true, 0xFF);
    // The engine's font takes the same em height of 40 and the escapement in degrees.
    FONTOBJ* fo = nx::gdi::create_font("Liberation Sans", 40, tenths / 10.0);
    ASSERT_NE(fo, nullptr);
    STROBJ* str = nx::gdi::create_string(fo, text, origin);
    BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
    // Black glyphs with R2_COPYPEN and no clip, extra or opaque rectangle, matching the window
    // call that used a transparent background.
    ASSERT_TRUE(
        EngTextOut(ref.so(), str, fo, nullptr, nullptr, nullptr, black, nullptr, nullptr, R2_COPYPEN));
    long ink = 0, differ = 0;
    for (LONG y = 0; y < side; ++y)
      for (LONG x = 0; x < side; ++x) {
        // `g` is 1 for white and 0 for ink, read with the same bit order as ink_of.
        const ULONG g = (got[y * stride + x / 8] >> (7 - x % 8)) & 1;
        ink += g == 0;
        differ += g != ref.get(x, y);
      }
    // Requiring real ink keeps a blank canvas and a blank reference from passing as equal.
    EXPECT_GT(ink, 300);
    EXPECT_EQ(differ, 0);
    nx::gdi::delete_brush(black);
    nx::gdi::delete_string(str);
    nx::gdi::delete_font(fo);
  }
}

TEST(WinGdiText, TurnedTextTurnsAboutTheReferencePoint) {
  struct Case {
    LONG tenths;
    UINT align;
    // An illustrative entry uses the same layout; the existing note already covers the fields.
    bool right_of, below;  // the ink's side of the reference point (150, 150)
  };
  // TA_TOP: the cell hangs below the point and turns with it, so at 90 degrees it stands up and to
  // the right; with TA_BASELINE the glyphs stand on the point, so at 90 degrees they lie up-left.
  const Case cases[] = {{0, TA_TOP, true, true},
                        {900, TA_TOP, true, false},
                        {0, TA_BASELINE, true, false},
                        {900, TA_BASELINE, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.tenths << " align " << k.align);
    // Em height 30, so the 4-character string is much longer than it is tall.
    MonoCanvas c(30, k.tenths, k.align);
    // "H" has no descender, so all ink lies between the baseline and the cap height.
    ASSERT_TRUE(TextOutW(c.dc, 150, 150, u"HHHH", 4));
    const RECTL ink = ink_of(c.rows());
    // The string must have produced ink before its position is checked.
    ASSERT_GT(ink.right, ink.left);
    if (k.right_of) {
      // The 149 and 151 bounds allow one pixel of rounding at the reference point on each side.
      EXPECT_GE(ink.left, 149);
    } else {
      EXPECT_LE(ink.right, 151);
    }
    if (k.below) {
      EXPECT_GE(ink.top, 149);
    } else {
      EXPECT_LE(ink.bottom, 151);
    }
    // Turned by 90 degrees the string runs upwards, so its ink must be more than twice as tall as
    // it is wide.
    if (k.tenths == 900) {
      EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left));
    }
  }
}

TEST(WinGdiText, MetricsAndExtents) {
  HDC dc = CreateCompatibleDC(nullptr);
  LONG last_width = 0;
  // Negative heights ask for an em height and positive ones for a cell height; the two branches
  // below check each meaning.
  for (LONG height : {-12, -24, 20, 40}) {
    SCOPED_TRACE(height);
    HFONT f = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    // The cell is exactly ascent plus descent, with the internal leading counted inside the
    // ascent.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    if (height > 0) {
      EXPECT_NEAR(tm.tmHeight, height, 1);
    } else {
      // For a negative request the cell minus its internal leading is the asked em height, e.g.
      // -24 gives tmHeight - tmInternalLeading == 24.
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height);
    }
    EXPECT_GT(tm.tmAscent, 2 * tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, tm.tmHeight / 4);
    EXPECT_LT(tm.tmAveCharWidth, tm.tmHeight);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    SIZE two{}, three{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"ab", 2, &two));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"abc", 3, &three));
    EXPECT_GT(three.cx, two.cx);
    EXPECT_EQ(three.cy, tm.tmHeight);
    // Only the negative heights, -12 then -24, are compared, so the wider string must come with
    // the larger em.
    if (height < 0) {
      EXPECT_GT(three.cx, last_width);
      last_width = three.cx;
    }
    SelectObject(dc, old);
    DeleteObject(f);
  }
  // The 96-dpi screen the dialogs' font sizes are computed from.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES) * 254 / (GetDeviceCaps(dc, HORZSIZE) * 10), 96);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES) * 254 / (GetDeviceCaps(dc, VERTSIZE) * 10), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  DeleteDC(dc);
}

TEST(WinGdiText, DrawTextLayoutAndPrefix) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A bitmap compatible with the screen rather than the memory DC's default monochrome one, so
  // GetPixel below reads real colours.
  HBITMAP bm = CreateCompatibleBitmap(nullptr, 200, 60);
  HGDIOBJ old = SelectObject(dc, bm);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE file{}, amp{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"File", 4, &file));
  // The "&File" extent is the width expected whenever the ampersand itself is drawn.
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"&File", 5, &amp));
  struct Case {
    const char16_t* text;
    UINT format;
    LONG width;
  };
  // A single "&" is a prefix and is not drawn, so the width is that of "File"; DT_NOPREFIX draws
  // it as-is; "&&" draws one ampersand, giving the same width as "&File".
  const Case cases[] = {{u"&File", DT_SINGLELINE, file.cx},
                        {u"&File", DT_SINGLELINE | DT_NOPREFIX, amp.cx},
                        {u"&&File", DT_SINGLELINE, amp.cx}};
  for (const Case& k : cases) {
    RECT r{10, 10, 190, 50};
    // With DT_CALCRECT, DrawTextW only measures: it returns the text height and shrinks `r` to the
    // text's box without drawing.
    EXPECT_EQ(DrawTextW(dc, k.text, -1, &r, k.format | DT_CALCRECT), file.cy);
    // The text's length is streamed into the failure message to tell the cases apart.
    EXPECT_NEAR(r.right - r.left, k.width, 1) << std::u16string(k.text).size();
    EXPECT_EQ(r.bottom - r.top, file.cy);
  }
  // Word breaks stack lines.
  SIZE two_words{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"File File", 9, &two_words));
  // The box is exactly as wide as "File File", so three words break into "File File" and "File",
  // two lines.
  RECT narrow{0, 0, two_words.cx, 0};
  EXPECT_EQ(DrawTextW(dc, u"File File File", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 2 * file.cy);
  // The computed right edge is that of the widest line.
  EXPECT_NEAR(narrow.right, two_words.cx, 1);
  // Centred in both directions, with the prefix underline under the F.
  RECT box{0, 0, 200, 60};
  // The bitmap is white first so that the only black pixels afterwards are the drawn text and
  // underline.
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_GT(DrawTextW(dc, u"&File", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  RECTL ink{200, 60, -1, -1};
  for (LONG y = 0; y < 60; ++y)
    for (LONG x = 0; x < 200; ++x)
      if (GetPixel(dc, x, y) == RGB(0, 0, 0)) {
        ink.left = std::min(ink.left, x), ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1), ink.bottom = std::max(ink.bottom, y + 1);
      }
  EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
  // The vertical tolerance is a little looser than the horizontal one.
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 4);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // DT_VCENTER puts the cell top at (60 - tmHeight) / 2 and the baseline tmAscent lower; for a
  // 13-pixel cell with ascent 11 that is 23 + 11 + 1 = 35, so rows 35 to 37 are probed.
  const LONG below = (60 - tm.tmHeight) / 2 + tm.tmAscent + 1;  // under the baseline
  long underline = 0;
  for (LONG y = below; y < below + 3; ++y)
    for (LONG x = ink.left; x < ink.left + 4; ++x) underline += GetPixel(dc, x, y) == RGB(0, 0, 0);
  EXPECT_GT(underline, 0);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
}

TEST(WinGdiText, CatalogueFindsArialAsTrueType) {
  HDC dc = CreateCompatibleDC(nullptr);
  struct Found {
    int calls = 0;
    DWORD type = 0;
    // A start value that is not ANSI_CHARSET (0), so the check below proves an ANSI face was
    // reported.
    BYTE charset = 0xFF;
  } found;
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // Only the 5 characters are copied; `lf{}` zeroed the rest of lfFaceName, so the name stays
  // terminated. The lower-case spelling tests that the lookup ignores case.
  std::u16string(u"arial").copy(lf.lfFaceName, 5);
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW* f, const TEXTMETRICW*, DWORD type, LPARAM p) -> int {
        auto* out = reinterpret_cast<Found*>(p);
        // The catalogue reports the face in its own spelling, whatever case was asked for.
        EXPECT_EQ(std::u16string(f->lfFaceName), u"Arial");
        ++out->calls;
        // The font types of every call are ORed, so one TrueType answer is enough.
        out->type |= type;
        if (f->lfCharSet == ANSI_CHARSET) out->charset = ANSI_CHARSET;
        return 1;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  EXPECT_GE(found.calls, 1);
  EXPECT_TRUE(found.type & TRUETYPE_FONTTYPE);
  EXPECT_EQ(found.charset, ANSI_CHARSET);
  // A callback returning 0 stops the enumeration.
  lf.lfFaceName[0] = 0;
  int calls = 0;
  EXPECT_EQ(EnumFontFamiliesExW(
                dc, &lf,
                [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
                  // The callback counts itself and returns 0, and the enumerator passes that last
                  // return value back.
                  ++*reinterpret_cast<int*>(p);
                  return 0;
                },
                reinterpret_cast<LPARAM>(&calls), 0),
            0);
  // Exactly one call proves that the 0 return stopped the enumeration.
  EXPECT_EQ(calls, 1);
  DeleteDC(dc);
}

}  // namespace
