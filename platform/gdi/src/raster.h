// The row machinery every drawing call is built on.
//
// A drawing call is cut into destination rows. For each row the source, the brush pattern and the
// mask are first produced as buffers laid out exactly like the destination row (same bits per
// pixel, same bit offset inside the first byte), then one raster operation combines them into the
// destination bytes, 64 bits at a time, with masks for the partial bytes at both ends. Nothing
// in a pixel loop is a virtual or indirect call; the per-format work is chosen once per row.
#pragma once

#include <algorithm>
#include <span>

#include "gdi-private.h"

namespace nx::gdi::detail {

// ---- row layout ------------------------------------------------------------------------------------
struct RowSpan {
  std::size_t byte0 = 0;   // first destination byte of the row touched
  std::size_t nbytes = 0;  // bytes touched
  int bitoff = 0;          // bit offset of pixel x0 inside the first byte (MSB first)
  BYTE fmask = 0xFF;       // bits of the first byte that belong to the span
  BYTE lmask = 0xFF;       // bits of the last byte that belong to the span
};
RowSpan row_span(int bits, LONG x0, LONG x1);

// Pixel access inside a row (x counts pixels from the row start).
inline ULONG get_pixel(const BYTE* row, int bits, LONG x) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8:
      return row[x];
    case 16:
      return row[2 * x] | (static_cast<ULONG>(row[2 * x + 1]) << 8);
    case 24:
      return row[3 * x] | (static_cast<ULONG>(row[3 * x + 1]) << 8) |
             (static_cast<ULONG>(row[3 * x + 2]) << 16);
    default:
      return row[4 * x] | (static_cast<ULONG>(row[4 * x + 1]) << 8) |
             (static_cast<ULONG>(row[4 * x + 2]) << 16) | (static_cast<ULONG>(row[4 * x + 3]) << 24);
  }
}
// Writes pixel i of a span buffer whose first pixel sits at bit `bitoff`.
inline void put_pixel(BYTE* buf, int bits, int bitoff, LONG i, ULONG v) {
  switch (bits) {
    case 1: {
      const LONG b = bitoff + i;
      const BYTE m = static_cast<BYTE>(0x80 >> (b & 7));
      if (v & 1)
        buf[b >> 3] |= m;
      else
        buf[b >> 3] &= static_cast<BYTE>(~m);
      break;
    }
    case 4: {
      const LONG b = bitoff / 4 + i;
      BYTE& t = buf[b >> 1];
      t = (b & 1) ? static_cast<BYTE>((t & 0xF0) | (v & 0xF))
                  : static_cast<BYTE>((t & 0x0F) | ((v & 0xF) << 4));
      break;
    }
    case 8:
      buf[i] = static_cast<BYTE>(v);
      break;
    case 16:
      buf[2 * i] = static_cast<BYTE>(v);
      buf[2 * i + 1] = static_cast<BYTE>(v >> 8);
      break;
    case 24:
      buf[3 * i] = static_cast<BYTE>(v);
      buf[3 * i + 1] = static_cast<BYTE>(v >> 8);
      buf[3 * i + 2] = static_cast<BYTE>(v >> 16);
      break;
    default:
      buf[4 * i] = static_cast<BYTE>(v);
      buf[4 * i + 1] = static_cast<BYTE>(v >> 8);
      buf[4 * i + 2] = static_cast<BYTE>(v >> 16);
      buf[4 * i + 3] = static_cast<BYTE>(v >> 24);
      break;
  }
}
// Fills n pixels of a span buffer with one value.
void fill_pixels(BYTE* buf, int bits, int bitoff, LONG n, ULONG v);
// Copies nbits bits starting at bit `sbit` of src (row of src_bytes bytes) to dst starting at
// bit `dbit` (0..7) of dst[0]; bits outside the source row read as 0.
void copy_bits(const BYTE* src, std::size_t src_bytes, long long sbit, BYTE* dst, int dbit, long long nbits);

// ---- raster operations -------------------------------------------------------------------------------
constexpr bool rop3_uses_source(BYTE r) {
  return ((r >> 2) ^ r) & 0x33;
}
constexpr bool rop3_uses_pattern(BYTE r) {
  return ((r >> 4) ^ r) & 0x0F;
}
constexpr bool rop4_uses_source(ROP4 r) {
  return rop3_uses_source(r & 0xFF) || rop3_uses_source((r >> 8) & 0xFF);
}
constexpr bool rop4_uses_pattern(ROP4 r) {
  return rop3_uses_pattern(r & 0xFF) || rop3_uses_pattern((r >> 8) & 0xFF);
}
constexpr bool rop4_uses_mask(ROP4 r) {
  return (r & 0xFF) != ((r >> 8) & 0xFF);
}
// ROP3 of a binary (pen, destination) operation 1..16.
constexpr BYTE rop2_to_rop3(ULONG r2) {
  constexpr BYTE t[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                          0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  return r2 >= 1 && r2 <= 16 ? t[r2 - 1] : 0xAA;
}
// ROP4 of a mix: foreground operation where the mask is 1, background where it is 0.
constexpr ROP4 mix_to_rop4(MIX mix) {
  const ULONG fg = mix & 0xFF, bg = (mix >> 8) & 0xFF;
  return rop2_to_rop3(fg) | (static_cast<ROP4>(rop2_to_rop3(bg == 0 ? fg : bg)) << 8);
}

// d = rop(p, s, d) on one span; m (expanded mask, 1 = foreground) chooses between the low and
// high byte of rop4. s, p, m may be nullptr when the operation does not use them.
void combine_row(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, const RowSpan& span, ROP4 rop4);

// ---- halftoning ----------------------------------------------------------------------------------------
// The device's threshold cell placed on the destination: pixel (x, y) uses the threshold at
// ((x - org.x) mod cx, (y - org.y) mod cy).
struct Halftone {
  const BYTE* thr = nullptr;
  LONG cx = 0, cy = 0;
  POINTL org{0, 0};
  ULONG black = 0, white = 1;  // destination indexes
  // The threshold row for destination row y starting at destination x0, cx entries then wrap.
  const BYTE* row(LONG y) const { return thr + static_cast<std::ptrdiff_t>(mod(y - org.y, cy)) * cx; }
  LONG col(LONG x) const { return mod(x - org.x, cx); }
  static LONG mod(LONG a, LONG m) {
    LONG r = a % m;
    return r < 0 ? r + m : r;
  }
};
// A 1-bpp destination's halftone (device pattern, or the built-in ordered dither without a
// device). False for other formats.
bool halftone_for(const Raster& dst, const POINTL* org, Halftone& ht);
// One destination row from grays: white where gray >= threshold (thresholds of 0 count as 1,
// so black stays black).
void halftone_grays(const Halftone& ht, LONG y, LONG x0, LONG n, const BYTE* grays, BYTE* out, int bitoff);
const BYTE* builtin_thresholds();  // 8 x 8

// Colours (0x00BBGGRR) to one destination row; ht (1-bpp destinations only) halftones them.
void encode_colours(const Raster& dst, const Halftone* ht, LONG y, LONG x0, LONG n, const ULONG* colours,
                    BYTE* out, int bitoff);

// ---- the rows of a drawing call
// ---------------------------------------------------------------------------- Source pixels as destination
// pixels.
struct SourceRows {
  Raster src;
  // Unstretched: source (x + dx, y + dy). Stretched: xmap/ymap give the source column/row of each
  // destination column/row counted from (xbase, ybase).
  LONG dx = 0, dy = 0;
  bool stretched = false;
  std::vector<LONG> xmap, ymap;
  LONG xbase = 0, ybase = 0;
  // Conversion.
  enum class Mode { same, table, direct, gray_halftone } mode = Mode::same;
  bool invert = false;       // same 1-bpp layout with the two colours swapped
  std::vector<ULONG> lut;    // table: source index -> destination value (or gray)
  bool gray_source = false;  // gray_halftone from 8-bit values that are their own gray
  const XLATEOBJ* foreign = nullptr;
  PaletteData dst_pal;
  int dst_bits = 0;
  Halftone ht;
  // Produces destination columns [x0, x1) of destination row y.
  void row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff) const;
};
// Sets up the conversion from psoSrc through pxlo to dst (halftone: gray halftoning onto 1 bpp).
bool prepare_source(SourceRows& rows, const Raster& src, XLATEOBJ* pxlo, const Raster& dst, bool halftone,
                    const POINTL* ht_org);
// Colour of a source pixel value through the translation (for blending and transparency).
ULONG source_colour(const Raster& src, XLATEOBJ* pxlo, ULONG value);

// Brush pixels as destination pixels.
struct PatternRows {
  bool solid = true;
  ULONG solid_value = 0;
  bool halftone_solid = false;  // solid gray halftoned on 1 bpp
  BYTE gray = 0;
  Halftone ht;
  LONG w = 0, h = 0;
  POINTL org{0, 0};
  std::vector<ULONG> values;  // w x h destination values (tile)
  std::vector<SHORT> grays;   // w x h: gray to halftone, or -1 when values[] holds the pixel
  std::vector<BYTE> opaque;   // w x h: 0 where a transparent hatch background shows
  bool transparent = false;
  // Halftoned solid rows repeat every cell height: the rows made for one span are kept.
  mutable std::vector<BYTE> cache;
  mutable std::vector<BYTE> cached;  // per cell row: made yet
  mutable LONG cache_x0 = 0, cache_x1 = 0;
  mutable std::size_t cache_bytes = 0;
  void row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff, int bits) const;
  // Expanded mask row: all bits of a pixel 1 where the brush is opaque.
  void opaque_row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff, int bits) const;
};
bool prepare_pattern(PatternRows& rows, BRUSHOBJ* pbo, const Raster& dst, const POINTL* org);

// A 1-bpp mask: mask (x + dx, y + dy) for destination (x, y), expanded to destination pixels.
struct MaskRows {
  Raster mask;
  LONG dx = 0, dy = 0;
  void row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff, int bits) const;
};
// Expands a packed 1-bpp row (bit i = pixel i, starting at bit `srcbit` of `bits1`) into a
// destination-layout mask (every bit of a pixel set where the 1-bpp bit is set).
void expand_mask(const BYTE* bits1, long long srcbit, LONG n, BYTE* out, int bitoff, int bits,
                 std::size_t src_bytes);

// Runs one raster operation over rectangles (already inside the destination) of dst.
BOOL blit_rects(const Raster& dst, std::span<const RECTL> rects, const SourceRows* src,
                const PatternRows* pat, const MaskRows* mask, ROP4 rop4);

// Scratch rows reused by the calls of one thread.
BYTE* scratch(int which, std::size_t bytes);

// Rectangle of the destination surface.
inline RECTL raster_bounds(const Raster& r) {
  return RECTL{0, 0, r.cx, r.cy};
}

// A copy of a source raster's rectangle when it overlaps the destination's memory.
struct RasterCopy {
  std::vector<BYTE> bytes;
};
// If src and dst share memory, copies the source rows [y0, y1) and repoints src at the copy.
void detach_overlap(Raster& src, const Raster& dst, LONG y0, LONG y1, RasterCopy& keep);

// Guard for the Eng* entry points: no exception leaves them.
template <class F>
BOOL guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace nx::gdi::detail

namespace nx::gdi::detail {

// Drawing calls that compute a colour per destination pixel (blending, gradients, parallelogram
// and transparent blits): produce(y, x0, x1, colours, cover) fills one row's colours and a 0/1
// coverage byte per pixel and returns false when nothing in the row is covered. Covered pixels
// are replaced by their colour (halftoned on 1-bpp destinations when ht is given).
template <class F>
BOOL draw_colour_rows(const Raster& dst, std::span<const RECTL> rects, const Halftone* ht, F&& produce) {
  for (const RECTL& r : rects) {
    const RECTL c = rect_intersect(r, raster_bounds(dst));
    if (rect_empty(c)) continue;
    const LONG n = c.right - c.left;
    const RowSpan sp = row_span(dst.bits, c.left, c.right);
    std::vector<ULONG> colours(static_cast<std::size_t>(n));
    std::vector<BYTE> cover(static_cast<std::size_t>(n));
    BYTE* sbuf = scratch(0, sp.nbytes + 8);
    BYTE* mbuf = scratch(2, sp.nbytes + 8);
    for (LONG y = c.top; y < c.bottom; ++y) {
      if (!produce(y, c.left, c.right, colours.data(), cover.data())) continue;
      std::memset(sbuf, 0, sp.nbytes);
      encode_colours(dst, ht, y, c.left, n, colours.data(), sbuf, sp.bitoff);
      for (LONG i = 0; i < n; ++i) put_pixel(mbuf, dst.bits, sp.bitoff, i, cover[i] ? 0xFFFFFFFF : 0);
      combine_row(dst.row(y) + sp.byte0, sbuf, nullptr, mbuf, sp, 0xAACC);
    }
  }
  return TRUE;
}

// Nearest-pixel map of destination cells [d0, d0 + dn) onto source cells [s0, s0 + sn) (mirrored
// when flip): the source cell under each destination cell's centre.
inline LONG stretch_cell(LONG i, LONG dn, LONG s0, LONG sn, bool flip) {
  const long long u = ((2LL * i + 1) * sn) / (2LL * dn);
  return flip ? static_cast<LONG>(s0 + sn - 1 - u) : static_cast<LONG>(s0 + u);
}

// Fills horizontal spans [x0, x1) of row y with a brush and a raster operation, inside the clip
// rectangles.
void fill_span(const Raster& dst, std::span<const RECTL> clip, LONG y, LONG x0, LONG x1,
               const PatternRows& pat, ROP4 rop4);

}  // namespace nx::gdi::detail
