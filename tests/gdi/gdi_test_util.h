// Small helpers of the engine tests: bitmaps over test-owned memory and pixel access.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "nx/gdi.h"

namespace gditest {

// A top-down (or bottom-up) engine bitmap over memory the test owns, locked for its lifetime.
class Bitmap {
 public:
  // Bits per pixel come from the format; any format not listed, including an invalid one, is
  // treated as 32 bpp for pitch and pixel access.
  Bitmap(LONG cx, LONG cy, ULONG format, bool top_down = true, BYTE fill = 0) {
    bits_ = format == BMF_1BPP    ? 1
            : format == BMF_4BPP  ? 4
            : format == BMF_8BPP  ? 8
            : format == BMF_16BPP ? 16
            : format == BMF_24BPP ? 24
                                  : 32;
    // Each row is rounded up to a whole number of 32-bit words. For example, 6 pixels at 4 bpp is
    // 24 bits, which rounds to one word or 4 bytes; 512 pixels at 1 bpp is exactly 64 bytes.
    pitch_ = ((cx * bits_ + 31) / 32) * 4;
    // The engine bitmap is built over this buffer, so the vector must keep its storage for as long
    // as the handle exists.
    mem_.assign(static_cast<std::size_t>(pitch_) * cy, fill);
    hbm_ = EngCreateBitmap(SIZEL{cx, cy}, pitch_, format, top_down ? BMF_TOPDOWN : 0, mem_.data());
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used inside a
    // constructor.
    EXPECT_NE(hbm_, nullptr);
    so_ = EngLockSurface(reinterpret_cast<HSURF>(hbm_));
  }
  // The surface is unlocked before it is deleted, the reverse of the order used in the
  // constructor.
  ~Bitmap() {
    EngUnlockSurface(so_);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm_));
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  SURFOBJ* so() const { return so_; }
  HSURF hsurf() const { return reinterpret_cast<HSURF>(hbm_); }
  LONG cx() const { return so_->sizlBitmap.cx; }
  LONG cy() const { return so_->sizlBitmap.cy; }
  // Rows are addressed through the engine's scan-0 pointer and row delta, so a row's position
  // follows what the engine reports rather than top_down.
  BYTE* row(LONG y) const {
    return static_cast<BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta;
  }
  std::vector<BYTE>& memory() { return mem_; }

  // In 1 bpp, pixels are packed most significant bit first: x = 10 is byte 1, shifted by 5. In 4
  // bpp, even x is the high nibble. Wider formats are little-endian, so 24-bpp bytes B, G, R read
  // as 0x00RRGGBB.
  ULONG get(LONG x, LONG y) const {
    const BYTE* r = row(y);
    switch (bits_) {
      case 1:
        return (r[x >> 3] >> (7 - (x & 7))) & 1;
      case 4:
        return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
      case 8:
        return r[x];
      case 16:
        return r[2 * x] | (r[2 * x + 1] << 8);
      case 24:
        return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
      default:
        // The top byte is cast first because a BYTE promotes to int, and shifting 0xFF left by 24
        // would overflow int.
        return r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16) |
               (static_cast<ULONG>(r[4 * x + 3]) << 24);
    }
  }
  // Mirrors get. Only the bits that fit the format are kept from v, and neighbouring pixels in the
  // same byte are preserved.
  void set(LONG x, LONG y, ULONG v) {
    BYTE* r = row(y);
    switch (bits_) {
      case 1:
        if (v & 1)
          r[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        else
          r[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
        break;
      case 4:
        r[x >> 1] = (x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0xF)) : ((r[x >> 1] & 0x0F) | ((v & 0xF) << 4));
        break;
      case 8:
        r[x] = static_cast<BYTE>(v);
        break;
      case 16:
        r[2 * x] = static_cast<BYTE>(v), r[2 * x + 1] = static_cast<BYTE>(v >> 8);
        break;
      case 24:
        r[3 * x] = static_cast<BYTE>(v), r[3 * x + 1] = static_cast<BYTE>(v >> 8),
              r[3 * x + 2] = static_cast<BYTE>(v >> 16);
        break;
      default:
        for (int i = 0; i < 4; ++i) r[4 * x + i] = static_cast<BYTE>(v >> (8 * i));
    }
  }
  // Pixels of value v inside the rectangle.
  long count(ULONG v, RECTL r) const {
    // The rectangle is half-open and is not clipped to the bitmap, so it must lie inside it.
    long n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) n += get(x, y) == v;
    return n;
  }
  long count(ULONG v) const { return count(v, RECTL{0, 0, cx(), cy()}); }
  // Bounding box of pixels equal to v ({0,0,0,0} when none).
  RECTL bounds_of(ULONG v) const {
    // Starts as an inverted box so the first match sets every edge. The right edge stays negative
    // only when no pixel matches.
    RECTL b{cx(), cy(), -1, -1};
    for (LONG y = 0; y < cy(); ++y)
      for (LONG x = 0; x < cx(); ++x)
        if (get(x, y) == v) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
        }
    if (b.right < 0) return RECTL{0, 0, 0, 0};
    return b;
  }

 private:
  int bits_ = 1;
  LONG pitch_ = 0;
  std::vector<BYTE> mem_;
  HBITMAP hbm_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// Compares field by field.
inline bool same_rect(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace gditest
