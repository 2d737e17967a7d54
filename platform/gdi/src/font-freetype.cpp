// Fonts found through fontconfig and rasterised by FreeType into 1-bpp glyph bitmaps, and the
// string objects that place those glyphs.
//
// Every font has its own FreeType library object, so fonts used by different threads never
// share FreeType state. Glyphs are rendered without anti-aliasing (the engine hands 1-bpp glyph
// bits to a 1-bpp printer); rotated fonts are rendered unhinted, since hinting a rotated outline
// distorts it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <string>

#include "gdi-private.h"

namespace nx::gdi::detail {

// Owns one FreeType library and the one face opened from it. The face is released before its
// library because the face belongs to that library. A Font holds it through a shared pointer.
struct FontFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~FontFace() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

namespace {

std::mutex fontconfig_mutex;  // guards fontconfig's default configuration

// The file and face index fontconfig picks for a family (with its usual substitutions, e.g.
// a metric-compatible free font for a Windows family name).
// Called with fontconfig_mutex held.
bool fontconfig_ready_locked() {
  // The static initialiser runs once, so the FcInit result is cached and a failure is never
  // retried.
  static const bool initialised = [] {
    if (!FcInit()) return false;
    // fontconfig keeps its configuration until FcFini; release it at exit so leak checkers
    // see a clean process.
    std::atexit([] { FcFini(); });
    return true;
  }();
  return initialised;
}

// Builds a pattern with the family, weight, slant and a demand for a scalable font, then applies
// the configuration and default substitutions, which fontconfig needs before matching. On success
// it returns the matched file path and face index, using index 0 when the match names no index.
// The outputs are left untouched on failure.
bool find_font(std::string_view family, bool bold, bool italic, std::string& file, int& index) {
  std::lock_guard lock(fontconfig_mutex);
  if (!fontconfig_ready_locked()) return false;
  FcPattern* pat = FcPatternCreate();
  if (pat == nullptr) return false;
  const std::string fam(family);
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (match == nullptr) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr;
  if (ok) {
    // The path points into the match pattern, so it is copied before that pattern is destroyed
    // below.
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  }
  FcPatternDestroy(match);
  return ok;
}

// Reads one code point and moves i past it, joining a high and a low surrogate into a single
// value. For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and
// advances i by 2. A surrogate without a partner comes back unchanged and advances i by 1.
char32_t next_code_point(std::u16string_view text, std::size_t& i) {
  char32_t c = text[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  return c;
}

}  // namespace

Font* font_from(FONTOBJ* pfo) {
  return is_object(pfo, Kind::font) ? reinterpret_cast<Font*>(pfo) : nullptr;
}
Str* string_from(STROBJ* pstro) {
  return is_object(pstro, Kind::string) ? reinterpret_cast<Str*>(pstro) : nullptr;
}

}  // namespace nx::gdi::detail

using namespace nx::gdi::detail;

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (Str* s = string_from(pstro)) s->enum_done = 0;
}

// All glyphs come in one batch.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  Str* s = string_from(pstro);
  if (s == nullptr || pc == nullptr || ppgpos == nullptr) return FALSE;
  // After the single batch has been handed out, later calls report no glyphs until
  // STROBJ_vEnumStart resets the flag.
  if (s->enum_done) {
    *pc = 0;
    *ppgpos = nullptr;
    return FALSE;
  }
  s->enum_done = 1;
  *pc = pstro->cGlyphs;
  *ppgpos = pstro->pgp;
  // FALSE tells the caller that no further batch follows this one.
  return FALSE;
}

namespace nx::gdi {

FONTOBJ* create_font(std::string_view family, double em_pixels, double angle_degrees, bool bold,
                     bool italic) {
  // A NaN size fails this test as well, because every comparison with NaN is false.
  if (!(em_pixels > 0 && em_pixels < 20000) || !std::isfinite(angle_degrees)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::string file;
    int index = 0;
    if (!find_font(family, bold, italic, file, index)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    auto face = std::make_shared<FontFace>();
    if (FT_Init_FreeType(&face->lib) != 0 || FT_New_Face(face->lib, file.c_str(), index, &face->face) != 0 ||
        FT_Set_Char_Size(face->face, 0, static_cast<FT_F26Dot6>(std::lround(em_pixels * 64)), 72, 72) != 0) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    const double a = angle_degrees * std::numbers::pi / 180.0;
    // FreeType's y axis points up, so a counter-clockwise turn on the page is the usual rotation.
    FT_Matrix m;
    // Builds the matrix in 16.16 fixed point. At 90 degrees, xx and yy are 0, xy is -65536 and yx
    // is 65536.
    m.xx = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    FT_Set_Transform(face->face, &m, nullptr);
    auto f = std::make_unique<Font>();
    f->face = std::move(face);
    f->em = em_pixels;
    f->angle = angle_degrees;
    f->fo.iUniq = next_uniq();
    f->fo.iFace = 1;
    // The maximum advance is in 26.6 units, so dividing by 64 gives whole pixels; negative values
    // are clamped to 0.
    f->fo.cxMax = static_cast<ULONG>(std::max<long>(0, f->face->face->size->metrics.max_advance / 64));
    f->fo.flFontType = FO_TYPE_TRUETYPE | FO_NOGRAY16;
    f->fo.sizLogResPpi = SIZEL{72, 72};
    f->fo.ulStyleSize = static_cast<ULONG>(std::lround(em_pixels));
    register_object(f.get(), Kind::font);
    return &f.release()->fo;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void delete_font(FONTOBJ* pfo) {
  Font* f = font_from(pfo);
  if (f == nullptr) return;
  unregister_object(f);
  delete f;
}

STROBJ* create_string(FONTOBJ* pfo, std::u16string_view text, POINTL origin, const LONG* dx) {
  Font* f = font_from(pfo);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto s = std::make_unique<Str>();
    s->text.assign(text);
    FT_Face face = f->face->face;
    const double a = f->angle * std::numbers::pi / 180.0;
    const double ux = std::cos(a), uy = -std::sin(a);  // baseline direction on the page (y down)
    const FT_Int32 load = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO | (f->angle != 0 ? FT_LOAD_NO_HINTING : 0);
    double penx = origin.x, peny = origin.y, advance_total = 0;
    std::size_t i = 0, unit = 0;
    while (i < text.size()) {
      const char32_t cp = next_code_point(text, i);
      const FT_UInt gi = FT_Get_Char_Index(face, cp);
      GLYPHPOS gp{};
      gp.hg = gi;
      // Each glyph is placed at the rounded pen position from before its own advance.
      gp.ptl = POINTL{static_cast<LONG>(std::lround(penx)), static_cast<LONG>(std::lround(peny))};
      LONG bw = 0, bh = 0, left = 0, top = 0;
      std::size_t pitch = 0;
      const BYTE* src = nullptr;
      int src_pitch = 0;
      double adv_x = 0, adv_y = 0;
      // If loading or rendering fails, the glyph still gets an entry, with an empty bitmap and
      // zero advance, so positions stay in step with the text.
      if (FT_Load_Glyph(face, gi, load) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        bw = static_cast<LONG>(bm.width);
        bh = static_cast<LONG>(bm.rows);
        left = face->glyph->bitmap_left;
        top = face->glyph->bitmap_top;
        src = bm.buffer;
        src_pitch = bm.pitch;
        adv_x = face->glyph->advance.x / 64.0;
        // FreeType's y axis points up and the page's points down, hence the negation.
        adv_y = -face->glyph->advance.y / 64.0;
      }
      // Rounds the width up to whole bytes; for example, a 10 pixel row takes 2 bytes.
      pitch = static_cast<std::size_t>((bw + 7) / 8);
      const std::size_t bytes =
          offsetof(GLYPHBITS, aj) + std::max<std::size_t>(1, pitch * static_cast<std::size_t>(bh));
      std::unique_ptr<BYTE[]> block(new BYTE[bytes]());
      auto* gb = reinterpret_cast<GLYPHBITS*>(block.get());
      // The bitmap origin is relative to the pen position. bitmap_top counts upward from the
      // baseline, so it is negated to give page coordinates.
      gb->ptlOrigin = POINTL{left, -top};
      gb->sizlBitmap = SIZEL{bw, bh};
      BYTE* aj = block.get() + offsetof(GLYPHBITS, aj);
      for (LONG y = 0; y < bh && src != nullptr; ++y) {
        // A negative pitch means FreeType stored the rows bottom up, so rows are read in reverse
        // to keep the output top down.
        const BYTE* row = src_pitch >= 0 ? src + static_cast<std::ptrdiff_t>(y) * src_pitch
                                         : src + static_cast<std::ptrdiff_t>(bh - 1 - y) * -src_pitch;
        std::memcpy(aj + static_cast<std::size_t>(y) * pitch, row, pitch);
      }
      s->bits.push_back(std::move(block));
      s->pos.push_back(gp);
      double step;
      if (dx != nullptr) {
        // dx is indexed by the UTF-16 unit where the glyph starts. For a surrogate pair, only the
        // first unit's entry is used and the second is skipped, because unit jumps to the next
        // glyph's start.
        step = dx[unit];
        penx += step * ux;
        peny += step * uy;
      } else {
        step = std::hypot(adv_x, adv_y);
        penx += adv_x;
        peny += adv_y;
      }
      advance_total += step;
      unit = i;
    }
    // The definition pointers are linked only after every push_back, since the vectors may
    // reallocate while they grow.
    s->defs.resize(s->pos.size());
    for (std::size_t k = 0; k < s->pos.size(); ++k) {
      s->defs[k].pgb = reinterpret_cast<GLYPHBITS*>(s->bits[k].get());
      s->pos[k].pgdf = &s->defs[k];
    }
    // Background box: along the baseline from the origin over all advances, from the ascent
    // above to the descent below, as a bounding box when the string is turned.
    const double asc = face->size->metrics.ascender / 64.0, desc = -face->size->metrics.descender / 64.0;
    // Upward on the page, at right angles to the baseline: (0, -1) for horizontal text.
    double xs[4], ys[4];
    const double along[4] = {0, advance_total, advance_total, 0};
    const double up[4] = {asc, asc, -desc, -desc};
    for (int k = 0; k < 4; ++k) {
      // Each corner is the origin plus a distance along the baseline plus a distance upward. For
      // horizontal text at origin (100,200) with ascent 10, descent 3 and advances totalling 50,
      // the box is (100,190) to (150,203).
      xs[k] = origin.x + along[k] * ux + up[k] * uy;
      ys[k] = origin.y + along[k] * uy - up[k] * ux;
    }
    RECTL bk{static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))),
             static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))),
             static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))),
             static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4)))};
    s->so.cGlyphs = static_cast<ULONG>(s->pos.size());
    // The default-placement flag is set only when the engine's own advances were used, that is,
    // when no dx array was given.
    s->so.flAccel = (f->angle == 0 ? SO_HORIZONTAL : 0) | (dx == nullptr ? SO_FLAG_DEFAULT_PLACEMENT : 0);
    s->so.ulCharInc = 0;
    s->so.rclBkGround = bk;
    // pgp is null for an empty string, so enumeration hands out zero glyphs and no pointer.
    s->so.pgp = s->pos.empty() ? nullptr : s->pos.data();
    // The original text pointer refers to the copy owned by the string object, so it stays valid
    // as long as the string does.
    s->so.pwszOrg = reinterpret_cast<LPWSTR>(s->text.data());
    register_object(s.get(), Kind::string);
    return &s.release()->so;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Moves every glyph position and the background box by the same amount; the glyph bitmaps need no
// change because their origins are relative to those positions.
void string_offset(STROBJ* pstro, LONG dx, LONG dy) {
  Str* s = string_from(pstro);
  if (s == nullptr) return;
  for (GLYPHPOS& g : s->pos) {
    g.ptl.x += dx;
    g.ptl.y += dy;
  }
  s->so.rclBkGround.left += dx;
  s->so.rclBkGround.right += dx;
  s->so.rclBkGround.top += dy;
  s->so.rclBkGround.bottom += dy;
}

void delete_string(STROBJ* pstro) {
  Str* s = string_from(pstro);
  if (s == nullptr) return;
  unregister_object(s);
  delete s;
}

bool font_metrics(FONTOBJ* pfo, FontMetrics& out) {
  Font* f = font_from(pfo);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  FT_Face face = f->face->face;
  const FT_Size_Metrics& m = face->size->metrics;
  // Converts font design units to pixels; for example, a 20 pixel em with 2048 units per em gives
  // about 0.0098 pixels per unit. The max with 1 avoids dividing by zero.
  const double scale = f->em / std::max<double>(1, face->units_per_EM);
  out = FontMetrics{};
  out.ascent = static_cast<LONG>(std::lround(m.ascender / 64.0));
  out.descent = static_cast<LONG>(std::lround(-m.descender / 64.0));
  out.line_gap =
      std::max<LONG>(0, static_cast<LONG>(std::lround(m.height / 64.0)) - out.ascent - out.descent);
  out.max_advance = static_cast<LONG>(std::lround(m.max_advance / 64.0));
  out.units_per_em = face->units_per_EM;
  out.design_ascent = face->ascender;
  out.design_descent = -face->descender;
  // FreeType gives the underline position as negative below the baseline; negating it makes it a
  // positive downward offset.
  out.underline_position = static_cast<LONG>(std::lround(-face->underline_position * scale));
  out.underline_thickness =
      std::max<LONG>(1, static_cast<LONG>(std::lround(face->underline_thickness * scale)));
  // This fallback puts the strikeout at 30% of the ascent, e.g. 3 pixels for an ascent of 10; the
  // OS/2 value replaces it when present.
  out.strikeout_position = static_cast<LONG>(std::lround(out.ascent * 0.3));
  out.fixed_pitch = FT_IS_FIXED_WIDTH(face);
  // Windows cells come from the OS/2 table's Windows ascent and descent when the face has one.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    // The Windows values are used only when they are not both zero.
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      out.design_ascent = os2->usWinAscent;
      out.design_descent = os2->usWinDescent;
    }
    if (os2->xAvgCharWidth > 0)
      out.average_width = static_cast<LONG>(std::lround(os2->xAvgCharWidth * scale));
    if (os2->yStrikeoutPosition > 0)
      out.strikeout_position = static_cast<LONG>(std::lround(os2->yStrikeoutPosition * scale));
  }
  // With no average width from the OS/2 table, the advance of "x" is used instead.
  if (out.average_width == 0) {
    std::vector<double> adv;
    if (font_advances(pfo, u"x", adv) && !adv.empty())
      out.average_width = static_cast<LONG>(std::lround(adv[0]));
  }
  return true;
}

// Produces one advance per UTF-16 unit, placed at the unit where each code point starts. The
// second unit of a surrogate pair, and any glyph that fails to load, keep 0.
bool font_advances(FONTOBJ* pfo, std::u16string_view text, std::vector<double>& out) {
  Font* f = font_from(pfo);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  try {
    out.assign(text.size(), 0.0);
    FT_Face face = f->face->face;
    // The same load flags as create_string, so a measured string is as long as the drawn one.
    const FT_Int32 load = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO | (f->angle != 0 ? FT_LOAD_NO_HINTING : 0);
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t unit = i;
      const char32_t cp = next_code_point(text, i);
      if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), load) == 0)
        out[unit] = std::hypot(face->glyph->advance.x / 64.0, face->glyph->advance.y / 64.0);
    }
    return true;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

// Merges every listed font into one entry per family name. The scalable and fixed-pitch flags are
// set when any member font has them. Coverage bit p is set when any member contains probe p, and
// only the first 32 probes are tested. The result is sorted by family name.
std::vector<FontFamilyInfo> font_families(std::span<const char32_t> probes) {
  std::vector<FontFamilyInfo> out;
  std::lock_guard lock(fontconfig_mutex);
  if (!fontconfig_ready_locked()) return out;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, FC_SPACING, FC_CHARSET, nullptr);
  FcFontSet* set = (pat && os) ? FcFontList(nullptr, pat, os) : nullptr;
  if (set != nullptr) {
    try {
      for (int k = 0; k < set->nfont; ++k) {
        FcPattern* font = set->fonts[k];
        FcChar8* fam = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &fam) != FcResultMatch || fam == nullptr) continue;
        const std::string name(reinterpret_cast<const char*>(fam));
        auto it =
            std::find_if(out.begin(), out.end(), [&](const FontFamilyInfo& x) { return x.family == name; });
        if (it == out.end()) {
          out.push_back(FontFamilyInfo{name, false, false, 0});
          it = out.end() - 1;
        }
        FcBool scalable = FcFalse;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable)
          it->scalable = true;
        int spacing = 0;
        if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO)
          it->fixed_pitch = true;
        FcCharSet* cs = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &cs) == FcResultMatch && cs != nullptr)
          for (std::size_t p = 0; p < probes.size() && p < 32; ++p)
            if (FcCharSetHasChar(cs, probes[p])) it->coverage |= 1u << p;
      }
      std::sort(out.begin(), out.end(),
                [](const FontFamilyInfo& a, const FontFamilyInfo& b) { return a.family < b.family; });
    } catch (const std::bad_alloc&) {
      // Running out of memory yields an empty list rather than a partial one.
      out.clear();
    }
    FcFontSetDestroy(set);
  }
  if (os) FcObjectSetDestroy(os);
  if (pat) FcPatternDestroy(pat);
  return out;
}

// Returns the family name fontconfig would actually pick for the request after its substitutions,
// or an empty string when nothing matches or an allocation fails.
std::string font_match_family(std::string_view family) {
  std::lock_guard lock(fontconfig_mutex);
  if (!fontconfig_ready_locked()) return {};
  FcPattern* pat = FcPatternCreate();
  if (pat == nullptr) return {};
  std::string result;
  try {
    const std::string fam(family);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult r = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pat, &r)) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
        result = reinterpret_cast<const char*>(name);
      FcPatternDestroy(match);
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  FcPatternDestroy(pat);
  return result;
}

}  // namespace nx::gdi
