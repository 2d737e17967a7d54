// Brush objects: solid, halftone (a colour the 1-bpp device cannot show), hatch and pattern
// brushes, their colour for the driver, and the driver's realisation.
#include <algorithm>

#include "gdi-private.h"
#include "nx/alloc.h"
#include "nx/gdi-hatch.h"

namespace nx::gdi::detail {
namespace {

// Picks the format in order: the device's own surface, then its first bitmap, then its dither
// format when the caps are known and that format has a bit depth; without a device, or with none
// of these, 24 bpp.
ULONG device_format(const Device* d) {
  if (d == nullptr) return BMF_24BPP;
  if (d->device_surface != nullptr) return d->device_surface->so.iBitmapFormat;
  if (d->first_bitmap != nullptr) return d->first_bitmap->so.iBitmapFormat;
  if (d->has_caps && format_bits(d->devinfo.iDitherFormat) != 0) return d->devinfo.iDitherFormat;
  return BMF_24BPP;
}

// The device's palette when it has one, else the default palette of the format just chosen, so a
// solid colour always has a palette to be encoded through.
PaletteData device_palette(const Device* d, ULONG format) {
  if (d != nullptr && d->has_palette) return d->palette;
  return default_palette(format);
}

// iSolidColor starts at 0xFFFFFFFF, which stays for hatch and pattern brushes and for halftoned
// solid ones; only a colour the device shows exactly gets a real index.
Brush* new_brush(HDEV hdev) {
  auto* b = new (std::nothrow) Brush;
  if (b == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->device = device_from(hdev);
  b->bo.iSolidColor = 0xFFFFFFFF;
  return b;
}

BRUSHOBJ* publish(Brush* b) {
  register_object(b, Kind::brush);
  return &b->bo;
}

// Each call creates a new engine palette that the caller must delete with EngDeletePalette, as
// make_realize_inputs does for both of its palettes.
HPALETTE palette_handle(const PaletteData& p) {
  if (p.mode == PAL_INDEXED)
    return EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(p.colors.size()),
                            const_cast<ULONG*>(p.colors.data()), 0, 0, 0);
  return EngCreatePalette(p.mode, 0, nullptr, p.masks[0], p.masks[1], p.masks[2]);
}

// The bitmap and translation DrvRealizeBrush receives.
bool make_realize_inputs(Brush& b, ULONG& iHatch) {
  const ULONG dfmt = device_format(b.device);
  const PaletteData dpal = device_palette(b.device, dfmt);
  HPALETTE hdst = palette_handle(dpal);
  if (hdst == nullptr) return false;
  HPALETTE hsrc = nullptr;
  ULONG sfmt = BMF_1BPP;
  bool ok = false;
  if (b.kind == BrushKind::hatch) {
    iHatch = b.hatch;
    HBITMAP hbm = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (hbm != nullptr) {
      SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
      // One byte holds all 8 pixels of a row, so only the first byte of each row is written.
      for (int y = 0; y < 8; ++y) static_cast<BYTE*>(so->pvScan0)[y * so->lDelta] = kHatchCells[b.hatch][y];
      EngUnlockSurface(so);
      b.pattern_surface = reinterpret_cast<HSURF>(hbm);
      ULONG two[2] = {b.colour, b.back};
      hsrc = EngCreatePalette(PAL_INDEXED, 2, two, 0, 0, 0);
      ok = hsrc != nullptr;
    }
  } else {
    // Pattern and halftone brushes hand over their own cells.
    iHatch = HS_DDI_MAX;
    ok = b.pattern_surface != nullptr;
    if (ok) {
      Surface* s = surface_from(b.pattern_surface);
      sfmt = s->so.iBitmapFormat;
      hsrc = s->has_palette ? palette_handle(s->palette) : nullptr;
      ok = !s->has_palette || hsrc != nullptr;
    }
  }
  if (ok) {
    b.pattern_xlate = nx::gdi::create_xlate(hsrc, sfmt, hdst, dfmt);
    ok = b.pattern_xlate != nullptr;
  }
  if (hsrc) EngDeletePalette(hsrc);
  EngDeletePalette(hdst);
  return ok;
}

// A halftone brush's cell as a 1-bpp bitmap (white where the gray reaches the threshold), so a
// driver that realises pattern brushes itself gets the same dots the engine would draw.
void make_halftone_cell(Brush& b) {
  const Device* d = b.device;
  // Without a device halftone cell no cell is made, so make_realize_inputs fails and the brush is
  // not realised.
  if (d == nullptr || d->ht_cx == 0 || d->ht_cy == 0) return;
  HBITMAP hbm = EngCreateBitmap(SIZEL{static_cast<LONG>(d->ht_cx), static_cast<LONG>(d->ht_cy)}, 0, BMF_1BPP,
                                BMF_TOPDOWN, nullptr);
  if (hbm == nullptr) return;
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  const ULONG g = luminance(b.colour);
  for (ULONG y = 0; y < d->ht_cy; ++y) {
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + static_cast<std::ptrdiff_t>(y) * so->lDelta;
    for (ULONG x = 0; x < d->ht_cx; ++x) {
      // A threshold of 0 is raised to 1 so black (gray 0) never lights a dot; e.g. gray 128
      // against threshold 128 gives a white dot, against 129 a black one.
      const BYTE t = std::max<BYTE>(d->ht_pattern[y * d->ht_cx + x], 1);
      if (g >= t) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
    }
  }
  EngUnlockSurface(so);
  b.pattern_surface = reinterpret_cast<HSURF>(hbm);
}

}  // namespace

Brush* brush_from(BRUSHOBJ* pbo) {
  // Only brushes made by the create_* functions below are registered, so a BRUSHOBJ built
  // elsewhere gives nullptr.
  return is_object(pbo, Kind::brush) ? reinterpret_cast<Brush*>(pbo) : nullptr;
}

const BYTE* hatch_rows(ULONG iHatch) {
  return iHatch < HS_DDI_MAX ? kHatchCells[iHatch] : nullptr;
}

}  // namespace nx::gdi::detail

using namespace nx::gdi::detail;

// Engine brushes answer with their RGB colour (the average for pattern brushes); any other
// BRUSHOBJ with its iSolidColor; nullptr with 0xFFFFFFFF.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  if (pbo == nullptr) return 0xFFFFFFFF;
  if (Brush* b = brush_from(pbo)) return b->colour;
  return pbo->iSolidColor;
}

// Realises lazily and once: realize_tried is set before the driver is called, so a refusal or
// missing DrvRealizeBrush is not retried. The driver is expected to call BRUSHOBJ_pvAllocRbrush
// during the call; that memory becomes pvRbrush only when the driver returns TRUE, otherwise it is
// freed.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  Brush* b = brush_from(pbo);
  if (b == nullptr) return pbo ? pbo->pvRbrush : nullptr;
  if (pbo->pvRbrush != nullptr || b->realize_tried) return pbo->pvRbrush;
  // A solid brush needs no realisation; a refusal is not asked again.
  b->realize_tried = true;
  if (b->kind == BrushKind::solid || b->device == nullptr) return nullptr;
  auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(b->device->function(INDEX_DrvRealizeBrush));
  if (realize == nullptr) return nullptr;
  ULONG iHatch = 0;
  if (b->kind == BrushKind::halftone && b->pattern_surface == nullptr) make_halftone_cell(*b);
  if (!make_realize_inputs(*b, iHatch)) return nullptr;
  SURFOBJ* target = b->target;
  // Without a target set by brush_set_target the device's surface is used; it may still be
  // nullptr.
  if (target == nullptr && b->device->device_surface != nullptr) target = &b->device->device_surface->so;
  SURFOBJ* pattern = EngLockSurface(b->pattern_surface);
  // Counted per attempt, whatever the result; brush_realize_calls reports it.
  ++b->realize_calls;
  const BOOL ok = realize(pbo, target, pattern, nullptr, b->pattern_xlate, iHatch);
  EngUnlockSurface(pattern);
  if (ok && b->rbrush != nullptr) {
    pbo->pvRbrush = b->rbrush;
  } else {
    MemFree(b->rbrush);
    b->rbrush = nullptr;
  }
  return pbo->pvRbrush;
}

// The block belongs to the brush and is freed by delete_brush. A second call before the first
// block is published frees the first, so only the last allocation survives a realisation.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Brush* b = brush_from(pbo);
  if (b == nullptr || cj == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* mem = MemAlloc(cj);
  if (mem == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (b->rbrush != nullptr && pbo->pvRbrush != b->rbrush) MemFree(b->rbrush);
  b->rbrush = mem;
  return mem;
}

namespace nx::gdi {

BRUSHOBJ* create_solid_brush(HDEV hdev, COLORREF colour) {
  Brush* b = new_brush(hdev);
  if (b == nullptr) return nullptr;
  // Only the 0x00BBGGRR bits are kept, so a round trip through decode_pixel can be compared with
  // it below.
  colour &= 0xFFFFFF;
  b->colour = colour;
  b->kind = BrushKind::solid;
  const ULONG fmt = device_format(b->device);
  const int bits = format_bits(fmt);
  PaletteData pal;
  try {
    pal = device_palette(b->device, fmt);
  } catch (const std::bad_alloc&) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const ULONG index = encode_pixel(pal, bits, colour);
  // On a 1-bpp device a colour that does not decode back to itself, e.g. RGB(128, 128, 128) which
  // can only become black or white, is not shown exactly and goes to the dither decision.
  if (bits == 1 && decode_pixel(pal, bits, index) != colour) {
    // Neither black nor white: the driver decides; halftoning is the answer when it has no say.
    ULONG answer = DCR_HALFTONE;
    if (b->device != nullptr) {
      if (auto dither = reinterpret_cast<PFN_DrvDitherColor>(b->device->function(INDEX_DrvDitherColor))) {
        // Room for a dither cell as large as the device can describe.
        const std::size_t cells_needed =
            std::max<std::size_t>(64, std::size_t{b->device->devinfo.cxDither} * b->device->devinfo.cyDither);
        std::vector<ULONG> cells(cells_needed, 0);
        answer = dither(b->device->dhpdev, DM_DEFAULT, colour, cells.data());
      }
    }
    // DCR_SOLID keeps the nearest black or white index; any other answer makes a halftone brush,
    // which has no solid colour.
    if (answer == DCR_SOLID) {
      b->bo.iSolidColor = index;
    } else {
      b->kind = BrushKind::halftone;
      b->bo.iSolidColor = 0xFFFFFFFF;
    }
  } else {
    b->bo.iSolidColor = index;
  }
  return publish(b);
}

BRUSHOBJ* create_hatch_brush(HDEV hdev, ULONG iHatch, COLORREF fore, COLORREF back,
                             bool transparent_background) {
  if (iHatch >= HS_DDI_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brush* b = new_brush(hdev);
  if (b == nullptr) return nullptr;
  b->kind = BrushKind::hatch;
  b->hatch = iHatch;
  b->colour = fore & 0xFFFFFF;
  b->back = back & 0xFFFFFF;
  b->transparent = transparent_background;
  b->pcx = b->pcy = 8;
  b->pattern.resize(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      b->pattern[y * 8 + x] = (kHatchCells[iHatch][y] & (0x80 >> x)) ? b->back : b->colour;
  return publish(b);
}

BRUSHOBJ* create_pattern_brush(HDEV hdev, SURFOBJ* pattern, HPALETTE palette) {
  Raster src;
  // Patterns are limited to 4096 x 4096 pixels; a palette, when given, must be an engine palette
  // object, else the pattern's own palette is used.
  if (!raster_of(pattern, src) || src.cx > 4096 || src.cy > 4096 ||
      (palette != nullptr && !is_object(palette, Kind::palette))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brush* b = new_brush(hdev);
  if (b == nullptr) return nullptr;
  try {
    const PaletteData pal = palette ? reinterpret_cast<PaletteObj*>(palette)->data : src.palette;
    b->kind = BrushKind::pattern;
    b->hatch = HS_DDI_MAX;
    b->pcx = src.cx;
    b->pcy = src.cy;
    b->pattern.resize(static_cast<std::size_t>(src.cx) * src.cy);
    // The pattern is copied into a top-down bitmap carrying the chosen palette, so realisation
    // later needs nothing from the caller's surface.
    HBITMAP copy = EngCreateBitmap(SIZEL{src.cx, src.cy}, 0, src.format, BMF_TOPDOWN, nullptr);
    if (copy == nullptr) throw std::bad_alloc();
    b->pattern_surface = reinterpret_cast<HSURF>(copy);
    Surface* cs = surface_from(b->pattern_surface);
    cs->palette = pal;
    cs->has_palette = true;
    const std::size_t row_bytes =
        static_cast<std::size_t>((static_cast<long long>(src.cx) * src.bits + 7) / 8);
    unsigned long long sr = 0, sg = 0, sb = 0;
    for (LONG y = 0; y < src.cy; ++y) {
      const BYTE* row = src.row(y);
      std::memcpy(static_cast<BYTE*>(cs->so.pvScan0) + static_cast<std::ptrdiff_t>(y) * cs->so.lDelta, row,
                  row_bytes);
      for (LONG x = 0; x < src.cx; ++x) {
        ULONG v = 0;
        switch (src.bits) {
          case 1:
            v = (row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
          case 4:
            v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
            break;
          case 8:
            v = row[x];
            break;
          // Multi-byte pixels are read little-endian; the default case (32 bpp) ignores the top
          // byte.
          case 16:
            v = row[2 * x] | (row[2 * x + 1] << 8);
            break;
          case 24:
            v = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
            break;
          default:
            v = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
            break;
        }
        const ULONG c = decode_pixel(pal, src.bits, v);
        b->pattern[static_cast<std::size_t>(y) * src.cx + x] = c;
        sr += red_of(c);
        sg += green_of(c);
        sb += blue_of(c);
      }
    }
    // The brush's colour: index 0 of a two-colour pattern (its foreground), else the average
    // colour, so a driver sorting drawing by colour puts a red pattern with the red drawing.
    if (src.bits == 1) {
      b->colour = decode_pixel(pal, 1, 0);
    } else {
      const unsigned long long n = b->pattern.size();
      // Integer average per channel: a 2 x 1 pattern of red (255, 0, 0) and black gives (127, 0,
      // 0).
      b->colour = rgb(static_cast<ULONG>(sr / n), static_cast<ULONG>(sg / n), static_cast<ULONG>(sb / n));
    }
  } catch (const std::bad_alloc&) {
    if (b->pattern_surface) EngDeleteSurface(b->pattern_surface);
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return publish(b);
}

void brush_set_target(BRUSHOBJ* pbo, SURFOBJ* psoTarget) {
  // Sets the surface passed to DrvRealizeBrush; it does not undo a realisation already made.
  if (Brush* b = brush_from(pbo)) b->target = psoTarget;
}

ULONG brush_realize_calls(const BRUSHOBJ* pbo) {
  Brush* b = brush_from(const_cast<BRUSHOBJ*>(pbo));
  return b ? b->realize_calls : 0;
}

void delete_brush(BRUSHOBJ* pbo) {
  Brush* b = brush_from(pbo);
  if (b == nullptr) return;
  // Unregistered first, so brush_from no longer finds it while its parts are freed; the realised
  // block, published or not, is freed with it.
  unregister_object(b);
  if (b->pattern_surface) EngDeleteSurface(b->pattern_surface);
  delete_xlate(b->pattern_xlate);
  MemFree(b->rbrush);
  delete b;
}

}  // namespace nx::gdi
