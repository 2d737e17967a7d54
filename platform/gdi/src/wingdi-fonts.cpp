// Logical fonts realised as engine fonts, their metrics, and the font catalogue.
#include <algorithm>
#include <cmath>
#include <string>

#include "nx/strings.h"
#include "wingdi-private.h"

namespace nx::wingdi {

namespace {

// Windows faces the dialogs name that fontconfig has no alias for. Faces it does know (Arial,
// Times New Roman, Courier New) go to fontconfig as they are, so its metric-compatible
// substitutes apply.
struct FaceAlias {
  std::u16string_view windows;
  const char* family;
};
// Matched case-insensitively by family_for, in table order.
constexpr FaceAlias face_aliases[] = {
    {u"MS Shell Dlg", "Liberation Sans"},
    {u"MS Shell Dlg 2", "Liberation Sans"},
    {u"System", "Liberation Sans"},
    {u"MS Sans Serif", "Liberation Sans"},
    {u"Microsoft Sans Serif", "Liberation Sans"},
    {u"Tahoma", "Liberation Sans"},
    {u"Segoe UI", "Liberation Sans"},
    {u"Fixedsys", "Liberation Mono"},
    {u"Terminal", "Liberation Mono"},
    {u"Courier", "Liberation Mono"},
    {u"MS UI Gothic", "Noto Sans CJK JP"},
    {u"MS Gothic", "Noto Sans CJK JP"},
    {u"MS PGothic", "Noto Sans CJK JP"},
    {u"MS Mincho", "Noto Serif CJK JP"},
};

// Windows face names offered in the catalogue when fontconfig resolves them to the free family
// that is metric-compatible with them (so text measured with them lays out the same).
struct CatalogueAlias {
  const char* windows;
  const char* family;
};
// Each entry is offered only when fontconfig resolves the Windows name to exactly that family.
constexpr CatalogueAlias catalogue_aliases[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"MS UI Gothic", "Noto Sans CJK JP"},
};

// One character per character set: a family holding it is offered with that set.
struct CharsetProbe {
  BYTE charset;
  // Entry i of the table becomes bit i of a family's coverage mask, because the probes go to
  // font_families in this order.
  char32_t probe;
  const char16_t* script;
};
constexpr CharsetProbe charset_probes[] = {
    {ANSI_CHARSET, U'\u00E9', u"Western"},          {EASTEUROPE_CHARSET, U'\u0151', u"Central European"},
    {RUSSIAN_CHARSET, U'\u0416', u"Cyrillic"},      {GREEK_CHARSET, U'\u03A9', u"Greek"},
    {TURKISH_CHARSET, U'\u011F', u"Turkish"},       {HEBREW_CHARSET, U'\u05D0', u"Hebrew"},
    {ARABIC_CHARSET, U'\u0628', u"Arabic"},         {THAI_CHARSET, U'\u0E01', u"Thai"},
    {SHIFTJIS_CHARSET, U'\u3042', u"Japanese"},     {HANGUL_CHARSET, U'\uAC00', u"Hangul"},
    {GB2312_CHARSET, U'\u4E2D', u"CHINESE_GB2312"},
};

std::string family_for(const LOGFONTW& lf) {
  const std::u16string_view face = nx::u16view(lf.lfFaceName);
  // An unnamed face picks a family by the pitch bits alone: FIXED_PITCH gives the mono family,
  // anything else the sans family.
  if (face.empty()) return (lf.lfPitchAndFamily & 3) == FIXED_PITCH ? "Liberation Mono" : "Liberation Sans";
  for (const FaceAlias& a : face_aliases)
    if (nx::u16eq_ci(face, a.windows)) return a.family;
  // Unaliased faces are passed on unchanged, as UTF-8.
  return nx::to_utf8(face);
}

}  // namespace

Font::~Font() {
  // turned equals upright when there is no rotation, so the shared font is deleted only once.
  if (turned != nullptr && turned != upright) nx::gdi::delete_font(turned);
  if (upright != nullptr) nx::gdi::delete_font(upright);
}

bool realise(Font& f) {
  // Realised once; later calls reuse the cached fonts.
  if (f.upright != nullptr) return true;
  const std::string family = family_for(f.lf);
  const bool bold = f.lf.lfWeight >= FW_SEMIBOLD, italic = f.lf.lfItalic != 0;
  // A positive height is the cell (the face's Windows ascent + descent), a negative one the em;
  // 0 asks for a default, the 16-pixel cell of the dialogs' system font.
  const LONG cell = f.lf.lfHeight > 0 ? f.lf.lfHeight : f.lf.lfHeight == 0 ? 16 : 0;
  // For a cell height the font is first made at em = cell, only to read its design metrics.
  LONG em = f.lf.lfHeight < 0 ? -f.lf.lfHeight : cell;
  FONTOBJ* font = nx::gdi::create_font(family, em, 0, bold, italic);
  if (font == nullptr) return false;
  nx::gdi::FontMetrics m;
  if (!nx::gdi::font_metrics(font, m)) {
    nx::gdi::delete_font(font);
    return false;
  }
  if (cell > 0 && m.design_ascent + m.design_descent > 0) {
    // Chooses the em whose design ascent plus descent fills the cell. Example: cell 16, 2048 units
    // per em and ascent + descent of 2400 give round(13.65) = 14.
    const LONG want =
        std::max<LONG>(1, static_cast<LONG>(std::lround(static_cast<double>(cell) * m.units_per_em /
                                                        (m.design_ascent + m.design_descent))));
    if (want != em) {
      nx::gdi::delete_font(font);
      em = want;
      font = nx::gdi::create_font(family, em, 0, bold, italic);
      if (font == nullptr || !nx::gdi::font_metrics(font, m)) {
        if (font) nx::gdi::delete_font(font);
        return false;
      }
    }
  }
  // Escapement is in tenths of a degree, normalised to the range 0 to 360. Example: -900 gives
  // 270.0.
  const double angle = static_cast<double>(((f.lf.lfEscapement % 3600) + 3600) % 3600) / 10.0;
  FONTOBJ* turned = font;
  // A second, rotated font is made only for a non-zero angle; otherwise the upright font is
  // shared.
  if (angle != 0) {
    turned = nx::gdi::create_font(family, em, angle, bold, italic);
    if (turned == nullptr) {
      nx::gdi::delete_font(font);
      return false;
    }
  }
  // Fields are stored only after every step succeeded, so a failure leaves f unrealised and the
  // next call retries.
  f.upright = font;
  f.turned = turned;
  f.metrics = m;
  f.em = em;
  return true;
}

void cell_metrics(const Font& f, LONG& ascent, LONG& descent) {
  // Design units are scaled to pixels at the realised em, with units per em floored at 1. Example:
  // em 14, 2048 units and ascent 1854 give 13.
  const double scale = static_cast<double>(f.em) / std::max<LONG>(1, f.metrics.units_per_em);
  ascent = static_cast<LONG>(std::lround(f.metrics.design_ascent * scale));
  descent = static_cast<LONG>(std::lround(f.metrics.design_descent * scale));
}

Font* current_font(Dc& dc) {
  Font* f = dc.s.font;
  // Fonts are realised lazily, at first use; failure is reported as a missing file.
  if (f == nullptr || !realise(*f)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return f;
}

}  // namespace nx::wingdi

using namespace nx::wingdi;

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || tm == nullptr) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    Font* f = current_font(*dc);
    if (f == nullptr) return FALSE;
    const nx::gdi::FontMetrics& m = f->metrics;
    *tm = TEXTMETRICW{};
    cell_metrics(*f, tm->tmAscent, tm->tmDescent);
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    // Leading is the part of the cell above the em, never negative. Example: ascent 13, descent 3
    // and em 14 give height 16 and leading 2.
    tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - f->em);
    tm->tmExternalLeading = m.line_gap;
    tm->tmAveCharWidth = m.average_width;
    tm->tmMaxCharWidth = m.max_advance;
    tm->tmWeight = f->lf.lfWeight == 0 ? FW_NORMAL : f->lf.lfWeight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = u' ';
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = u'?';
    tm->tmBreakChar = u' ';
    tm->tmItalic = f->lf.lfItalic ? 1 : 0;
    tm->tmUnderlined = f->lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = f->lf.lfStrikeOut ? 1 : 0;
    // TMPF_FIXED_PITCH is set for variable-pitch fonts (Windows' inverted meaning).
    tm->tmPitchAndFamily = static_cast<BYTE>((m.fixed_pitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                             TMPF_TRUETYPE | (f->lf.lfPitchAndFamily & 0xF0));
    // A font asked for with DEFAULT_CHARSET reports ANSI_CHARSET.
    tm->tmCharSet = f->lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : f->lf.lfCharSet;
    return TRUE;
  });
}

int EnumFontFamiliesExW(HDC hdc, const LOGFONTW* lf, FONTENUMPROCW proc, LPARAM param, DWORD flags) {
  (void)flags;  // reserved, 0
  if (dc_from(hdc) == nullptr || lf == nullptr || proc == nullptr) return invalid(0);
  return guarded<int>(0, [&]() -> int {
    char32_t probes[std::size(charset_probes)];
    // Probes are listed in table order, so bit i of a family's coverage refers to
    // charset_probes[i].
    for (std::size_t i = 0; i < std::size(charset_probes); ++i) probes[i] = charset_probes[i].probe;
    std::vector<nx::gdi::FontFamilyInfo> families = nx::gdi::font_families(probes);
    // Windows names whose metric-compatible substitute is installed join the catalogue with that
    // family's character sets.
    for (const CatalogueAlias& a : catalogue_aliases) {
      // Added only when the expected family is both resolved and installed. The copy keeps its
      // coverage and pitch under the Windows name.
      if (nx::gdi::font_match_family(a.windows) != a.family) continue;
      const auto it = std::find_if(families.begin(), families.end(),
                                   [&](const nx::gdi::FontFamilyInfo& x) { return x.family == a.family; });
      if (it == families.end()) continue;
      nx::gdi::FontFamilyInfo copy = *it;
      copy.family = a.windows;
      families.push_back(copy);
    }
    const std::u16string_view want = nx::u16view(lf->lfFaceName);
    // Starts at 1, so a search that matches nothing returns 1.
    int last = 1;
    for (const nx::gdi::FontFamilyInfo& fam : families) {
      const std::u16string name = nx::to_utf16(fam.family);
      // Names longer than 31 characters cannot fit the 32-unit face field with its terminator, so
      // they are skipped. An empty requested face matches every family.
      if (name.size() > 31 || (!want.empty() && !nx::u16eq_ci(want, name))) continue;
      for (std::size_t i = 0; i < std::size(charset_probes); ++i) {
        const CharsetProbe& cs = charset_probes[i];
        if (!(fam.coverage & (1u << i))) continue;
        if (lf->lfCharSet != DEFAULT_CHARSET && lf->lfCharSet != cs.charset) continue;
        ENUMLOGFONTEXW e{};
        e.elfLogFont.lfHeight = 16;
        e.elfLogFont.lfWeight = FW_NORMAL;
        e.elfLogFont.lfCharSet = cs.charset;
        e.elfLogFont.lfOutPrecision = 3;  // OUT_STROKE_PRECIS, as outline fonts report
        e.elfLogFont.lfClipPrecision = 2;
        e.elfLogFont.lfQuality = 1;
        e.elfLogFont.lfPitchAndFamily = fam.fixed_pitch ? FIXED_PITCH : VARIABLE_PITCH;
        nx::copy_to_field(e.elfLogFont.lfFaceName, name);
        nx::copy_to_field(e.elfFullName, name);
        nx::copy_to_field(e.elfStyle, u"Regular");
        nx::copy_to_field(e.elfScript, cs.script);
        TEXTMETRICW tm{};
        tm.tmWeight = FW_NORMAL;
        tm.tmCharSet = cs.charset;
        tm.tmPitchAndFamily = static_cast<BYTE>((fam.fixed_pitch ? 0 : TMPF_FIXED_PITCH) |
                                                (fam.scalable ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
        // One callback per family and covered character set. A callback returning 0 stops the
        // enumeration, and otherwise the last callback's value is returned.
        last = proc(&e.elfLogFont, &tm, fam.scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE, param);
        if (last == 0) return 0;
      }
    }
    return last;
  });
}
