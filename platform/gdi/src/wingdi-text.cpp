// Text: strings placed by the DC's alignment and drawn by the engine's text path (create_string +
// EngTextOut with the realised font), so a window shows exactly the glyphs a page would get.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "nx/strings.h"
#include "wingdi-private.h"

namespace nx::wingdi {

namespace {

// A string's frame on the device: its baseline origin, the direction along the baseline and the
// direction down the glyphs (both unit vectors, y down).
struct Frame {
  double ox = 0, oy = 0;
  double ux = 1, uy = 0;  // along the baseline
  double dx = 0, dy = 1;  // towards the descent
};

// Fills the quadrilateral `along` in [a0, a1], `down` in [d0, d1] of the frame through the engine's
// path filling (pixel centres inside), which for an unturned frame is exactly the rectangle.
BOOL fill_band(const Dc& dc, const DrawClip& clip, const Frame& fr, double a0, double a1, double d0,
               double d1, BRUSHOBJ* bo) {
  // An empty clip or a band with no extent (a zero-width run gives a1 == a0) draws nothing and
  // still counts as success, so callers need no checks of their own.
  if (clip.empty || a1 <= a0 || d1 <= d0) return TRUE;
  PATHOBJ* path = nx::gdi::create_path();
  if (path == nullptr) throw std::bad_alloc();
  auto pt = [&](double a, double d) {
    // Each frame point is mapped to device space and turned into the engine's 28.4 fixed point by
    // scaling by 16 and rounding: (10.5, 3) becomes (168, 48).
    return POINTFIX{static_cast<FIX>(std::lround((fr.ox + a * fr.ux + d * fr.dx) * 16)),
                    static_cast<FIX>(std::lround((fr.oy + a * fr.uy + d * fr.dy) * 16))};
  };
  // The corners are traced in the order (a0,d0), (a1,d0), (a1,d1), (a0,d1). The && chain stops at
  // the first path call that fails, and the path is still deleted below.
  bool ok = nx::gdi::path_move_to(path, pt(a0, d0)) && nx::gdi::path_line_to(path, pt(a1, d0)) &&
            nx::gdi::path_line_to(path, pt(a1, d1)) && nx::gdi::path_line_to(path, pt(a0, d1)) &&
            nx::gdi::path_close(path);
  POINTL org{0, 0};
  ok = ok && EngFillPath(dc.s.bitmap->so, path, clip.co, bo, &org, copy_pen_mix, FP_ALTERNATEMODE);
  // The path is deleted on every outcome once it exists; the throw above happens before anything
  // is created.
  EngDeletePath(path);
  return ok ? TRUE : FALSE;
}

struct TextRun {
  std::u16string_view text;
  // When set, it must give one advance per UTF-16 unit of text; it replaces the font's measured
  // advances for width, placement and prefix underlines.
  const INT* dx = nullptr;                       // advances in logical units (= pixels), or nullptr
  // One flag per unit; each set flag draws an underline bar across exactly that unit's advance.
  const std::vector<bool>* underline = nullptr;  // per unit: prefix underline
};

// Draws one run at logical (x, y) with `align`; `upright` ignores the font's escapement (DrawText).
// Returns the advance in pixels through `width`.
BOOL draw_run(Dc& dc, LONG x, LONG y, const TextRun& run, UINT options, const RECT* rc, UINT align,
              bool upright, double& width) {
  Font* f = current_font(dc);
  if (f == nullptr) return FALSE;
  FONTOBJ* fo = upright ? f->upright : f->turned;
  // Escapement is in tenths of a degree and is folded into [0, 3600) before conversion: -900 gives
  // ((-900 % 3600) + 3600) % 3600 = 2700, that is 270 degrees.
  const double angle = upright ? 0.0
                               : static_cast<double>(((f->lf.lfEscapement % 3600) + 3600) % 3600) / 10.0 *
                                     std::numbers::pi / 180;
  LONG ascent = 0, descent = 0;
  cell_metrics(*f, ascent, descent);

  std::vector<double> adv;
  if (!nx::gdi::font_advances(fo, run.text, adv)) return FALSE;
  std::vector<LONG> dx;
  if (run.dx != nullptr) {
    dx.assign(run.dx, run.dx + run.text.size());
    // The caller's advances overwrite the measured ones, so width and underline spans follow dx
    // rather than the font.
    for (std::size_t i = 0; i < adv.size(); ++i) adv[i] = dx[i];
  }
  width = 0;
  // width is set before any early return below, so a caller such as ext_text_out still gets the
  // advance when the text is clipped away.
  for (double a : adv) width += a;

  Frame fr;
  // With y pointing down, a positive angle turns the baseline counter-clockwise on screen. At 90
  // degrees the baseline points up (0, -1) and the descent direction points right (1, 0).
  fr.ux = std::cos(angle);
  fr.uy = -std::sin(angle);
  fr.dx = std::sin(angle);
  fr.dy = std::cos(angle);
  const POINTL ref = to_device(dc, x, y);
  // TA_CENTER includes the TA_RIGHT bit, so the centre case is tested first. A 40-pixel run
  // centred starts 20 pixels before the reference point.
  const double along = (align & TA_CENTER) == TA_CENTER  ? -width / 2
                       : (align & TA_CENTER) == TA_RIGHT ? -width
                                                         : 0;
  // TA_BASELINE includes TA_BOTTOM's bit, so it is tested first. TA_TOP moves the baseline down by
  // the ascent, and TA_BOTTOM moves it up by the descent.
  const double down = (align & TA_BASELINE) == TA_BASELINE ? 0
                      : (align & TA_BASELINE) == TA_BOTTOM ? -static_cast<double>(descent)
                                                           : static_cast<double>(ascent);
  // The engine takes a whole-pixel baseline origin; rounding the offset once keeps an unturned
  // string on exactly the pixels it would get from the same origin handed to the engine.
  const POINTL origin{ref.x + static_cast<LONG>(std::lround(along * fr.ux + down * fr.dx)),
                      ref.y + static_cast<LONG>(std::lround(along * fr.uy + down * fr.dy))};
  // The bands use the same rounded origin as the glyphs, so backgrounds and lines sit on the
  // glyphs' pixels.
  fr.ox = origin.x;
  fr.oy = origin.y;

  const BitmapInfo& bm = *dc.s.bitmap;
  // The ETO_OPAQUE rectangle is painted with the background brush (rop 0xF0 copies the pattern)
  // before the text clip is built.
  if ((options & ETO_OPAQUE) && rc != nullptr) {
    EngineBrush back(dc.s.bk, bm, true);
    if (!paint_rect(dc, to_device(dc, *rc), back.bo, 0xF0)) return FALSE;
  }
  RECTL cliprect{};
  if ((options & ETO_CLIPPED) && rc != nullptr) cliprect = to_device(dc, *rc);
  DrawClip clip(dc, (options & ETO_CLIPPED) && rc != nullptr ? &cliprect : nullptr);
  // Empty text returns only after the opaque rectangle was painted, so ETO_OPAQUE with no text
  // just fills rc.
  if (clip.empty || run.text.empty()) return TRUE;
  // In OPAQUE background mode without ETO_OPAQUE, only the run's cell is filled, from -ascent to
  // descent across the whole width.
  if (dc.s.bk_mode == OPAQUE && !(options & ETO_OPAQUE)) {
    EngineBrush back(dc.s.bk, bm, true);
    if (!fill_band(dc, clip, fr, 0, width, -ascent, descent, back.bo)) return FALSE;
  }
  EngineBrush fore(dc.s.text, bm, true);
  // Advances go to the engine only when the caller supplied them; otherwise the engine spaces
  // glyphs by the font.
  STROBJ* str = nx::gdi::create_string(fo, run.text, origin, dx.empty() ? nullptr : dx.data());
  if (str == nullptr) return FALSE;
  POINTL org{0, 0};
  const BOOL ok = EngTextOut(bm.so, str, fo, clip.co, nullptr, nullptr, fore.bo, nullptr, &org, copy_pen_mix);
  // The string is freed before the result is checked, so a failed EngTextOut does not leak it.
  nx::gdi::delete_string(str);
  if (!ok) return FALSE;

  const nx::gdi::FontMetrics& m = f->metrics;
  const double t = m.underline_thickness;
  // Along the frame's down axis, underline_position is used as a distance below the baseline.
  // strikeout_position is negated below, so it is used as a distance above the baseline.
  if (f->lf.lfUnderline &&
      !fill_band(dc, clip, fr, 0, width, m.underline_position, m.underline_position + t, fore.bo))
    return FALSE;
  if (f->lf.lfStrikeOut &&
      !fill_band(dc, clip, fr, 0, width, -m.strikeout_position, -m.strikeout_position + t, fore.bo))
    return FALSE;
  // pos walks the same advances as width, so prefix underlines line up with the drawn glyphs.
  if (run.underline != nullptr) {
    double pos = 0;
    for (std::size_t i = 0; i < adv.size(); ++i) {
      if ((*run.underline)[i] && !fill_band(dc, clip, fr, pos, pos + adv[i], m.underline_position,
                                            m.underline_position + t, fore.bo))
        return FALSE;
      pos += adv[i];
    }
  }
  return TRUE;
}

BOOL ext_text_out(Dc& dc, int x, int y, UINT options, const RECT* rc, std::u16string_view text,
                  const INT* dx) {
  const bool update_cp = (dc.s.align & TA_UPDATECP) != 0;
  // With TA_UPDATECP the x and y arguments are ignored in favour of the current position. After
  // drawing, that position moves by the run width along the escapement: width 50 at 900 gives x +=
  // 0 and y -= 50.
  if (update_cp) {
    x = dc.s.current.x;
    y = dc.s.current.y;
  }
  double width = 0;
  // upright is false here, so the font's escapement turns the run.
  if (!draw_run(dc, x, y, TextRun{text, dx, nullptr}, options, rc, dc.s.align, false, width)) return FALSE;
  if (update_cp) {
    const Font* f = dc.s.font;
    const double a = static_cast<double>(f->lf.lfEscapement) / 10.0 * std::numbers::pi / 180;
    dc.s.current.x += static_cast<LONG>(std::lround(width * std::cos(a)));
    dc.s.current.y -= static_cast<LONG>(std::lround(width * std::sin(a)));
  }
  return TRUE;
}

// A DrawText line: units [begin, end) of the visible text.
struct Line {
  std::size_t begin = 0, end = 0;
  double width = 0;
};

}  // namespace

}  // namespace nx::wingdi

using namespace nx::wingdi;

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  Dc* dc = dc_from(hdc);
  // Null text is accepted only with count 0.
  if (dc == nullptr || count < 0 || (text == nullptr && count > 0)) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] {
    return ext_text_out(*dc, x, y, 0, nullptr, std::u16string_view(text, static_cast<std::size_t>(count)),
                        nullptr);
  });
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count,
                 const INT* dx) {
  Dc* dc = dc_from(hdc);
  // Counts above 0x7FFFFFFF are rejected; null text with count 0 becomes an empty view below.
  if (dc == nullptr || count > 0x7FFFFFFF || (text == nullptr && count > 0)) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] {
    const std::u16string_view s = text ? std::u16string_view(text, count) : std::u16string_view();
    return ext_text_out(*dc, x, y, options, rc, s, dx);
  });
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    Font* f = current_font(*dc);
    if (f == nullptr) return FALSE;
    std::vector<double> adv;
    // Extents use the upright font, so escapement never changes the measurement.
    if (!nx::gdi::font_advances(f->upright, std::u16string_view(text, static_cast<std::size_t>(count)), adv))
      return FALSE;
    double w = 0;
    for (double a : adv) w += a;
    LONG ascent = 0, descent = 0;
    cell_metrics(*f, ascent, descent);
    *size = SIZE{static_cast<LONG>(std::lround(w)), ascent + descent};
    return TRUE;
  });
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || rc == nullptr || count < -1 || (text == nullptr && count != 0)) return invalid(0);
  return guarded<int>(0, [&]() -> int {
    // A count of -1 reads up to the terminator.
    const std::u16string_view in =
        count == -1 ? nx::u16view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
    Font* f = current_font(*dc);
    if (f == nullptr) return 0;
    // Prefix characters: '&' underlines the next character and disappears, "&&" is one '&'.
    std::u16string vis;
    std::vector<bool> ul;
    for (std::size_t i = 0; i < in.size(); ++i) {
      char16_t c = in[i];
      bool mark = false;
      // A lone '&' as the last unit stays visible, and "&&" yields one unmarked '&'. DT_HIDEPREFIX
      // still removes the '&' but draws no underline.
      if (c == u'&' && !(format & DT_NOPREFIX) && i + 1 < in.size()) {
        c = in[++i];
        mark = c != u'&' && !(format & DT_HIDEPREFIX);
      }
      // DT_SINGLELINE drops CR and LF, including a character that follows '&'. Otherwise only CR
      // is dropped and LF stays as the line break.
      if ((format & DT_SINGLELINE) && (c == u'\r' || c == u'\n')) continue;
      if (c == u'\r') continue;
      vis.push_back(c);
      ul.push_back(mark);
    }
    std::vector<double> adv;
    if (!nx::gdi::font_advances(f->upright, vis, adv)) return 0;
    auto width_of = [&](std::size_t b, std::size_t e) {
      double w = 0;
      for (std::size_t k = b; k < e; ++k) w += adv[k];
      return w;
    };
    // Lines: at line feeds, then (DT_WORDBREAK) at the last space that keeps the line inside rc.
    const double box = static_cast<double>(rc->right - rc->left);
    std::vector<Line> lines;
    std::size_t start = 0;
    // The <= keeps at least one line: empty text gives one empty line, and text ending in LF gives
    // a trailing empty line.
    while (start <= vis.size()) {
      std::size_t end = vis.find(u'\n', start);
      if (end == std::u16string::npos) end = vis.size();
      std::size_t b = start;
      if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        while (width_of(b, end) > box) {
          std::size_t brk = std::u16string::npos;
          // The scan keeps the last space whose prefix fits and stops at the first overflowing
          // space once one has been kept. With 10-pixel units and box 100, "aaa bbb ccc" breaks at
          // index 7 into a 70-pixel line, then "ccc".
          for (std::size_t k = b + 1; k < end; ++k) {
            if (vis[k] != u' ') continue;
            if (width_of(b, k) > box && brk != std::u16string::npos) break;
            brk = k;
          }
          if (brk == std::u16string::npos) break;  // one word wider than the box stays whole
          lines.push_back(Line{b, brk, width_of(b, brk)});
          b = brk;
          while (b < end && vis[b] == u' ') ++b;
        }
      }
      lines.push_back(Line{b, end, width_of(b, end)});
      if (end == vis.size()) break;
      start = end + 1;
    }
    LONG ascent = 0, descent = 0;
    cell_metrics(*f, ascent, descent);
    const LONG lh = ascent + descent;
    const LONG total = lh * static_cast<LONG>(lines.size());
    double widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    // DT_CALCRECT changes only right and bottom, draws nothing and returns the total height.
    if (format & DT_CALCRECT) {
      rc->right = rc->left + static_cast<LONG>(std::lround(widest));
      rc->bottom = rc->top + total;
      return total;
    }
    LONG top = rc->top;
    // Vertical placement applies only to single lines. A 40-pixel box with lh 16 gives top =
    // rc->top + 12.
    if (format & DT_SINGLELINE) {
      if (format & DT_VCENTER)
        top = rc->top + (rc->bottom - rc->top - lh) / 2;
      else if (format & DT_BOTTOM)
        top = rc->bottom - lh;
    }
    const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const Line& l = lines[n];
      const LONG w = static_cast<LONG>(std::lround(l.width));
      LONG x = rc->left;
      // The centre offset uses integer division: a 101-pixel box and a 40-pixel line give an
      // offset of 30.
      if (format & DT_CENTER)
        x = rc->left + (rc->right - rc->left - w) / 2;
      else if (format & DT_RIGHT)
        x = rc->right - w;
      const std::u16string_view s(vis.data() + l.begin, l.end - l.begin);
      const std::vector<bool> marks(ul.begin() + static_cast<std::ptrdiff_t>(l.begin),
                                    ul.begin() + static_cast<std::ptrdiff_t>(l.end));
      double drawn = 0;
      // Each line is drawn top-left aligned at top + n*lh with the upright font, ignoring the DC's
      // alignment and escapement. rc is passed along, so ETO_CLIPPED clips to it.
      if (!draw_run(*dc, x, top + lh * static_cast<LONG>(n), TextRun{s, nullptr, &marks}, options, rc,
                    TA_LEFT | TA_TOP, true, drawn))
        return 0;
    }
    // A vertically placed single line reports its offset from rc->top plus the total height, for
    // example 12 + 16 = 28; otherwise the function returns total.
    return (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? top - rc->top + total : total;
  });
}
