// 90-degree rotation, mirror and 180-degree turn of 1-bit pages.
//
// The rotation moves 8 x 8 pixel blocks: eight source bytes (one column byte of eight rows) are
// packed into a 64-bit word, transposed as an 8 x 8 bit matrix in three swap steps, and stored as
// one byte in each of eight destination rows. Blocks are walked in tiles so that both the rows
// read and the rows written stay in cache.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Tile of the rotation: source rows (a multiple of 8) by source column bytes.
constexpr LONG kTileRows = 512;
constexpr LONG kTileBytes = 64;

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

}  // namespace

namespace nx {

void rotate_1bit_90(const BYTE* src, LONG width, LONG height, LONG srcLineBytes, BYTE* dst, LONG dstLineBytes,
                    bool clockwise) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  const LONG src_bytes = (width + 7) / 8;  // column bytes that hold pixels
  const LONG blocks = (height + 7) / 8;    // destination bytes per row that hold pixels
  const SIZE_T sl = static_cast<SIZE_T>(srcLineBytes);
  const std::ptrdiff_t dl = dstLineBytes;
  // Source pixel column x goes to destination row x (clockwise) or width - 1 - x; the eight
  // columns of one source byte go to eight consecutive rows, downwards or upwards.
  const std::ptrdiff_t row_step = clockwise ? dl : -dl;
  // Source columns of the last byte that are pixels; its padding columns would land on rows past
  // the page and are not stored.
  const int last_columns = static_cast<int>(width - 8 * (src_bytes - 1));

  for (LONG b0 = 0; b0 < src_bytes; b0 += kTileBytes) {
    const LONG b1 = std::min(src_bytes, b0 + kTileBytes);
    for (LONG j0 = 0; j0 < blocks; j0 += kTileRows / 8) {
      const LONG j1 = std::min(blocks, j0 + kTileRows / 8);
      for (LONG j = j0; j < j1; ++j) {
        // Bit k of destination byte j comes from source row 8j + k counted from the bottom
        // (clockwise) or from the top; rows outside the page read as clear.
        const BYTE* rows[8];
        bool full = true;
        for (int k = 0; k < 8; ++k) {
          const LONG y = clockwise ? height - 1 - (8 * j + k) : 8 * j + k;
          rows[k] = (y >= 0 && y < height) ? src + static_cast<SIZE_T>(y) * sl : nullptr;
          full = full && rows[k] != nullptr;
        }
        for (LONG bx = b0; bx < b1; ++bx) {
          uint64_t m = 0;
          if (full) {
            m = uint64_t{rows[0][bx]} << 56 | uint64_t{rows[1][bx]} << 48 | uint64_t{rows[2][bx]} << 40 |
                uint64_t{rows[3][bx]} << 32 | uint64_t{rows[4][bx]} << 24 | uint64_t{rows[5][bx]} << 16 |
                uint64_t{rows[6][bx]} << 8 | uint64_t{rows[7][bx]};
          } else {
            for (int k = 0; k < 8; ++k)
              if (rows[k] != nullptr) m |= uint64_t{rows[k][bx]} << (56 - 8 * k);
          }
          m = transpose8x8(m);
          const LONG first_row = clockwise ? 8 * bx : width - 1 - 8 * bx;
          BYTE* out = dst + static_cast<std::ptrdiff_t>(first_row) * dl + j;
          if (bx + 1 < src_bytes) {
            out[0] = static_cast<BYTE>(m >> 56);
            out[row_step] = static_cast<BYTE>(m >> 48);
            out[2 * row_step] = static_cast<BYTE>(m >> 40);
            out[3 * row_step] = static_cast<BYTE>(m >> 32);
            out[4 * row_step] = static_cast<BYTE>(m >> 24);
            out[5 * row_step] = static_cast<BYTE>(m >> 16);
            out[6 * row_step] = static_cast<BYTE>(m >> 8);
            out[7 * row_step] = static_cast<BYTE>(m);
          } else {
            for (int c = 0; c < last_columns; ++c) out[c * row_step] = static_cast<BYTE>(m >> (56 - 8 * c));
          }
        }
      }
    }
  }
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
