// 90-degree rotation, mirror and 180-degree turn of 1-bit pages.
//
// The rotation is a bit transpose. Its portable form moves 8 x 8 pixel blocks: eight source bytes
// (one column byte of eight rows) are packed into a 64-bit word, transposed as an 8 x 8 bit matrix
// in three swap steps, and stored as one byte in each of eight destination rows. On x86-64 the
// inside of the page goes 16 (SSE2), 32 (AVX2) or 64 (AVX-512) source rows at a time, the widest
// the processor has: the rows' bytes are transposed with byte interleaves, after which each
// byte-sign mask is one column of pixels, that is two, four or eight bytes of a destination row. The page's
// last column byte and its last rows (fewer than a whole group) always take the 8 x 8 path, which is also the
// reference the wide paths are tested against. Blocks are walked in tiles that keep the rows
// being read and written in cache. On an A4 page at 600 dpi (4 MB) the AVX-512 path takes about
// three times a plain copy of the page, AVX2 four, SSE2 five and the 8 x 8 path fifteen; the first
// untiled 8 x 8 walk took forty.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define NX_ROTATE_X86 1
#endif

#include "nx/alloc.h"
#include "nx/band-bits.h"
#include "nx/band.h"
#include "nx/dbglog.h"

namespace {

// Transposes an 8 x 8 bit matrix held as eight row bytes, row 0 in the most significant byte and
// column 0 in the most significant bit of each byte.
inline uint64_t transpose8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  return x;
}

constexpr std::array<BYTE, 256> make_bit_reverse() {
  std::array<BYTE, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[static_cast<std::size_t>(i)] = static_cast<BYTE>(r);
  }
  return t;
}
constexpr std::array<BYTE, 256> kBitReverse = make_bit_reverse();

// Tile of the 8 x 8 path: blocks of eight source rows by source column bytes. Within a tile the
// walk goes down a column byte first, so that each destination row receives consecutive bytes.
constexpr LONG kTileBlocks = 8;
constexpr LONG kTileBytes = 32;

// Reverses the pixels of one row of `width` pixels held in (width + 7) / 8 bytes.
void mirror_row(BYTE* row, LONG width) {
  const LONG bytes = (width + 7) / 8;
  std::reverse(row, row + bytes);
  for (LONG i = 0; i < bytes; ++i) row[i] = kBitReverse[row[i]];
  // The reversed row ends on the old first pixel; the old padding bits now lead the row and are
  // shifted out, so the picture stays aligned to the left edge.
  const int shift = static_cast<int>(bytes * 8 - width);
  if (shift != 0) {
    for (LONG i = 0; i + 1 < bytes; ++i)
      row[i] = static_cast<BYTE>((row[i] << shift) | (row[i + 1] >> (8 - shift)));
    row[bytes - 1] = static_cast<BYTE>(row[bytes - 1] << shift);
  }
}

// Where one rotation reads and writes.
struct RotateGeometry {
  const BYTE* src;
  LONG width;         // source pixels per row
  LONG height;        // source rows
  SIZE_T src_stride;  // bytes per source row
  BYTE* dst;
  LONG dst_stride;  // bytes per destination row
  bool clockwise;

  // Source row that supplies bit k (0 = most significant) of destination byte j.
  LONG source_row(LONG j, int k) const { return clockwise ? height - 1 - (8 * j + k) : 8 * j + k; }
  // Destination row of source pixel column x.
  LONG dest_row(LONG x) const { return clockwise ? x : width - 1 - x; }
  // From one destination row to the one of the next source column.
  std::ptrdiff_t row_step() const {
    return clockwise ? dst_stride : -static_cast<std::ptrdiff_t>(dst_stride);
  }
};

// The 8 x 8 path over destination bytes [j_begin, j_end) of every row and source column bytes
// [bx_begin, bx_end). Rows outside the page read as clear; the padding columns of the last source
// byte would land on rows past the page and are not stored.
void rotate_blocks(const RotateGeometry& g, LONG j_begin, LONG j_end, LONG bx_begin, LONG bx_end) {
  const LONG src_bytes = (g.width + 7) / 8;
  const int last_columns = static_cast<int>(g.width - 8 * (src_bytes - 1));
  const std::ptrdiff_t step = g.row_step();
  for (LONG b0 = bx_begin; b0 < bx_end; b0 += kTileBytes) {
    const LONG b1 = std::min(bx_end, b0 + kTileBytes);
    for (LONG j0 = j_begin; j0 < j_end; j0 += kTileBlocks) {
      const LONG j1 = std::min(j_end, j0 + kTileBlocks);
      for (LONG bx = b0; bx < b1; ++bx) {
        BYTE* column = g.dst + static_cast<std::ptrdiff_t>(g.dest_row(8 * bx)) * g.dst_stride;
        for (LONG j = j0; j < j1; ++j) {
          uint64_t m = 0;
          if (8 * j + 8 <= g.height) {
            // All eight rows are on the page: plain loads, one row step apart.
            const BYTE* p = g.src + static_cast<SIZE_T>(g.source_row(j, 0)) * g.src_stride + bx;
            const std::ptrdiff_t s = g.clockwise ? -static_cast<std::ptrdiff_t>(g.src_stride)
                                                 : static_cast<std::ptrdiff_t>(g.src_stride);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) m |= uint64_t{p[k * s]} << (56 - 8 * k);
          } else {
            for (int k = 0; k < 8; ++k) {
              const LONG y = g.source_row(j, k);
              if (y >= 0 && y < g.height)
                m |= uint64_t{g.src[static_cast<SIZE_T>(y) * g.src_stride + static_cast<SIZE_T>(bx)]}
                     << (56 - 8 * k);
            }
          }
          m = transpose8x8(m);
          BYTE* out = column + j;
          if (bx + 1 < src_bytes) {
#pragma GCC unroll 8
            for (int c = 0; c < 8; ++c) out[c * step] = static_cast<BYTE>(m >> (56 - 8 * c));
          } else {
            for (int c = 0; c < last_columns; ++c) out[c * step] = static_cast<BYTE>(m >> (56 - 8 * c));
          }
        }
      }
    }
  }
}

#if defined(NX_ROTATE_X86)

// Source rows of a group in the order the byte-sign masks need them: after the transpose, lane
// byte q is row (7 - q) for q < 8 and (23 - q) for q >= 8, so that the mask's low byte is
// destination byte 2n (its first row in the most significant bit) and its high byte 2n + 1.
inline LONG group_row(int q) {
  return q < 8 ? 7 - q : 23 - q;
}

// The loops of the tile kernels are unrolled whatever the optimisation level: kept as loops,
// their vector arrays live in memory instead of registers and the kernels run at half speed.

// Transposes a 16 x 16 byte matrix held as 16 rows: row i of the result is column i. Four rounds
// of interleaving row k with row k + 8 (the 256-bit form does two matrices, one per 128-bit lane).
inline void transpose16_bytes(__m128i v[16]) {
#pragma GCC unroll 16
  for (int round = 0; round < 4; ++round) {
    __m128i o[16];
#pragma GCC unroll 16
    for (int k = 0; k < 8; ++k) {
      o[2 * k] = _mm_unpacklo_epi8(v[k], v[k + 8]);
      o[2 * k + 1] = _mm_unpackhi_epi8(v[k], v[k + 8]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) v[k] = o[k];
  }
}

__attribute__((target("avx2"))) inline void transpose16_bytes_x2(__m256i v[16]) {
#pragma GCC unroll 16
  for (int round = 0; round < 4; ++round) {
    __m256i o[16];
#pragma GCC unroll 16
    for (int k = 0; k < 8; ++k) {
      o[2 * k] = _mm256_unpacklo_epi8(v[k], v[k + 8]);
      o[2 * k + 1] = _mm256_unpackhi_epi8(v[k], v[k + 8]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) v[k] = o[k];
  }
}

// 16 source rows by 16 column bytes: 128 destination rows get two bytes each.
void rotate_tile_sse2(const BYTE* const rows[16], LONG bx, BYTE* out, std::ptrdiff_t step) {
  __m128i v[16];
#pragma GCC unroll 16
  for (int q = 0; q < 16; ++q) v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q] + bx));
  transpose16_bytes(v);
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    __m128i t = v[i];
#pragma GCC unroll 16
    for (int c = 0; c < 8; ++c) {
      const auto mask = static_cast<uint16_t>(_mm_movemask_epi8(t));
      std::memcpy(out, &mask, sizeof mask);
      out += step;
      t = _mm_add_epi8(t, t);  // the next column's bits into the sign position
    }
  }
}

// 32 source rows by 16 column bytes: the low lanes carry rows 0..15 of the group, the high lanes
// rows 16..31, both transposed at once; 128 destination rows get four bytes each.
__attribute__((target("avx2"))) void rotate_tile_avx2(const BYTE* const rows[32], LONG bx, BYTE* out,
                                                      std::ptrdiff_t step) {
  __m256i v[16];
#pragma GCC unroll 16
  for (int q = 0; q < 16; ++q)
    v[q] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q] + bx))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q + 16] + bx)), 1);
  transpose16_bytes_x2(v);
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    __m256i t = v[i];
#pragma GCC unroll 16
    for (int c = 0; c < 8; ++c) {
      const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(t));
      std::memcpy(out, &mask, sizeof mask);
      out += step;
      t = _mm256_add_epi8(t, t);
    }
  }
}

__attribute__((target("avx512f,avx512bw"))) inline void transpose16_bytes_x4(__m512i v[16]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    __m512i o[16];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      o[2 * k] = _mm512_unpacklo_epi8(v[k], v[k + 8]);
      o[2 * k + 1] = _mm512_unpackhi_epi8(v[k], v[k + 8]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) v[k] = o[k];
  }
}

// 64 source rows by 16 column bytes, four 16-row matrices in the four lanes: 128 destination
// rows get eight bytes each, one store a row.
__attribute__((target("avx512f,avx512bw"))) void rotate_tile_avx512(const BYTE* const rows[64], LONG bx,
                                                                    BYTE* out, std::ptrdiff_t step) {
  __m512i v[16];
#pragma GCC unroll 16
  for (int q = 0; q < 16; ++q) {
    __m512i x = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q] + bx)));
    x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q + 16] + bx)), 1);
    x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q + 32] + bx)), 2);
    x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q + 48] + bx)), 3);
    v[q] = x;
  }
  transpose16_bytes_x4(v);
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    __m512i t = v[i];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) {
      const uint64_t mask = _mm512_movepi8_mask(t);
      std::memcpy(out, &mask, sizeof mask);
      out += step;
      t = _mm512_add_epi8(t, t);
    }
  }
}

// Rotates whole groups of `Rows` source rows over source column bytes [0, bytes) (a multiple of
// 16); returns the destination bytes per row it filled. The walk goes down one 16-byte column run
// at a time, so the 128 destination rows it writes take consecutive bytes and stay in cache.
template <int Rows, void (*Tile)(const BYTE* const*, LONG, BYTE*, std::ptrdiff_t)>
LONG rotate_wide(const RotateGeometry& g, LONG bytes) {
  const LONG groups = g.height / Rows;
  const std::ptrdiff_t step = g.row_step();
  const std::ptrdiff_t down = g.clockwise ? -1 : 1;  // source rows of a group, in destination bit order
  for (LONG b0 = 0; b0 < bytes; b0 += 16) {
    BYTE* column = g.dst + static_cast<std::ptrdiff_t>(g.dest_row(8 * b0)) * g.dst_stride;
    for (LONG n = 0; n < groups; ++n) {
      const BYTE* rows[Rows];
      const LONG first = g.source_row(Rows / 8 * n, 0);
      for (int q = 0; q < Rows; ++q) {
        const LONG r = 16 * (q / 16) + group_row(q % 16);
        rows[q] = g.src + static_cast<SIZE_T>(first + down * r) * g.src_stride;
      }
      Tile(rows, b0, column + Rows / 8 * n, step);
    }
  }
  return groups * (Rows / 8);
}

LONG rotate_wide_sse2(const RotateGeometry& g, LONG bytes) {
  return rotate_wide<16, rotate_tile_sse2>(g, bytes);
}
LONG rotate_wide_avx2(const RotateGeometry& g, LONG bytes) {
  return rotate_wide<32, rotate_tile_avx2>(g, bytes);
}
LONG rotate_wide_avx512(const RotateGeometry& g, LONG bytes) {
  return rotate_wide<64, rotate_tile_avx512>(g, bytes);
}

// The widest path this processor has, no wider than `limit`.
LONG rotate_wide_best(const RotateGeometry& g, LONG bytes, nx::RotateKernel limit) {
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (limit == nx::RotateKernel::best && avx512) return rotate_wide_avx512(g, bytes);
  if ((limit == nx::RotateKernel::best || limit == nx::RotateKernel::avx2) && avx2)
    return rotate_wide_avx2(g, bytes);
  return rotate_wide_sse2(g, bytes);
}

#endif  // NX_ROTATE_X86

}  // namespace

namespace nx {

void rotate_1bit_90(const BYTE* src, LONG width, LONG height, LONG srcLineBytes, BYTE* dst, LONG dstLineBytes,
                    bool clockwise, RotateKernel kernel) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  const RotateGeometry g{src, width, height, static_cast<SIZE_T>(srcLineBytes), dst, dstLineBytes, clockwise};
  const LONG src_bytes = (width + 7) / 8;  // column bytes that hold pixels
  const LONG blocks = (height + 7) / 8;    // destination bytes per row that hold pixels
  // The wide paths take whole groups of rows and 16-byte runs of columns, never the last column
  // byte (it may hold padding); the 8 x 8 path does the rest.
  LONG wide_blocks = 0;
  LONG wide_bytes = 0;
#if defined(NX_ROTATE_X86)
  if (kernel != RotateKernel::blocks) {
    wide_bytes = (src_bytes - 1) / 16 * 16;
    if (wide_bytes > 0) wide_blocks = rotate_wide_best(g, wide_bytes, kernel);
  }
#else
  (void)kernel;
#endif
  rotate_blocks(g, 0, wide_blocks, wide_bytes, src_bytes);
  rotate_blocks(g, wide_blocks, blocks, 0, src_bytes);
  // Bytes past the pixels of a destination row (when dstLineBytes is wider) are left as they are;
  // the padding bits inside the last pixel byte come from rows outside the page and are clear.
}

void mirror_1bit_rows(BYTE* bits, LONG width, LONG height, LONG lineBytes) {
  if (bits == nullptr || width <= 0) return;
  for (LONG y = 0; y < height; ++y)
    mirror_row(bits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(lineBytes), width);
}

void turn_1bit_180(BYTE* bits, LONG width, LONG height, LONG lineBytes) {
  if (bits == nullptr || width <= 0 || height <= 0) return;
  const SIZE_T lb = static_cast<SIZE_T>(lineBytes);
  if (lb * 8 == static_cast<SIZE_T>(width)) {
    // Rows without padding: the whole bitmap read backwards, each byte's bits reversed.
    BYTE* a = bits;
    BYTE* b = bits + lb * static_cast<SIZE_T>(height);
    while (a < b) {
      --b;
      const BYTE t = kBitReverse[*a];
      *a = kBitReverse[*b];
      *b = t;
      ++a;
    }
    return;
  }
  // Padded rows: swap the rows end for end and mirror each, so that the padding stays at the end
  // of the row instead of becoming a strip of stray pixels at the left edge.
  for (LONG y = 0, z = height - 1; y < z; ++y, --z)
    std::swap_ranges(bits + static_cast<SIZE_T>(y) * lb, bits + static_cast<SIZE_T>(y + 1) * lb,
                     bits + static_cast<SIZE_T>(z) * lb);
  mirror_1bit_rows(bits, width, height, lineBytes);
}

}  // namespace nx

BOOL Band_RotatePage(PageJob* lpJob, int direction) {
  DbgScope scope("Band_RotatePage");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0) {
    Dbg_LogError("Band_RotatePage", "source buffer is NULL!");
    return FALSE;
  }
  const LONG old_w = lpJob->fmWidth;
  const LONG old_h = lpJob->fmHeight;
  const LONG new_lb = (old_h + 7) / 8;
  const SIZE_T bytes = static_cast<SIZE_T>(old_w) * static_cast<SIZE_T>(new_lb);
  // Exactly the rotated page: the kernel never writes outside its rows, so no slack is needed
  // after the block.
  BYTE* rotated = static_cast<BYTE*>(MemAlloc(bytes));
  if (rotated == nullptr) {
    Dbg_LogError("Band_RotatePage", "allocate rotate memory fail!");
    return FALSE;
  }
  nx::rotate_1bit_90(lpJob->fmBits, old_w, old_h, lpJob->fmWidthBytes, rotated, new_lb, direction == 1);
  MemFree(lpJob->fmBits);
  lpJob->fmBits = rotated;
  lpJob->fmWidth = old_h;
  lpJob->fmHeight = old_w;
  lpJob->fmWidthBytes = new_lb;
  lpJob->fmSize = bytes;
  Dbg_Log("Band_RotatePage", "%s: %d x %d", direction == 1 ? "clockwise" : "counter-clockwise",
          static_cast<int>(lpJob->fmWidth), static_cast<int>(lpJob->fmHeight));
  return TRUE;
}
