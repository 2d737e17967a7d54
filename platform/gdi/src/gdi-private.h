// The engine's own objects behind the driver-interface records, and the helpers the drawing files
// share. Each object starts with its public record, so the record's address is the object's; the
// registry tells the engine's own objects from records a driver built itself (those are read
// through their public fields only).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "nx/gdi-engine.h"
#include "nx/gdi-services.h"
#include "nx/gdi-types.h"
#include "nx/lasterror.h"

namespace nx::gdi::detail {

// ---- registry of live engine objects ------------------------------------------------------------
enum class Kind : std::uint8_t { surface, palette, clip, brush, xlate, path, xform, font, string, device };
void register_object(const void* p, Kind kind);
void unregister_object(const void* p);
bool is_object(const void* p, Kind kind);

// ---- palettes ------------------------------------------------------------------------------------
// Colours are 0x00BBGGRR (red in the low byte) everywhere inside the engine.
struct PaletteData {
  ULONG mode = PAL_RGB;        // PAL_INDEXED, PAL_BITFIELDS, PAL_RGB, PAL_BGR
  std::vector<ULONG> colors;   // PAL_INDEXED entries
  ULONG masks[3] = {0, 0, 0};  // PAL_BITFIELDS red, green, blue
  bool gray_ramp = false;      // indexed, entry i = gray i * 255 / (n - 1): encode by luminance
};
struct PaletteObj {
  ULONG magic_mode = 0;
  PaletteData data;
};
PaletteData default_palette(ULONG iFormat);
bool same_layout(const PaletteData& a, const PaletteData& b);
int format_bits(ULONG iFormat);  // 0 for unknown formats

constexpr ULONG rgb(ULONG r, ULONG g, ULONG b) {
  return r | (g << 8) | (b << 16);
}
constexpr ULONG red_of(ULONG c) {
  return c & 0xFF;
}
constexpr ULONG green_of(ULONG c) {
  return (c >> 8) & 0xFF;
}
constexpr ULONG blue_of(ULONG c) {
  return (c >> 16) & 0xFF;
}
// The gray the render driver also uses: (77 R + 151 G + 28 B) / 256, white stays 255.
constexpr ULONG luminance(ULONG c) {
  return (77 * red_of(c) + 151 * green_of(c) + 28 * blue_of(c)) >> 8;
}

// Pixel value <-> colour for one format and palette.
ULONG decode_pixel(const PaletteData& pal, int bits, ULONG value);
ULONG encode_pixel(const PaletteData& pal, int bits, ULONG colour);

// ---- devices -------------------------------------------------------------------------------------
struct Surface;
struct Device {
  std::uint32_t magic = 0;
  std::vector<DRVFN> fns;  // the driver's table
  DHPDEV dhpdev = nullptr;
  bool has_caps = false;
  GDIINFO gdiinfo{};
  DEVINFO devinfo{};
  std::vector<BYTE> ht_pattern;  // thresholds, ht_cx x ht_cy, row major
  ULONG ht_cx = 0, ht_cy = 0;
  PaletteData palette;  // copy of the driver's default palette
  bool has_palette = false;
  HANDLE printer = nullptr;
  DWORD job_id = 0;
  std::atomic<bool> aborted{false};   // set from any thread by device_abort
  Surface* device_surface = nullptr;  // associated with hooks
  Surface* first_bitmap = nullptr;    // the first engine bitmap associated (band memory)
  PFN function(ULONG index) const;
};
Device* device_from(HDEV hdev);

// ---- surfaces ------------------------------------------------------------------------------------
struct Surface {
  SURFOBJ so{};
  FLONG hooks = 0;
  bool banding = false;
  bool device_surface = false;  // made by EngCreateDeviceSurface
  void* owned_bits = nullptr;   // engine memory (MemAlloc), freed with the surface
  bool has_palette = false;
  PaletteData palette;
  int locks = 0;
};
Surface* surface_from(SURFOBJ* pso);
Surface* surface_from(HSURF hsurf);

// What the drawing code needs to know of a surface (engine's or a driver's own record).
struct Raster {
  BYTE* scan0 = nullptr;
  LONG delta = 0;
  LONG cx = 0, cy = 0;
  ULONG format = 0;
  int bits = 0;
  PaletteData palette;
  Device* device = nullptr;
  BYTE* row(LONG y) const { return scan0 + static_cast<std::ptrdiff_t>(y) * delta; }
};
// False when the record has no pixels or an unknown format.
bool raster_of(SURFOBJ* pso, Raster& out);

// ---- clip objects --------------------------------------------------------------------------------
struct Clip {
  CLIPOBJ co{};
  Region region;                  // meaning of DC_COMPLEX (further limited by rclBounds)
  std::vector<RECTL> enum_rects;  // order of the running enumeration
  std::size_t enum_next = 0;
};
ULONG next_uniq();
// The rectangles (clipped to `bounds`, i.e. the surface and the drawing's own extent) to draw in.
std::vector<RECTL> clip_rects(CLIPOBJ* pco, const RECTL& bounds);

// ---- brushes -------------------------------------------------------------------------------------
enum class BrushKind : std::uint8_t { solid, halftone, hatch, pattern };
struct Brush {
  BRUSHOBJ bo{};
  BrushKind kind = BrushKind::solid;
  ULONG colour = 0;          // logical colour (solid, hatch foreground, pattern index-0 colour)
  ULONG back = 0x00FFFFFF;   // hatch background
  bool transparent = false;  // hatch background left alone
  ULONG hatch = 0;           // HS_* for hatches, HS_DDI_MAX for others
  Device* device = nullptr;
  // Pattern brushes: the pattern's colours, pcx x pcy, row major.
  LONG pcx = 0, pcy = 0;
  std::vector<ULONG> pattern;
  // What DrvRealizeBrush receives.
  HSURF pattern_surface = nullptr;
  XLATEOBJ* pattern_xlate = nullptr;
  SURFOBJ* target = nullptr;
  void* rbrush = nullptr;  // BRUSHOBJ_pvAllocRbrush memory (MemAlloc)
  bool realize_tried = false;
  ULONG realize_calls = 0;
};
Brush* brush_from(BRUSHOBJ* pbo);
// The 8 x 8 hatch cell of HS_* (rows of one byte, 0 bits are the lines); nullptr for others.
const BYTE* hatch_rows(ULONG iHatch);

// ---- translation objects -------------------------------------------------------------------------
struct Xlate {
  XLATEOBJ xo{};
  ULONG src_format = 0, dst_format = 0;
  PaletteData src, dst;
  std::vector<ULONG> table;
};
Xlate* xlate_from(XLATEOBJ* pxlo);

// ---- paths ---------------------------------------------------------------------------------------
struct Figure {
  std::vector<POINTFIX> pts;  // pts[0] start; then runs of lines and bezier triples
  std::vector<BYTE> kinds;    // per point after the first: 1 line, 2 bezier point
  bool closed = false;
};
struct Path {
  PATHOBJ po{};
  std::vector<Figure> figures;
  std::size_t enum_figure = 0;
  std::vector<POINTFIX> enum_buf;
};
Path* path_from(PATHOBJ* ppo);
// Flattened figures in 28.4 device coordinates (Béziers become lines).
struct Polygon {
  std::vector<POINTFIX> pts;
  bool closed = false;
};
std::vector<Polygon> flatten(const Path& path);

struct Xform {
  XFORMOBJ xo{};
  XFORML m{1, 0, 0, 1, 0, 0};
};
Xform* xform_from(XFORMOBJ* pxo);

// ---- fonts and strings ---------------------------------------------------------------------------
struct FontFace;  // FreeType objects (font-freetype.cpp)
struct Font {
  FONTOBJ fo{};
  std::shared_ptr<FontFace> face;
  double em = 0, angle = 0;
};
Font* font_from(FONTOBJ* pfo);
struct Str {
  STROBJ so{};
  std::vector<GLYPHPOS> pos;
  std::vector<GLYPHDEF> defs;
  std::vector<std::unique_ptr<BYTE[]>> bits;  // GLYPHBITS blocks
  std::u16string text;
  ULONG enum_done = 0;
};
Str* string_from(STROBJ* pstro);

// ---- rectangles ----------------------------------------------------------------------------------
inline bool rect_empty(const RECTL& r) {
  return r.left >= r.right || r.top >= r.bottom;
}
inline RECTL rect_intersect(const RECTL& a, const RECTL& b) {
  RECTL r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
          a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  if (rect_empty(r)) return RECTL{0, 0, 0, 0};
  return r;
}
inline RECTL rect_ordered(const RECTL& r) {
  return RECTL{r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
               r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}

// Sets the last error and returns FALSE: the one failure path of every drawing call.
inline BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace nx::gdi::detail
