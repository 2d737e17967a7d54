// Source rows: reading a source bitmap (unstretched or through column/row maps) and converting
// its pixels to the destination's, through the translation object's source palette.
//
// The destination's own palette decides what is written: an 8-bpp plane receives gray even when
// the translation was made for an 8-8-8 device palette, a 1-bpp plane receives the nearest of its
// two colours, or the halftone of the gray for HALFTONE stretches.
#include <cstdint>
#include <cstring>

#include "raster.h"

namespace nx::gdi::detail {
namespace {

// Reads pixel x of a row packed at SB bits per pixel. Sub-byte depths are most-significant-bit
// first: at 1 bpp, x = 10 is byte 1, shifted right by 7 - 2 = 5. At 4 bpp, even x is the high
// nibble. Wider pixels are little-endian, and the 32-bit case keeps only the low three bytes, so
// it never returns more than 0xFFFFFF.
template <int SB>
inline ULONG px(const BYTE* row, LONG x) {
  if constexpr (SB == 1)
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  else if constexpr (SB == 4)
    return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
  else if constexpr (SB == 8)
    return row[x];
  else if constexpr (SB == 16)
    return row[2 * x] | (static_cast<ULONG>(row[2 * x + 1]) << 8);
  else if constexpr (SB == 24)
    return row[3 * x] | (static_cast<ULONG>(row[3 * x + 1]) << 8) |
           (static_cast<ULONG>(row[3 * x + 2]) << 16);
  else
    return row[4 * x] | (static_cast<ULONG>(row[4 * x + 1]) << 8) |
           (static_cast<ULONG>(row[4 * x + 2]) << 16);
}

// Calls f(i, value) for the n source pixels of one destination row.
template <int SB, class F>
inline void each_pixel(const BYTE* srow, LONG sx0, const LONG* xmap, LONG n, F&& f) {
  // A null xmap means an unstretched row, read from consecutive columns starting at sx0. Otherwise
  // xmap[i] names the source column for output pixel i.
  if (xmap)
    for (LONG i = 0; i < n; ++i) f(i, px<SB>(srow, xmap[i]));
  else
    for (LONG i = 0; i < n; ++i) f(i, px<SB>(srow, sx0 + i));
}

template <class F>
inline void dispatch(int bits, const BYTE* srow, LONG sx0, const LONG* xmap, LONG n, F&& f) {
  // Turns the run-time depth into a template argument, so the per-pixel read has no depth test.
  // Any depth other than 1, 4, 8, 16 or 24 is read as 32-bit.
  switch (bits) {
    case 1:
      each_pixel<1>(srow, sx0, xmap, n, f);
      break;
    case 4:
      each_pixel<4>(srow, sx0, xmap, n, f);
      break;
    case 8:
      each_pixel<8>(srow, sx0, xmap, n, f);
      break;
    case 16:
      each_pixel<16>(srow, sx0, xmap, n, f);
      break;
    case 24:
      each_pixel<24>(srow, sx0, xmap, n, f);
      break;
    default:
      each_pixel<32>(srow, sx0, xmap, n, f);
      break;
  }
}

// The weights 77 + 151 + 28 sum to 256, so the shift keeps the result in 0..255. White 0xFFFFFF
// gives 255 * 256 >> 8 = 255.
inline BYTE bgr_gray(ULONG v) {  // v = 0x00RRGGBB
  return static_cast<BYTE>((77 * ((v >> 16) & 0xFF) + 151 * ((v >> 8) & 0xFF) + 28 * (v & 0xFF)) >> 8);
}

// Grays of n unstretched 24-bit pixels. Most of a printed page is white paper, so runs of 8 white
// pixels (24 bytes of 0xFF) are found with three word compares and skip the weighting.
void bgr24_grays(const BYTE* p, LONG n, BYTE* grays) {
  LONG i = 0;
  // The words are loaded with memcpy because p need not be aligned. Their AND is all ones only
  // when all 24 bytes are 0xFF. For n = 20, two blocks cover 16 pixels and the tail loop does the
  // last 4.
  for (; i + 8 <= n; i += 8, p += 24) {
    std::uint64_t a, b, c;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&c, p + 16, 8);
    if ((a & b & c) == ~std::uint64_t{0}) {
      std::memset(grays + i, 0xFF, 8);
      continue;
    }
    for (int k = 0; k < 8; ++k) grays[i + k] = bgr_gray(px<24>(p, k));
  }
  for (; i < n; ++i, p += 3) grays[i] = bgr_gray(px<24>(p, 0));
}

}  // namespace

// Decodes through the translation's source palette when pxlo carries one, otherwise through the
// bitmap's own palette.
ULONG source_colour(const Raster& src, XLATEOBJ* pxlo, ULONG value) {
  if (Xlate* x = xlate_from(pxlo)) return decode_pixel(x->src, src.bits, value);
  return decode_pixel(src.palette, src.bits, value);
}

// Picks the first mode that applies, in this order: driver table, gray halftone, unchanged copy,
// inverted 1-bpp copy, lookup table, per-pixel conversion. A driver table therefore wins even for
// HALFTONE. It returns true on every path.
bool prepare_source(SourceRows& rows, const Raster& src, XLATEOBJ* pxlo, const Raster& dst, bool halftone,
                    const POINTL* ht_org) {
  rows.src = src;
  rows.dst_bits = dst.bits;
  rows.dst_pal = dst.palette;
  Xlate* x = xlate_from(pxlo);
  if (x != nullptr) rows.src.palette = x->src;
  const PaletteData& sp = rows.src.palette;
  const int sb = src.bits, db = dst.bits;
  // The table is indexed by source value and sized 1 << sb. Entries past cEntries stay 0: with sb
  // = 4 and cEntries = 2, indices 2..15 map to 0.
  if (x == nullptr && pxlo != nullptr && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr && sb <= 8) {
    // A driver's own table names destination values directly.
    rows.mode = SourceRows::Mode::table;
    rows.lut.assign(std::size_t{1} << sb, 0);
    for (ULONG i = 0; i < rows.lut.size() && i < pxlo->cEntries; ++i) rows.lut[i] = pxlo->pulXlate[i];
    return true;
  }
  // Indexed sources get a table of luminance per index. gray_source stays true only for 8-bit
  // sources whose index i decodes to gray i, which lets row() halftone the source bytes without a
  // table.
  if (halftone && db == 1) {
    rows.mode = SourceRows::Mode::gray_halftone;
    halftone_for(dst, ht_org, rows.ht);
    if (sb <= 8) {
      rows.lut.resize(std::size_t{1} << sb);
      for (ULONG i = 0; i < rows.lut.size(); ++i) rows.lut[i] = luminance(decode_pixel(sp, sb, i));
      rows.gray_source = sb == 8;
      for (ULONG i = 0; i < rows.lut.size() && rows.gray_source; ++i) rows.gray_source = rows.lut[i] == i;
    }
    return true;
  }
  // Same depth and same palette layout: pixels are copied unchanged.
  if (sb == db && same_layout(sp, dst.palette)) {
    rows.mode = SourceRows::Mode::same;
    return true;
  }
  // 1-bpp to 1-bpp where the two source colours land on different destination bits is a copy,
  // inverted when source 0 maps to 1. If both map to one bit, the general table below handles it.
  if (sb == 1 && db == 1) {
    const ULONG m0 = encode_pixel(dst.palette, 1, decode_pixel(sp, 1, 0));
    const ULONG m1 = encode_pixel(dst.palette, 1, decode_pixel(sp, 1, 1));
    if (m0 != m1) {
      rows.mode = SourceRows::Mode::same;
      rows.invert = m0 == 1;
      return true;
    }
  }
  // Precomputes the destination value of every possible source value, e.g. 256 entries for 8 bpp.
  if (sb <= 8) {
    rows.mode = SourceRows::Mode::table;
    rows.lut.resize(std::size_t{1} << sb);
    for (ULONG i = 0; i < rows.lut.size(); ++i)
      rows.lut[i] = encode_pixel(dst.palette, db, decode_pixel(sp, sb, i));
    return true;
  }
  // Sources deeper than 8 bpp have no table and are converted pixel by pixel in row().
  rows.mode = SourceRows::Mode::direct;
  return true;
}

// Writes destination pixels [x0, x1) of destination row y into out, starting bitoff bits into its
// first byte. The stretch maps are indexed relative to xbase and ybase.
void SourceRows::row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff) const {
  const LONG n = x1 - x0;
  const LONG sy = stretched ? ymap[static_cast<std::size_t>(y - ybase)] : y + dy;
  if (n <= 0) return;
  // Source rows outside the bitmap produce zero pixels, not a skipped row.
  if (sy < 0 || sy >= src.cy) {
    fill_pixels(out, dst_bits, bitoff, n, 0);
    return;
  }
  const BYTE* srow = src.row(sy);
  const LONG* xm = stretched ? xmap.data() + (x0 - xbase) : nullptr;
  const LONG sx0 = x0 + dx;
  const int sb = src.bits;
  switch (mode) {
    case Mode::same: {
      // Sub-byte copies start at bit sx0 * sb of the source row. The inversion covers whole bytes:
      // bitoff = 3, n = 10 at 1 bpp gives (3 + 10 + 7) / 8 = 2 bytes.
      if (xm == nullptr && sb <= 4) {
        const std::size_t row_bytes = static_cast<std::size_t>((static_cast<long long>(src.cx) * sb + 7) / 8);
        copy_bits(srow, row_bytes, static_cast<long long>(sx0) * sb, out, bitoff,
                  static_cast<long long>(n) * sb);
        if (invert) {
          const std::size_t nb = static_cast<std::size_t>((bitoff + n * sb + 7) / 8);
          for (std::size_t k = 0; k < nb; ++k) out[k] = static_cast<BYTE>(~out[k]);
        }
      } else if (xm == nullptr) {
        // From 8 bpp up, pixels are whole bytes, so the run is one memcpy of sb / 8 bytes per
        // pixel.
        std::memcpy(out, srow + static_cast<std::size_t>(sx0) * (sb / 8),
                    static_cast<std::size_t>(n) * (sb / 8));
      } else {
        // invert is only set in the 1-bpp case, so XOR with 1 flips exactly that pixel's bit.
        const ULONG flip = invert ? 1 : 0;
        dispatch(sb, srow, sx0, xm, n,
                 [&](LONG i, ULONG v) { put_pixel(out, dst_bits, bitoff, i, v ^ flip); });
      }
      break;
    }
    case Mode::table: {
      const ULONG* lt = lut.data();
      const ULONG lmax = static_cast<ULONG>(lut.size());
      // 8-bpp destinations take one byte per pixel directly. Values past the table write 0.
      if (dst_bits == 8)
        dispatch(sb, srow, sx0, xm, n,
                 [&](LONG i, ULONG v) { out[i] = static_cast<BYTE>(v < lmax ? lt[v] : 0); });
      else
        dispatch(sb, srow, sx0, xm, n,
                 [&](LONG i, ULONG v) { put_pixel(out, dst_bits, bitoff, i, v < lmax ? lt[v] : 0); });
      break;
    }
    case Mode::direct: {
      const PaletteData& sp = src.palette;
      // A full 256-entry gray ramp holds gray i at index i, so the BGR weighting gives the stored
      // value directly, without encode_pixel.
      if (dst_bits == 8 && dst_pal.gray_ramp && dst_pal.colors.size() == 256 && sp.mode == PAL_BGR) {
        dispatch(sb, srow, sx0, xm, n, [&](LONG i, ULONG v) { out[i] = bgr_gray(v); });
        break;
      }
      // The sentinel cannot equal any value px returns, since those never exceed 0xFFFFFF, so the
      // first pixel always encodes. Runs of equal source values then encode only once.
      ULONG last_v = 0xFFFFFFFF, last_d = 0;
      dispatch(sb, srow, sx0, xm, n, [&](LONG i, ULONG v) {
        if (v != last_v) {
          last_v = v;
          last_d = encode_pixel(dst_pal, dst_bits, decode_pixel(sp, sb, v));
        }
        put_pixel(out, dst_bits, bitoff, i, last_d);
      });
      break;
    }
    case Mode::gray_halftone: {
      // Grays for the row go into scratch slot 5. The gray-source path skips it and passes the
      // source bytes themselves as grays.
      BYTE* grays = scratch(5, static_cast<std::size_t>(n));
      if (gray_source && xm == nullptr) {
        // A gray page (the PDF renderer's gray output) is halftoned straight from its rows.
        halftone_grays(ht, y, x0, n, srow + sx0, out, bitoff);
        break;
      }
      // Grays come from the index table, or from white-skipping runs for plain 24-bit BGR rows, or
      // from bgr_gray for other BGR rows. Any other layout goes through the luminance of the
      // decoded colour.
      if (sb <= 8) {
        const ULONG* lt = lut.data();
        dispatch(sb, srow, sx0, xm, n, [&](LONG i, ULONG v) { grays[i] = static_cast<BYTE>(lt[v]); });
      } else if (src.palette.mode == PAL_BGR && sb == 24 && xm == nullptr) {
        bgr24_grays(srow + static_cast<std::size_t>(sx0) * 3, n, grays);
      } else if (src.palette.mode == PAL_BGR) {
        dispatch(sb, srow, sx0, xm, n, [&](LONG i, ULONG v) { grays[i] = bgr_gray(v); });
      } else {
        const PaletteData& sp = src.palette;
        dispatch(sb, srow, sx0, xm, n,
                 [&](LONG i, ULONG v) { grays[i] = static_cast<BYTE>(luminance(decode_pixel(sp, sb, v))); });
      }
      halftone_grays(ht, y, x0, n, grays, out, bitoff);
      break;
    }
  }
}

}  // namespace nx::gdi::detail
