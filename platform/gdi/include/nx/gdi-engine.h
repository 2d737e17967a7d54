// The engine's own side: how the engine host builds the objects it hands to a driver's hooks and
// to the Eng* services (devices, clip regions, brushes, colour translations, paths, transforms,
// fonts and strings), and what it reads back from the driver's surfaces.
//
// Every object made here is released by its delete_* function (clip objects by EngDeleteClip,
// paths by EngDeletePath). Objects are not shared between threads: the engine calls one device
// from one thread at a time, different devices may be used from different threads at once.
// Constructors return nullptr (and set the last error) when memory is short or an argument is bad.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nx/gdi-types.h"

namespace nx::gdi {

using COLORREF = ULONG;  // 0x00BBGGRR

// ---- devices --------------------------------------------------------------------------------------
// One engine device per driver context (the HDEV handed to DrvEnablePDEV / DrvCompletePDEV).
HDEV create_device();
void delete_device(HDEV hdev);
// The driver's function table from DrvEnableDriver (copied). The engine calls DrvRealizeBrush and
// DrvDitherColor through it; device_function gives the host any entry (nullptr when absent).
bool device_set_driver(HDEV hdev, const DRVENABLEDATA& ded);
PFN device_function(HDEV hdev, ULONG index);
// After DrvEnablePDEV: the driver's context and the capabilities it filled. The halftone user
// pattern (pHTPatA, cxHTPat x cyHTPat) and the default palette's colours are copied, so the driver
// may free or change its own tables afterwards.
bool device_set_pdev(HDEV hdev, DHPDEV dhpdev, const GDIINFO& gdiinfo, const DEVINFO& devinfo);
DHPDEV device_pdev(HDEV hdev);
const GDIINFO* device_gdiinfo(HDEV hdev);  // nullptr before device_set_pdev
const DEVINFO* device_devinfo(HDEV hdev);
// The spooler printer handle and job that EngCheckAbort watches (GetJob: JOB_STATUS_DELETING).
// job_id 0 = no job; abort state is cleared.
void device_set_job(HDEV hdev, HANDLE hPrinter, DWORD job_id);
// The document was aborted (AbortDoc): EngCheckAbort answers TRUE until the next device_set_job.
// Safe to call from another thread.
void device_abort(HDEV hdev);
// The surface the driver associated with hooks (its device surface), nullptr before.
HSURF device_surface(HDEV hdev);

// ---- surfaces -------------------------------------------------------------------------------------
FLONG surface_hooks(HSURF hsurf);      // flHooks of EngAssociateSurface
bool surface_is_banding(HSURF hsurf);  // EngMarkBandingSurface was called
// The colours a bitmap's pixel values stand for (indexed formats) or its bit layout. The engine
// uses it when the surface is a source without a translation object and when it is a destination.
// The palette's content is copied; nullptr restores the default of the format (1 bpp: black,
// white; 4 bpp: 16 grays; 8 bpp: 256 grays; 16 bpp: 5-5-5; 24/32 bpp: B, G, R bytes).
bool surface_set_palette(HSURF hsurf, HPALETTE hpal);

// ---- regions and clip objects ----------------------------------------------------------------------
// A set of pixels as disjoint rectangles in bands: sorted by top, then left; rectangles of one band
// share top and bottom; touching rectangles in a band are merged.
class Region {
 public:
  Region() = default;
  explicit Region(const RECTL& rc);
  static Region from_rects(std::span<const RECTL> rects);  // union of the rectangles

  const std::vector<RECTL>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  RECTL bounds() const;  // {0,0,0,0} when empty
  bool contains(LONG x, LONG y) const;

  Region united(const Region& other) const;
  Region intersected(const Region& other) const;
  Region intersected(const RECTL& rc) const;
  Region subtracted(const Region& other) const;
  void offset(LONG dx, LONG dy);

 private:
  std::vector<RECTL> rects_;
};

// DC_RECT for one rectangle (also for an empty region: empty bounds, nothing drawn), DC_COMPLEX
// otherwise. Every region change gives a new non-zero iUniq.
CLIPOBJ* create_clip(const Region& region);
// DC_TRIVIAL: drawing is limited only by the surface; rclBounds = bounds (usually the surface).
CLIPOBJ* create_trivial_clip(const RECTL& bounds);
bool clip_set_region(CLIPOBJ* pco, const Region& region);
// The pixels the clip lets through as the driver left it (DC_TRIVIAL: `surface_bounds`).
Region clip_region(const CLIPOBJ* pco, const RECTL& surface_bounds);

// ---- brushes ---------------------------------------------------------------------------------------
// hdev (may be nullptr) gives the device palette for iSolidColor, the halftone pattern and the
// driver's DrvDitherColor / DrvRealizeBrush. On a 1-bpp device a colour that is neither black nor
// white is asked of DrvDitherColor; DCR_HALFTONE (or no hook) makes the brush a halftone brush
// (iSolidColor 0xFFFFFFFF) whose pattern the engine computes from the device's user pattern.
BRUSHOBJ* create_solid_brush(HDEV hdev, COLORREF rgb);
// Hatch 0..5 (HS_*): 8 x 8 bitmaps whose 0 bits are the lines (foreground), 1 bits background.
// transparent_background: background pixels are left alone by the engine's own drawing.
BRUSHOBJ* create_hatch_brush(HDEV hdev, ULONG iHatch, COLORREF fore, COLORREF back,
                             bool transparent_background);
// The pattern's pixels are copied (any format). palette nullptr: the format's default (1 bpp:
// index 0 = fore/black, 1 = back/white). iSolidColor is 0xFFFFFFFF, the brush colour is the
// colour of index 0 for 1-bpp patterns.
BRUSHOBJ* create_pattern_brush(HDEV hdev, SURFOBJ* pattern, HPALETTE palette);
// The surface DrvRealizeBrush receives as its target (default: the device's surface).
void brush_set_target(BRUSHOBJ* pbo, SURFOBJ* psoTarget);
// How often the brush asked the driver to realise it (0 or 1).
ULONG brush_realize_calls(const BRUSHOBJ* pbo);
void delete_brush(BRUSHOBJ* pbo);

// ---- colour translation ------------------------------------------------------------------------------
// From pixel values of src_format (with src palette, or the format's default when nullptr) to
// dst_format values (with dst palette or default). Indexed sources get a table (XO_TABLE);
// identical layouts are XO_TRIVIAL.
XLATEOBJ* create_xlate(HPALETTE src, ULONG src_format, HPALETTE dst, ULONG dst_format);
void delete_xlate(XLATEOBJ* pxlo);

// ---- paths -------------------------------------------------------------------------------------------
// Device coordinates in 28.4 fixed point. A figure starts with path_move_to; path_close closes it.
PATHOBJ* create_path();
bool path_move_to(PATHOBJ* ppo, POINTFIX pt);
bool path_line_to(PATHOBJ* ppo, POINTFIX pt);
bool path_bezier_to(PATHOBJ* ppo, POINTFIX c1, POINTFIX c2, POINTFIX end);
bool path_close(PATHOBJ* ppo);
void path_offset(PATHOBJ* ppo, LONG dx, LONG dy);  // whole pixels (page to band)
constexpr FIX to_fix(LONG pixels) {
  return pixels * 16;
}

// ---- transforms (world to device for geometric line widths and styles) ----------------------------
XFORMOBJ* create_xform(const XFORML& xform);
void delete_xform(XFORMOBJ* pxo);

// ---- fonts and strings --------------------------------------------------------------------------------
// family: a fontconfig family name ("Liberation Sans"); em_pixels: em height in device pixels;
// angle_degrees: counter-clockwise rotation of the baseline as seen on the page. nullptr when no
// font can be found or FreeType fails.
FONTOBJ* create_font(std::string_view family, double em_pixels, double angle_degrees = 0.0, bool bold = false,
                     bool italic = false);
void delete_font(FONTOBJ* pfo);
// Glyphs of the UTF-16 text laid out from `origin` (the baseline start) along the font's angle;
// dx: optional advance of each character in pixels along the baseline. Glyph bitmaps are made at
// once (FO_GLYPHBITS). rclBkGround is the box of the advances from ascent to descent (rotated
// strings: its bounding box).
STROBJ* create_string(FONTOBJ* pfo, std::u16string_view text, POINTL origin, const LONG* dx = nullptr);
void string_offset(STROBJ* pstro, LONG dx, LONG dy);  // page to band
void delete_string(STROBJ* pstro);

// What window drawing needs to know of a font to place and measure text the way create_string
// lays it out: sizes in device pixels as FreeType rounds them for the font's em height, and the
// face's design values (font units) so a cell height can be turned into an em height.
struct FontMetrics {
  LONG ascent = 0;              // pixels above the baseline
  LONG descent = 0;             // pixels below the baseline
  LONG line_gap = 0;            // extra spacing between lines the face asks for
  LONG max_advance = 0;         // widest advance
  LONG average_width = 0;       // the face's average character width (its OS/2 value, else 'x')
  LONG underline_position = 0;  // pixels below the baseline (positive = below)
  LONG underline_thickness = 1;
  LONG strikeout_position = 0;  // pixels above the baseline
  LONG units_per_em = 0;        // design units
  LONG design_ascent = 0;       // design units above the baseline (Windows' cell uses these)
  LONG design_descent = 0;      // design units below the baseline, positive
  bool fixed_pitch = false;
};
bool font_metrics(FONTOBJ* pfo, FontMetrics& out);
// The advance of each UTF-16 unit of `text` along the baseline in pixels, as create_string moves
// its pen without dx (the second unit of a surrogate pair gets 0).
bool font_advances(FONTOBJ* pfo, std::u16string_view text, std::vector<double>& out);

// ---- font catalogue ------------------------------------------------------------------------------------
struct FontFamilyInfo {
  std::string family;     // fontconfig family name
  bool scalable = false;  // outline (TrueType or OpenType) font
  bool fixed_pitch = false;
  ULONG coverage = 0;  // bit i set: the family holds probes[i]
};
// Every family fontconfig knows, once each, sorted by name; coverage tells which of the probe
// characters (at most 32) some face of the family holds.
std::vector<FontFamilyInfo> font_families(std::span<const char32_t> probes);
// The family fontconfig substitutes for a requested one ("Arial" -> "Liberation Sans"); empty when
// nothing can be found.
std::string font_match_family(std::string_view family);

}  // namespace nx::gdi
