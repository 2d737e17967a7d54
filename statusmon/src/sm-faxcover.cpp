// The fax cover page: the three fixed layouts, the fax raster's coordinate rules and the "From:"
// line, drawn through the window-drawing layer.
#include "nx/sm-faxcover.h"

#include <array>
#include <cstdlib>

#include "nx/dbglog.h"
#include "nx/fax-files.h"
#include "nx/profile.h"
#include "nx/strings.h"

namespace {

// The "PaperSize" values of "str.ini" that have a cover layout; any other value draws no cover
// page.
constexpr int kPaperA3 = 8, kPaperA4 = 9, kPaperB4 = 12;

// One text row of a layout, as font size, x and y in 600-dpi units.
struct Row {
  int size, x, y;
};
// One line of a layout, as pen width in pixels, followed by the start and end points.
struct LineRow {
  int width, x, y, x2, y2;
};

// Entries 0-11 (texts) and 12-18 (lines) of one layout.
void fill(FaxLayout& layout, const std::array<Row, 12>& texts, const std::array<LineRow, 7>& lines) {
  // Every text entry gets kind 1, style 1 and an empty text; WmForFax fills in the texts
  // afterwards.
  for (std::size_t i = 0; i < texts.size(); ++i)
    layout[i] = FaxLayoutEntry{1, texts[i].size, texts[i].x, texts[i].y, 0, 0, 1, {}};
  // The lines take entries 12 to 18, after the 12 texts.
  for (std::size_t i = 0; i < lines.size(); ++i)
    layout[12 + i] =
        FaxLayoutEntry{2, lines[i].width, lines[i].x, lines[i].y, lines[i].x2, lines[i].y2, 1, {}};
}

// EnumFontFamiliesExW callback. It stores the character set of the first face it is given and
// returns 0, which stops the enumeration. If no face is found, the caller's DEFAULT_CHARSET stays
// in place.
int enum_first_charset(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  *reinterpret_cast<BYTE*>(param) = lf->lfCharSet;
  return 0;
}

std::u16string read(const std::u16string& ini, const char16_t* section, const char16_t* key,
                    const char16_t* fallback) {
  // A buffer of 261 characters holds at most 260 characters plus the terminator. A missing key
  // gives the fallback.
  std::array<WCHAR, 261> buf{};
  GetPrivateProfileString(section, key, fallback, buf.data(), static_cast<DWORD>(buf.size()), ini.c_str());
  return std::u16string(nx::u16view(buf.data()));
}

// The message, one line per CR LF, drawn at the layout's message places. The CR LF that ends a
// line is not drawn: it is a line break, and the font would show it as two boxes.
void draw_message(HDC hdc, const RECT& clip, const FaxMessagePlacement& at, bool short_log) {
  const std::u16string text = nx::fax::read_cover_message(nx::fax::file_path(2));
  std::u16string line;
  int k = 0;
  // Each line is drawn one step lower than the one before, and an empty line still uses a step. On
  // A4 the third line (k = 2) lands at 2560 + 2 * 200 = 2960, which is device row 2960 * 196 / 600
  // = 966.
  const auto flush = [&] {
    TextOutForCoverPage(hdc, clip, line, at.size, at.x, at.y0 + at.step * k, 0);
    ++k;
    line.clear();
  };
  for (const char16_t c : text) {
    line.push_back(c);
    // Only the CR LF pair ends a line; a lone CR or LF stays in the text.
    if (line.size() >= 2 && line[line.size() - 2] == u'\r' && line.back() == u'\n') {
      line.pop_back();
      line.pop_back();
      flush();
    }
  }
  // A last line without a CR LF is still drawn. A message that ends in CR LF adds no empty line.
  if (!line.empty()) {
    Dbg_Log("WmForFax", short_log ? "length!=0, Msg = %s, length = %d" : "length!=0:: Msg = %s , length =%d",
            nx::to_utf8(line).c_str(), static_cast<int>(line.size()));
    flush();
  }
}

}  // namespace

// A4 layout. The title is followed by five label/value pairs: labels at x 230, and values at x
// 1000, 20 units lower in a smaller font. The lines' y values are doubled when drawn, so y 120 to
// 405 become rows 240 to 810.
void MakeCoverPageTemp(FaxLayout& layout) {
  fill(layout,
       {{{120, 200, 200},
         {55, 230, 785},
         {50, 1000, 805},
         {55, 230, 1040},
         {50, 1000, 1060},
         {55, 230, 1290},
         {50, 1000, 1310},
         {55, 230, 1540},
         {50, 1000, 1560},
         {55, 230, 1790},
         {50, 1000, 1810},
         {60, 300, 2160}}},
       {{{5, 50, 120, 1650, 120},
         {3, 310, 163, 1600, 163},
         {3, 310, 204, 1600, 204},
         {3, 310, 245, 1600, 245},
         {3, 310, 286, 1600, 286},
         {3, 310, 327, 1600, 327},
         {5, 50, 405, 1650, 405}}});
}

// B4 layout: each label and its value share a y and a font size, with values at x 1100.
void MakeCoverPageTempB4(FaxLayout& layout) {
  fill(layout,
       {{{113, 200, 190},
         {55, 230, 800},
         {55, 1100, 800},
         {55, 230, 1050},
         {55, 1100, 1050},
         {55, 230, 1300},
         {55, 1100, 1300},
         {55, 230, 1550},
         {55, 1100, 1550},
         {55, 230, 1800},
         {55, 1100, 1800},
         {60, 400, 2200}}},
       {{{5, 50, 110, 1950, 110},
         {3, 340, 163, 1900, 163},
         {3, 340, 204, 1900, 204},
         {3, 340, 245, 1900, 245},
         {3, 340, 286, 1900, 286},
         {3, 340, 327, 1900, 327},
         {5, 50, 403, 1950, 403}}});
}

// A3 layout: like B4, but with values at x 1200 and lines reaching x 2370.
void MakeCoverPageTempA3(FaxLayout& layout) {
  fill(layout,
       {{{120, 200, 205},
         {55, 230, 800},
         {55, 1200, 800},
         {55, 230, 1055},
         {55, 1200, 1055},
         {55, 230, 1305},
         {55, 1200, 1305},
         {55, 230, 1555},
         {55, 1200, 1555},
         {55, 230, 1805},
         {55, 1200, 1805},
         {60, 400, 2200}}},
       {{{5, 60, 115, 2370, 115},
         {3, 400, 164, 2340, 164},
         {3, 400, 205, 2340, 205},
         {3, 400, 246, 2340, 246},
         {3, 400, 287, 2340, 287},
         {3, 400, 328, 2340, 328},
         {5, 60, 403, 2370, 403}}});
}

// The size argument is in tenths of a point. It is turned into device pixels through the device's
// vertical dots per inch, converted to logical units, divided by 10 and rounded. With a one-to-one
// mapping at 196 dpi, layout size 55 gives 550 * 196 / 72 = 1497, then a height of 150, and a
// final height of 150 * 196 / 204 = 144.
HFONT FaxCreateFont(HDC hdc, int size, int style) {
  constexpr const char* kFn = "FaxCreateFont";
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  (void)nx::copy_to_field(query.lfFaceName, std::u16string_view(u"Arial"));
  BYTE charset = DEFAULT_CHARSET;
  (void)EnumFontFamiliesExW(hdc, &query, enum_first_charset, reinterpret_cast<LPARAM>(&charset), 0);

  // Both origins are zeroed inside SaveDC/RestoreDC, so DPtoLP converts a distance rather than a
  // position. The caller's origins come back unchanged.
  const int saved = SaveDC(hdc);
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  SetWindowOrgEx(hdc, 0, 0, nullptr);
  const int vertsize = GetDeviceCaps(hdc, VERTSIZE);
  // VERTSIZE is the height in millimetres. A device that reports 0 gives 0 dpi, and so a height of
  // 0 and no font.
  const int dpi = vertsize > 0 ? static_cast<int>(GetDeviceCaps(hdc, VERTRES) * 25.4 / vertsize) : 0;
  POINT pt{0, static_cast<LONG>(static_cast<long long>(size) * dpi / 72)};
  DPtoLP(hdc, &pt, 1);
  RestoreDC(hdc, saved);
  const LONG height = static_cast<LONG>(std::abs(static_cast<double>(pt.y)) / 10 + 0.5);
  if (height == 0) {
    Dbg_Log(kFn, "size %d gives no font", size);
    return nullptr;
  }
  // Style bits as the owner-drawn texts use them: 0x2 italic, 0x4 underline, 0x8 strike-out. The
  // layouts give every entry style 1, which therefore draws upright, plain text.
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_THIN;
  lf.lfItalic = (style & 0x2) ? 1 : 0;
  lf.lfUnderline = (style & 0x4) ? 1 : 0;
  lf.lfStrikeOut = (style & 0x8) ? 1 : 0;
  lf.lfCharSet = charset;
  (void)nx::copy_to_field(lf.lfFaceName, std::u16string_view(u"Arial"));
  HFONT probe = CreateFontIndirectW(&lf);
  if (probe == nullptr) return nullptr;
  // The fax raster's pixels are taller than wide (204 x 196 dpi): the text keeps its width and is
  // made lower by 196 / 204.
  HGDIOBJ old = SelectObject(hdc, probe);
  TEXTMETRICW tm{};
  const BOOL measured = GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  DeleteObject(probe);
  if (!measured) return nullptr;
  // The probe's average width is fixed before the height is lowered. Without lfWidth, the narrower
  // glyphs would not follow, because the width would scale down together with the height.
  lf.lfWidth = tm.tmAveCharWidth;
  lf.lfHeight = height * 196 / 204;
  return CreateFontIndirectW(&lf);
}

BOOL TextOutForCoverPage(HDC hdc, const RECT& clip, std::u16string_view text, int fontSize, int x, int y,
                         int style) {
  constexpr const char* kFn = "TextOutForCoverPage";
  // The layout gives whole points, and FaxCreateFont expects tenths.
  HFONT font = FaxCreateFont(hdc, fontSize * 10, style);
  if (font == nullptr) {
    Dbg_Log(kFn, "return 0");
    return FALSE;
  }
  HGDIOBJ old = SelectObject(hdc, font);
  const COLORREF old_colour = SetTextColor(hdc, RGB(0, 0, 0));
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  // At most 260 characters are drawn. An empty text draws nothing and counts as success.
  const std::u16string s(text.substr(0, 260));
  // The layout units are scaled to the fax raster, for example x 230 to 230 * 204 / 600 = 78 and y
  // 785 to 256.
  const BOOL ok = s.empty() ? TRUE
                            : ExtTextOutW(hdc, x * 204 / 600, y * 196 / 600, ETO_CLIPPED, &clip, s.c_str(),
                                          static_cast<UINT>(s.size()), nullptr);
  if (!ok) Dbg_LogError(kFn, "ExtTextOut fail!!");
  // The colour, mode and font are put back and the font deleted, so the DC is left as it was
  // found.
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old_colour);
  SelectObject(hdc, old);
  DeleteObject(font);
  return ok;
}

// Unlike the texts, only y is scaled here (doubled), and x is used as given.
BOOL FaxLineTo(HDC hdc, int width, int x, int y, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
  if (pen == nullptr) {
    Dbg_LogError("FaxLineTo", "createpen fail!");
    return FALSE;
  }
  HGDIOBJ old = SelectObject(hdc, pen);
  // LineTo is skipped when MoveToEx fails.
  const BOOL ok = MoveToEx(hdc, x, 2 * y, nullptr) && LineTo(hdc, x2, 2 * y2);
  SelectObject(hdc, old);
  DeleteObject(pen);
  return ok;
}

void WmForFax(HINSTANCE, HDC hdc, const RECT& clip) {
  constexpr const char* kFn = "WmForFax";
  DbgScope scope(kFn);
  const std::u16string ini = nx::fax::file_path(0);
  const auto number = [&](const char16_t* key) {
    return static_cast<int>(GetPrivateProfileInt(u"DataForSM", key, 0, ini.c_str()));
  };
  const int paper = number(u"PaperSize");
  const int orientation = number(u"Orientation");
  // The resolution is read by orientation but only logged.
  const int resolution = orientation == 1 ? number(u"Xres") : number(u"Yres");
  const int cover = number(u"enableCoverPage");
  Dbg_Log(kFn, "PaperSize = %d, Orientation = %d, resolution = %d", paper, orientation, resolution);
  const auto sender = [&](const char16_t* key) { return read(ini, u"SenderInformation", key, u""); };
  // Mode 2 draws only the "From:" line with the sender's name near the top left, with no layout
  // and no message.
  if (cover == 2) {
    Dbg_Log(kFn, "enableCoverPage = 2");
    TextOutForCoverPage(hdc, clip, u"From: " + sender(u"Name"), 25, 20, 20, 1);
    return;
  }
  // Any value other than 1 or 2, including a missing key (0), draws nothing.
  if (cover != 1) {
    Dbg_Log(kFn, "enableCoverPage fail");
    return;
  }
  FaxLayout layout{};
  FaxMessagePlacement message;
  switch (paper) {
    case kPaperA4:
      MakeCoverPageTemp(layout);
      // Each paper has its own message place. B4 and A3 use a larger font and step, and B4 starts
      // 70 units lower.
      message = {350, 40, 2560, 200};
      break;
    case kPaperB4:
      MakeCoverPageTempB4(layout);
      message = {350, 55, 2630, 275};
      break;
    case kPaperA3:
      MakeCoverPageTempA3(layout);
      message = {350, 55, 2560, 275};
      break;
    default:
      Dbg_Log(kFn, "paper %d has no cover page", paper);
      return;
  }
  // A missing label falls back to its own key, so an empty section draws "FROM", "COM" and the
  // other key names.
  const auto label = [&](const char16_t* key) { return read(ini, u"SMTextOut", key, key); };
  // "FAX" is read twice: once for the title and once for the fax-number label.
  layout[0].text = label(u"FAX");
  layout[1].text = label(u"FROM");
  layout[3].text = label(u"COM");
  layout[5].text = label(u"DEP");
  layout[7].text = label(u"TEL");
  layout[9].text = label(u"FAX");
  layout[11].text = label(u"MESG");
  layout[2].text = sender(u"Name");
  layout[4].text = sender(u"Com");
  layout[6].text = sender(u"Dep");
  layout[8].text = sender(u"Tel");
  layout[10].text = sender(u"FaxNum");
  // The layout's texts and lines are drawn in entry order, and the message comes last. Entries of
  // any other kind are skipped.
  for (const FaxLayoutEntry& e : layout) {
    if (e.kind == 1)
      TextOutForCoverPage(hdc, clip, e.text, e.size, e.x, e.y, e.style);
    else if (e.kind == 2)
      FaxLineTo(hdc, e.size, e.x, e.y, e.x2, e.y2);
  }
  // The paper only chooses the wording of the debug log line.
  draw_message(hdc, clip, message, paper == kPaperA4);
}
