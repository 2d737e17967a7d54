// Palettes (what pixel values stand for) and the translation objects between two of them.
//
// Colours are 0x00BBGGRR inside the engine and in the palette entries the driver supplies and
// reads back (XLATEOBJ_cGetPalette), the layout of a palette entry with red first. A 24- or 32-bpp
// pixel value is the little-endian number of its bytes, so B, G, R bytes read as 0x00RRGGBB
// (PAL_BGR).
#include <algorithm>

#include "gdi-private.h"

namespace nx::gdi::detail {
namespace {

// The value goes in magic_mode of every palette this file creates, before the object is
// registered.
constexpr ULONG kPaletteMagic = 0x4C415031;  // "1PAL"

// Index of the lowest set bit, found by counting trailing zeros; 0 for an empty mask, where the
// loop would never end. Example: 0x03E0 gives 5.
int mask_shift(ULONG m) {
  if (m == 0) return 0;
  int s = 0;
  while (((m >> s) & 1) == 0) ++s;
  return s;
}
// Largest value the field can hold once shifted down: 0x03E0 gives 0x3E0 >> 5 = 31.
ULONG mask_max(ULONG m) {
  return m == 0 ? 0 : (m >> mask_shift(m));
}

// True when entry i is within ±1 of round(i * 255 / (n - 1)) on all three channels. For n = 16,
// entry 1 must sit near (255 + 7) / 15 = 17. Fewer than two entries never count as a ramp.
bool is_gray_ramp(const std::vector<ULONG>& colors) {
  const std::size_t n = colors.size();
  if (n < 2) return false;
  for (std::size_t i = 0; i < n; ++i) {
    ULONG g = static_cast<ULONG>((i * 255 + (n - 1) / 2) / (n - 1));
    ULONG c = colors[i] & 0xFFFFFF;
    // Written as v + 1 >= g rather than v >= g - 1 so the unsigned comparison cannot wrap when g
    // is 0.
    auto near = [g](ULONG v) { return v + 1 >= g && v <= g + 1; };
    if (!near(red_of(c)) || !near(green_of(c)) || !near(blue_of(c))) return false;
  }
  return true;
}

// Drops each entry's top byte before testing for a gray ramp, so the stored colours and the flag
// agree with what decode_pixel returns.
PaletteData make_indexed(std::vector<ULONG> colors) {
  PaletteData p;
  p.mode = PAL_INDEXED;
  for (ULONG& c : colors) c &= 0xFFFFFF;
  p.gray_ramp = is_gray_ramp(colors);
  p.colors = std::move(colors);
  return p;
}

// n - 1 is a divisor, so n must be at least 2; the callers here pass 2, 16 or 256.
PaletteData gray_palette(std::size_t n) {
  std::vector<ULONG> c(n);
  for (std::size_t i = 0; i < n; ++i) {
    ULONG g = static_cast<ULONG>((i * 255 + (n - 1) / 2) / (n - 1));
    c[i] = rgb(g, g, g);
  }
  return make_indexed(std::move(c));
}

// Points into the palette object itself, so edits through it change the palette; nullptr for
// anything not registered as a palette.
PaletteData* palette_data(HPALETTE hpal) {
  if (!is_object(hpal, Kind::palette)) return nullptr;
  return &reinterpret_cast<PaletteObj*>(hpal)->data;
}

}  // namespace

// 0 marks an unknown format; create_xlate rejects it.
int format_bits(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    case BMF_24BPP:
      return 24;
    case BMF_32BPP:
      return 32;
    default:
      return 0;
  }
}

// The palette used when a translation is given no palette handle: gray ramps for indexed formats,
// 5-5-5 masks for 16 bpp, and BGR for 24 bpp, 32 bpp and anything unknown.
PaletteData default_palette(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP:
      return gray_palette(2);
    case BMF_4BPP:
      return gray_palette(16);
    case BMF_8BPP:
      return gray_palette(256);
    case BMF_16BPP: {
      PaletteData p;
      p.mode = PAL_BITFIELDS;
      p.masks[0] = 0x7C00;
      p.masks[1] = 0x03E0;
      p.masks[2] = 0x001F;
      return p;
    }
    default: {
      PaletteData p;
      p.mode = PAL_BGR;
      return p;
    }
  }
}

// RGB and BGR layouts have no data beyond the mode, so equal modes are enough for them.
bool same_layout(const PaletteData& a, const PaletteData& b) {
  if (a.mode != b.mode) return false;
  switch (a.mode) {
    case PAL_INDEXED:
      return a.colors == b.colors;
    case PAL_BITFIELDS:
      return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
    default:
      return true;
  }
}

// Pixel value to 0x00BBGGRR. An index past the table reads as black. Bitfield channels are scaled
// to 0..255 with rounding: the 5-bit value 16 gives (16 * 255 + 15) / 31 = 132. bits is not used
// here.
ULONG decode_pixel(const PaletteData& pal, int bits, ULONG value) {
  switch (pal.mode) {
    case PAL_INDEXED:
      return value < pal.colors.size() ? pal.colors[value] : 0;
    case PAL_BITFIELDS: {
      ULONG out[3];
      for (int i = 0; i < 3; ++i) {
        ULONG m = pal.masks[i], mx = mask_max(m);
        out[i] = mx == 0 ? 0 : (((value & m) >> mask_shift(m)) * 255 + mx / 2) / mx;
      }
      return rgb(out[0], out[1], out[2]);
    }
    case PAL_RGB:
      return value & 0xFFFFFF;
    default:
      (void)bits;
      return rgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  }
}

// 0x00BBGGRR to a pixel value, the inverse of decode_pixel. A gray ramp is indexed straight from
// luminance: for n = 16 and luminance 128, (128 * 15 + 127) / 255 = 8.
ULONG encode_pixel(const PaletteData& pal, int bits, ULONG colour) {
  switch (pal.mode) {
    case PAL_INDEXED: {
      const std::size_t n = pal.colors.size();
      if (n == 0) return 0;
      // Otherwise every colour is searched by a distance weighted 30/59/11 on red, green and blue.
      if (pal.gray_ramp) return static_cast<ULONG>((luminance(colour) * (n - 1) + 127) / 255);
      // Nearest entry by squared distance; ties keep the lower index.
      ULONG best = 0;
      long best_d = -1;
      // Only indexes the format can hold are candidates: a 256-entry palette on a 4-bpp surface
      // searches entries 0..15. With 0 or 32 bits, every entry is searched.
      const std::size_t limit = bits > 0 && bits < 32 ? std::min<std::size_t>(n, std::size_t{1} << bits) : n;
      for (std::size_t i = 0; i < limit; ++i) {
        long dr = static_cast<long>(red_of(colour)) - static_cast<long>(red_of(pal.colors[i]));
        long dg = static_cast<long>(green_of(colour)) - static_cast<long>(green_of(pal.colors[i]));
        long db = static_cast<long>(blue_of(colour)) - static_cast<long>(blue_of(pal.colors[i]));
        long d = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        if (best_d < 0 || d < best_d) {
          best_d = d;
          best = static_cast<ULONG>(i);
        }
      }
      return best;
    }
    case PAL_BITFIELDS: {
      ULONG v = 0;
      const ULONG ch[3] = {red_of(colour), green_of(colour), blue_of(colour)};
      for (int i = 0; i < 3; ++i) {
        ULONG m = pal.masks[i], mx = mask_max(m);
        // Each channel is scaled down with rounding: 255 in a 5-bit field gives (255 * 31 + 127) /
        // 255 = 31.
        v |= ((ch[i] * mx + 127) / 255) << mask_shift(m);
      }
      return v;
    }
    case PAL_RGB:
      return colour & 0xFFFFFF;
    default:
      return (red_of(colour) << 16) | (green_of(colour) << 8) | blue_of(colour);
  }
}

// nullptr for a driver's own XLATEOBJ, which XLATEOBJ_iXlate then handles through its public
// fields only.
Xlate* xlate_from(XLATEOBJ* pxlo) {
  return is_object(pxlo, Kind::xlate) ? reinterpret_cast<Xlate*>(pxlo) : nullptr;
}

}  // namespace nx::gdi::detail

using namespace nx::gdi::detail;

// The object is registered only after the mode checks pass; every failure path deletes it first.
// Indexed palettes take 1..65536 colours, copied out of pulColors. Bitfield masks are stored as
// given.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue) {
  auto* obj = new (std::nothrow) PaletteObj;
  if (obj == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  obj->magic_mode = kPaletteMagic;
  switch (iMode) {
    case PAL_INDEXED:
      if (cColors == 0 || pulColors == nullptr || cColors > 65536) {
        delete obj;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      try {
        obj->data = make_indexed(std::vector<ULONG>(pulColors, pulColors + cColors));
      } catch (const std::bad_alloc&) {
        delete obj;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      break;
    case PAL_BITFIELDS:
      obj->data.mode = PAL_BITFIELDS;
      obj->data.masks[0] = flRed;
      obj->data.masks[1] = flGreen;
      obj->data.masks[2] = flBlue;
      break;
    case PAL_RGB:
    case PAL_BGR:
      obj->data.mode = iMode;
      break;
    default:
      delete obj;
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  register_object(obj, Kind::palette);
  return reinterpret_cast<HPALETTE>(obj);
}

// Translations built earlier keep working, because create_xlate copies the palette data into the
// Xlate.
BOOL EngDeletePalette(HPALETTE hpal) {
  if (!is_object(hpal, Kind::palette)) return fail(ERROR_INVALID_HANDLE);
  unregister_object(hpal);
  delete reinterpret_cast<PaletteObj*>(hpal);
  return TRUE;
}

// A null pulColors asks for the count: 3 masks, or all colours of an indexed palette. Otherwise at
// most cColors values are copied and their number returned. RGB and BGR palettes return 0 after
// *piMode is set.
ULONG EngQueryPalette(HPALETTE hpal, ULONG* piMode, ULONG cColors, ULONG* pulColors) {
  PaletteData* p = palette_data(hpal);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (piMode) *piMode = p->mode;
  if (p->mode == PAL_BITFIELDS) {
    if (pulColors == nullptr) return 3;
    ULONG n = std::min<ULONG>(cColors, 3);
    std::copy_n(p->masks, n, pulColors);
    return n;
  }
  if (p->mode != PAL_INDEXED) return 0;
  const ULONG total = static_cast<ULONG>(p->colors.size());
  if (pulColors == nullptr) return total;
  ULONG n = std::min(cColors, total);
  std::copy_n(p->colors.begin(), n, pulColors);
  return n;
}

// A null translation and an XO_TRIVIAL one pass values through unchanged. An indexed source always
// goes through the table built by create_xlate, so an index past the table gives 0. Any other own
// translation decodes to a colour and encodes again.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (pxlo == nullptr) return iColor;
  if (Xlate* x = xlate_from(pxlo)) {
    if (!x->table.empty()) return iColor < x->table.size() ? x->table[iColor] : 0;
    if (pxlo->flXlate & XO_TRIVIAL) return iColor;
    return encode_pixel(x->dst, format_bits(x->dst_format),
                        decode_pixel(x->src, format_bits(x->src_format), iColor));
  }
  // A driver's own XLATEOBJ is used only through its table, and only for an index inside it.
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr && iColor < pxlo->cEntries)
    return pxlo->pulXlate[iColor];
  return iColor;
}

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  Xlate* x = xlate_from(pxlo);
  // XO_DESTDCPALETTE returns the same destination palette as XO_DESTPALETTE.
  if (x == nullptr || (iPal != XO_SRCPALETTE && iPal != XO_DESTPALETTE && iPal != XO_DESTDCPALETTE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const PaletteData& p = iPal == XO_SRCPALETTE ? x->src : x->dst;
  if (p.mode == PAL_BITFIELDS) {
    if (pPal == nullptr) return 3;
    ULONG n = std::min<ULONG>(cPal, 3);
    std::copy_n(p.masks, n, pPal);
    return n;
  }
  if (p.mode != PAL_INDEXED) return 0;
  const ULONG total = static_cast<ULONG>(p.colors.size());
  if (pPal == nullptr) return total;
  ULONG n = std::min(cPal, total);
  std::copy_n(p.colors.begin(), n, pPal);
  return n;
}

namespace nx::gdi {

// A null palette handle stands for the format's default_palette. Both palettes are copied by
// value, so the Xlate does not depend on the handles afterwards.
XLATEOBJ* create_xlate(HPALETTE src, ULONG src_format, HPALETTE dst, ULONG dst_format) {
  const int sbits = format_bits(src_format), dbits = format_bits(dst_format);
  if (sbits == 0 || dbits == 0 || (src != nullptr && palette_data(src) == nullptr) ||
      (dst != nullptr && palette_data(dst) == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto x = std::make_unique<Xlate>();
    x->src_format = src_format;
    x->dst_format = dst_format;
    x->src = src ? *palette_data(src) : default_palette(src_format);
    x->dst = dst ? *palette_data(dst) : default_palette(dst_format);
    x->xo.iUniq = next_uniq();
    x->xo.iSrcType = static_cast<USHORT>(x->src.mode);
    x->xo.iDstType = static_cast<USHORT>(x->dst.mode);
    if (dbits == 1) x->xo.flXlate |= XO_TO_MONO;
    // XO_TRIVIAL needs the same format as well as the same layout, since the same masks at
    // different depths encode pixels differently.
    if (src_format == dst_format && same_layout(x->src, x->dst)) x->xo.flXlate |= XO_TRIVIAL;
    if (x->src.mode == PAL_INDEXED) {
      // The table covers only indexes the source format can hold, capped at 2^16: an 8-bpp source
      // with 300 colours gets 256 entries.
      const std::size_t n =
          std::min<std::size_t>(x->src.colors.size(), std::size_t{1} << std::min(sbits, 16));
      x->table.resize(n);
      for (std::size_t i = 0; i < n; ++i) x->table[i] = encode_pixel(x->dst, dbits, x->src.colors[i]);
      x->xo.flXlate |= XO_TABLE;
      x->xo.cEntries = static_cast<ULONG>(n);
      // pulXlate points into the vector, so it stays valid until delete_xlate.
      x->xo.pulXlate = x->table.data();
    }
    register_object(x.get(), Kind::xlate);
    // Ownership passes to the registry; xlate_from later turns this pointer back into the Xlate.
    return &x.release()->xo;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Pointers that are not registered translations are ignored.
void delete_xlate(XLATEOBJ* pxlo) {
  Xlate* x = xlate_from(pxlo);
  if (x == nullptr) return;
  unregister_object(x);
  delete x;
}

}  // namespace nx::gdi
