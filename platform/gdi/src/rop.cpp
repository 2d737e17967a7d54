// The raster operation kernel: combines destination, source, pattern and mask rows with any of
// the 256 ternary operations, 64 bits at a time. The operations drawing uses most are spelled out
// so the compiler turns them into plain word loops; every other code is evaluated from its truth
// table: bit i of the code is the result for pattern = bit 2 of i, source = bit 1, dest = bit 0.
#include <algorithm>

#include "raster.h"

namespace nx::gdi::detail {
namespace {

// memcpy allows unaligned rows to be read and written a word at a time.
inline std::uint64_t load(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store(BYTE* p, std::uint64_t v) {
  std::memcpy(p, &v, 8);
}

// Each set bit i of rop adds the minterm for its p, s and d values. Example 0xCC: bits 2, 3, 6 and
// 7 are set, all of which have bit 1 (source) set, so the result is s.
inline std::uint64_t eval_rop3(BYTE rop, std::uint64_t p, std::uint64_t s, std::uint64_t d) {
  std::uint64_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// Whole 8-byte words are handled first, then the remaining tail bytes one at a time. In the tail,
// bytes are widened to 64 bits and the cast keeps only the low 8 bits of the result.
template <class F>
void run(F f, BYTE* d, const BYTE* s, const BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) store(d + i, f(load(p + i), load(s + i), load(d + i)));
  for (; i < n; ++i) d[i] = static_cast<BYTE>(f(p[i], s[i], d[i]));
}

void run_rop3(BYTE rop, BYTE* d, const BYTE* s, const BYTE* p, std::size_t n) {
  using U = std::uint64_t;
  switch (rop) {
    case 0x00:
      run([](U, U, U) { return U{0}; }, d, s, p, n);
      break;
    case 0xFF:
      run([](U, U, U) { return ~U{0}; }, d, s, p, n);
      break;
    // Destination is kept unchanged, so nothing is written.
    case 0xAA:
      break;
    case 0xCC:
      run([](U, U s_, U) { return s_; }, d, s, p, n);
      break;
    case 0x33:
      run([](U, U s_, U) { return ~s_; }, d, s, p, n);
      break;
    case 0xF0:
      run([](U p_, U, U) { return p_; }, d, s, p, n);
      break;
    case 0x0F:
      run([](U p_, U, U) { return ~p_; }, d, s, p, n);
      break;
    case 0x55:
      run([](U, U, U d_) { return ~d_; }, d, s, p, n);
      break;
    case 0x66:
      run([](U, U s_, U d_) { return s_ ^ d_; }, d, s, p, n);
      break;
    case 0x88:
      run([](U, U s_, U d_) { return s_ & d_; }, d, s, p, n);
      break;
    case 0xEE:
      run([](U, U s_, U d_) { return s_ | d_; }, d, s, p, n);
      break;
    case 0x22:
      run([](U, U s_, U d_) { return ~s_ & d_; }, d, s, p, n);
      break;
    case 0xBB:
      run([](U, U s_, U d_) { return ~s_ | d_; }, d, s, p, n);
      break;
    case 0x44:
      run([](U, U s_, U d_) { return s_ & ~d_; }, d, s, p, n);
      break;
    case 0x5A:
      run([](U p_, U, U d_) { return p_ ^ d_; }, d, s, p, n);
      break;
    case 0xA0:
      run([](U p_, U, U d_) { return p_ & d_; }, d, s, p, n);
      break;
    case 0xFA:
      run([](U p_, U, U d_) { return p_ | d_; }, d, s, p, n);
      break;
    case 0x0A:
      run([](U p_, U, U d_) { return ~p_ & d_; }, d, s, p, n);
      break;
    case 0x50:
      run([](U p_, U, U d_) { return p_ & ~d_; }, d, s, p, n);
      break;
    case 0xC0:
      run([](U p_, U s_, U) { return p_ & s_; }, d, s, p, n);
      break;
    case 0xB8:
      run([](U p_, U s_, U d_) { return (p_ & ~s_) | (s_ & d_); }, d, s, p, n);
      break;
    case 0xE2:
      run([](U p_, U s_, U d_) { return (d_ & ~s_) | (s_ & p_); }, d, s, p, n);
      break;
    default:
      run([rop](U p_, U s_, U d_) { return eval_rop3(rop, p_, s_, d_); }, d, s, p, n);
      break;
  }
}

// Where a mask bit is 1 the fg result is taken, and where it is 0 the bg result.
void run_rop4(BYTE fg, BYTE bg, BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t pv = load(p + i), sv = load(s + i), dv = load(d + i), mv = load(m + i);
    store(d + i, (eval_rop3(fg, pv, sv, dv) & mv) | (eval_rop3(bg, pv, sv, dv) & ~mv));
  }
  for (; i < n; ++i)
    d[i] = static_cast<BYTE>((eval_rop3(fg, p[i], s[i], d[i]) & m[i]) |
                             (eval_rop3(bg, p[i], s[i], d[i]) & ~m[i]));
}

}  // namespace

// Bit-packed pixels are most significant bit first, and x1 must exceed x0. Example bits = 1, x0 =
// 3, x1 = 5: byte0 = 0, nbytes = 1, bitoff = 3, fmask = 0x1F, lmask = 0xF8. Their AND, 0x18,
// selects bits 3 and 4.
RowSpan row_span(int bits, LONG x0, LONG x1) {
  RowSpan sp;
  const long long b0 = static_cast<long long>(x0) * bits, b1 = static_cast<long long>(x1) * bits;
  sp.byte0 = static_cast<std::size_t>(b0 / 8);
  const std::size_t last = static_cast<std::size_t>((b1 - 1) / 8);
  sp.nbytes = last - sp.byte0 + 1;
  sp.bitoff = static_cast<int>(b0 % 8);
  sp.fmask = static_cast<BYTE>(0xFF >> sp.bitoff);
  sp.lmask = static_cast<BYTE>(0xFF << (7 - static_cast<int>((b1 - 1) % 8)));
  return sp;
}

// There are nine buffers per thread, and which must be below 9. A returned pointer stays valid
// only until the same slot is asked for more bytes. The 16 spare bytes allow the 8-byte word loads
// past the end of a span.
BYTE* scratch(int which, std::size_t bytes) {
  thread_local std::vector<BYTE> bufs[9];
  std::vector<BYTE>& b = bufs[which];
  if (b.size() < bytes + 16) b.resize(bytes + 16);
  return b.data();
}

void combine_row(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, const RowSpan& span, ROP4 rop4) {
  const std::size_t n = span.nbytes;
  // The low byte is the foreground operation and the high byte the background. Without a mask, or
  // when fg equals bg, a plain ternary operation is enough.
  const BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>((rop4 >> 8) & 0xFF);
  const bool masked = m != nullptr && fg != bg;
  if (!masked && fg == 0xAA) return;
  BYTE* zeros = nullptr;
  // A missing source or pattern reads as zero bits.
  if (s == nullptr || p == nullptr) {
    zeros = scratch(7, n);
    std::memset(zeros, 0, n);
    if (s == nullptr) s = zeros;
    if (p == nullptr) p = zeros;
  }
  // The kernels rewrite whole bytes, so the edge bytes are saved here. Bits outside the span in
  // those bytes are then put back using fmask and lmask.
  const BYTE first = d[0], last = d[n - 1];
  if (masked)
    run_rop4(fg, bg, d, s, p, m, n);
  else
    run_rop3(fg, d, s, p, n);
  if (n == 1) {
    const BYTE mk = span.fmask & span.lmask;
    d[0] = static_cast<BYTE>((first & ~mk) | (d[0] & mk));
  } else {
    d[0] = static_cast<BYTE>((first & ~span.fmask) | (d[0] & span.fmask));
    d[n - 1] = static_cast<BYTE>((last & ~span.lmask) | (d[n - 1] & span.lmask));
  }
}

// For 1- and 4-bit pixels the whole covering bytes are filled, including any bits before bitoff
// that the caller masks off later. Wider formats assume bitoff is 0.
void fill_pixels(BYTE* buf, int bits, int bitoff, LONG n, ULONG v) {
  if (n <= 0) return;
  switch (bits) {
    case 1:
      std::memset(buf, (v & 1) ? 0xFF : 0x00, static_cast<std::size_t>((bitoff + n + 7) / 8));
      break;
    case 4:
      std::memset(buf, static_cast<int>(((v & 0xF) << 4) | (v & 0xF)),
                  static_cast<std::size_t>((bitoff / 4 + n + 1) / 2));
      break;
    case 8:
      std::memset(buf, static_cast<int>(v & 0xFF), static_cast<std::size_t>(n));
      break;
    default: {
      // The filled part doubles on each pass. Example 24-bit with n = 5: px = 3 and total = 15, so
      // the copies go 3 → 6 → 12 → 15.
      const std::size_t px = static_cast<std::size_t>(bits / 8), total = px * static_cast<std::size_t>(n);
      put_pixel(buf, bits, 0, 0, v);
      std::size_t done = px;
      while (done < total) {
        const std::size_t chunk = std::min(done, total - done);
        std::memcpy(buf + done, buf, chunk);
        done += chunk;
      }
    }
  }
}

// Whole output bytes are written starting at dst bit 0. The bits before dbit take the source bits
// that come before sbit, and any source bit outside [0, src_bytes) reads as 0.
void copy_bits(const BYTE* src, std::size_t src_bytes, long long sbit, BYTE* dst, int dbit, long long nbits) {
  if (nbits <= 0) return;
  const long long nout = (dbit + nbits + 7) / 8;
  const long long start = sbit - dbit;  // source bit of dst bit 0
  auto byte_at = [&](long long i) -> unsigned {
    return i >= 0 && i < static_cast<long long>(src_bytes) ? src[i] : 0u;
  };
  // Floor division, so the shift stays in [0,8). Example start = -3 gives q = -1 and shift = 5.
  const long long q = start >= 0 ? start / 8 : -((-start + 7) / 8);
  const int shift = static_cast<int>(start - q * 8);
  if (shift == 0) {
    for (long long j = 0; j < nout; ++j) dst[j] = static_cast<BYTE>(byte_at(q + j));
    return;
  }
  auto checked = [&](long long i) {
    return static_cast<BYTE>(((byte_at(q + i) << shift) | (byte_at(q + i + 1) >> (8 - shift))) & 0xFF);
  };
  long long j = 0;
  // Reads before the start and past the end of the source go through the bounds-checked path. The
  // middle loop reads both bytes directly.
  for (; j < nout && q + j < 0; ++j) dst[j] = checked(j);
  for (; j < nout && q + j + 1 < static_cast<long long>(src_bytes); ++j)
    dst[j] = static_cast<BYTE>(((src[q + j] << shift) | (src[q + j + 1] >> (8 - shift))) & 0xFF);
  for (; j < nout; ++j) dst[j] = checked(j);
}

void expand_mask(const BYTE* bits1, long long srcbit, LONG n, BYTE* out, int bitoff, int bits,
                 std::size_t src_bytes) {
  if (bits == 1) {
    copy_bits(bits1, src_bytes, srcbit, out, bitoff, n);
    return;
  }
  for (LONG i = 0; i < n; ++i) {
    const long long b = srcbit + i;
    const bool on =
        b >= 0 && static_cast<std::size_t>(b >> 3) < src_bytes && ((bits1[b >> 3] >> (7 - (b & 7))) & 1);
    // Each mask bit becomes a pixel of all ones or all zeros.
    put_pixel(out, bits, bitoff, i, on ? 0xFFFFFFFF : 0);
  }
}

void MaskRows::row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff, int bits) const {
  const LONG my = y + dy;
  // Mask rows are packed at one bit per column, rounded up to whole bytes.
  const std::size_t bytes = static_cast<std::size_t>((static_cast<long long>(mask.cx) + 7) / 8);
  // Rows above or below the mask give a row of background (zero) pixels.
  if (my < 0 || my >= mask.cy) {
    fill_pixels(out, bits, bitoff, x1 - x0, 0);
    return;
  }
  const LONG n = x1 - x0, mx0 = x0 + dx;
  expand_mask(mask.row(my), mx0, n, out, bitoff, bits, bytes);
  // Columns outside the mask (also its padding bits) are background.
  for (LONG i = 0; i < n && mx0 + i < 0; ++i) put_pixel(out, bits, bitoff, i, 0);
  for (LONG i = std::max<LONG>(0, mask.cx - mx0); i < n; ++i) put_pixel(out, bits, bitoff, i, 0);
}

BOOL blit_rects(const Raster& dst, std::span<const RECTL> rects, const SourceRows* src,
                const PatternRows* pat, const MaskRows* mask, ROP4 rop4) {
  const int bits = dst.bits;
  const bool use_src = src != nullptr && rop4_uses_source(rop4);
  const bool use_pat = pat != nullptr && rop4_uses_pattern(rop4);
  const bool use_mask = mask != nullptr && rop4_uses_mask(rop4);
  // A transparent hatch background leaves the destination alone where the brush does not show.
  const bool transparent = !use_mask && use_pat && pat->transparent;
  // A distinct background operation (from a mix) applies there; otherwise nothing is drawn there.
  const ROP4 fg = rop4 & 0xFF, bg = (rop4 >> 8) & 0xFF;
  // In transparent mode the opaque-row mask picks fg, and the background uses bg or, when bg
  // equals fg, 0xAA (leave dest). Otherwise, without a mask, fg is doubled to fg*0x101 so
  // combine_row sees no distinct background.
  const ROP4 rop = transparent ? (fg | ((fg == bg ? 0xAAu : bg) << 8)) : use_mask ? rop4 : fg * 0x101u;
  // When no input changes from row to row, the pattern row is produced once per rectangle and
  // reused for every y.
  const bool invariant =
      !use_src && !use_mask && !transparent && (!use_pat || (pat->solid && !pat->halftone_solid));
  for (const RECTL& r : rects) {
    // Drawing is clipped to the raster's own bounds.
    const RECTL c = rect_intersect(r, raster_bounds(dst));
    if (rect_empty(c)) continue;
    const RowSpan sp = row_span(bits, c.left, c.right);
    BYTE* sbuf = use_src ? scratch(0, sp.nbytes + 8) : nullptr;
    BYTE* pbuf = use_pat ? scratch(1, sp.nbytes + 8) : nullptr;
    BYTE* mbuf = use_mask || transparent ? scratch(2, sp.nbytes + 8) : nullptr;
    if (invariant && pbuf) pat->row(c.top, c.left, c.right, pbuf, sp.bitoff, bits);
    for (LONG y = c.top; y < c.bottom; ++y) {
      if (sbuf) src->row(y, c.left, c.right, sbuf, sp.bitoff);
      if (pbuf && !invariant) pat->row(y, c.left, c.right, pbuf, sp.bitoff, bits);
      if (use_mask) mask->row(y, c.left, c.right, mbuf, sp.bitoff, bits);
      // The pattern's opaque bits serve as the mask for the transparent case.
      if (transparent) pat->opaque_row(y, c.left, c.right, mbuf, sp.bitoff, bits);
      combine_row(dst.row(y) + sp.byte0, sbuf, pbuf, mbuf, sp, rop);
    }
  }
  return TRUE;
}

void detach_overlap(Raster& src, const Raster& dst, LONG y0, LONG y1, RasterCopy& keep) {
  (void)y0;
  // This computes the byte range a raster's rows occupy, for both positive and negative row
  // deltas.
  auto range = [](const Raster& r, const BYTE*& lo, const BYTE*& hi) {
    const BYTE* a = r.row(0);
    const BYTE* b = r.row(r.cy - 1);
    lo = std::min(a, b);
    hi = std::max(a, b) + (r.delta < 0 ? -r.delta : r.delta);
  };
  const BYTE *slo, *shi, *dlo, *dhi;
  range(src, slo, shi);
  range(dst, dlo, dhi);
  // Memory that does not overlap can be read in place.
  if (shi <= dlo || dhi <= slo) return;
  // Source rows are copied into keep, and src is then pointed at the copy, so writes to dst cannot
  // change source pixels that have not been read yet. keep must outlive every use of src, and at
  // least one row is allocated.
  const LONG rows = std::min(y1, src.cy);
  const std::size_t pitch = static_cast<std::size_t>(src.delta < 0 ? -src.delta : src.delta);
  keep.bytes.resize(pitch * static_cast<std::size_t>(std::max<LONG>(rows, 1)));
  for (LONG y = 0; y < rows; ++y) std::memcpy(keep.bytes.data() + pitch * y, src.row(y), pitch);
  src.scan0 = keep.bytes.data();
  src.delta = static_cast<LONG>(pitch);
}

}  // namespace nx::gdi::detail
