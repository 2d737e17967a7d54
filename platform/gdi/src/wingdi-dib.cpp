// Device-independent bitmaps: the checks every BITMAPINFO gets (it may come from a file), DIB
// sections, and rows copied between DIB memory and window bitmaps through EngCopyBits, which
// converts the formats and colours.
#include <algorithm>
#include <cstring>

#include "nx/alloc.h"
#include "wingdi-private.h"

namespace nx::wingdi {

namespace {

// Larger than any picture the dialogs show, small enough that sizes cannot overflow.
constexpr LONG max_side = 32767;
// 256 MiB, the largest pixel buffer any DIB may need.
constexpr std::size_t max_image_bytes = std::size_t{256} << 20;

}  // namespace

// Maps a DIB bit count to the engine format. Unsupported depths, such as 16, give 0.
ULONG format_of_bits(int bits) {
  switch (bits) {
    case 1:
      return BMF_1BPP;
    case 4:
      return BMF_4BPP;
    case 8:
      return BMF_8BPP;
    case 24:
      return BMF_24BPP;
    case 32:
      return BMF_32BPP;
    default:
      return 0;
  }
}

bool check_bitmapinfo(const BITMAPINFO* bmi, UINT usage, DibLayout& out) {
  // Only uncompressed RGB DIBs with colour tables given as RGB values are accepted.
  if (bmi == nullptr || usage != DIB_RGB_COLORS) return invalid(false);
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024 || h.biPlanes != 1 || h.biCompression != BI_RGB)
    return invalid(false);
  const ULONG format = format_of_bits(h.biBitCount);
  if (format == 0) return invalid(false);
  if (h.biWidth <= 0 || h.biWidth > max_side || h.biHeight == 0 || h.biHeight < -max_side ||
      h.biHeight > max_side)
    return invalid(false);
  out.width = h.biWidth;
  // A negative height marks a top-down DIB; the stored height is always positive.
  out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  out.top_down = h.biHeight < 0;
  out.bits = h.biBitCount;
  out.format = format;
  // Rows are padded to 32 bits. Example: width 10 at 24 bpp gives (240 + 31) / 32 * 4 = 32 bytes.
  out.stride = static_cast<LONG>((static_cast<std::size_t>(out.width) * out.bits + 31) / 32 * 4);
  out.image_bytes = static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height);
  if (out.image_bytes > max_image_bytes) return invalid(false);
  // A stated image size is optional, but when present it must cover the computed size.
  if (h.biSizeImage != 0 && h.biSizeImage < out.image_bytes) return invalid(false);
  const DWORD max_colours = out.bits <= 8 ? (1u << out.bits) : 0;
  // Indexed depths may list at most 2^bits colours. Deeper formats may carry an optional table of
  // up to 256 entries, which is then not used.
  if (h.biClrUsed > max_colours && !(out.bits > 8 && h.biClrUsed <= 256)) return invalid(false);
  out.colours = out.bits <= 8 ? (h.biClrUsed == 0 ? max_colours : h.biClrUsed) : 0;
  // The colour table starts right after the header, biSize bytes in.
  out.table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bmi) + h.biSize);
  return true;
}

// Returns null when the DIB has no table. Otherwise the caller owns the palette. Example: 4 bpp
// with 3 listed colours pads indices 3 to 15 with black.
HPALETTE palette_of(const DibLayout& d) {
  if (d.colours == 0) return nullptr;
  std::vector<ULONG> colours(d.colours);
  for (DWORD i = 0; i < d.colours; ++i)
    colours[i] = RGB(d.table[i].rgbRed, d.table[i].rgbGreen, d.table[i].rgbBlue);
  // The engine reads every index of the format: unlisted ones are black.
  colours.resize(std::size_t{1} << d.bits, 0);
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(colours.size()), colours.data(), 0, 0, 0);
  if (pal == nullptr) throw std::bad_alloc();
  return pal;
}

namespace {

// Deletes a palette on scope exit; pal may be null.
struct Palette {
  HPALETTE pal = nullptr;
  ~Palette() {
    if (pal) EngDeletePalette(pal);
  }
};

// The colour table GetDIBits writes for an indexed format: black and white for 1 bpp, a gray
// ramp otherwise (the engine's default for those depths, so the pixels it writes match it).
void write_table(BITMAPINFO* bmi, int bits) {
  if (bits > 8) return;
  const DWORD n = 1u << bits;
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(bmi) + bmi->bmiHeader.biSize);
  for (DWORD i = 0; i < n; ++i) {
    // Evenly spaced grays. Example: 4 bpp gives 0, 17, 34 up to 255, and 1 bpp gives 0 and 255.
    const BYTE g = static_cast<BYTE>(i * 255 / (n - 1));
    table[i] = RGBQUAD{g, g, g, 0};
  }
}

// The rows [first, first + count) of the bitmap (counted from its top) as the DIB rows that
// `start` and `lines` name.
bool rows_of(const DibLayout& d, const BitmapInfo& bm, UINT start, UINT lines, LONG& first, LONG& count) {
  const LONG height = bm.so->sizlBitmap.cy;
  // A start at or past the bitmap's height, or zero lines, selects nothing.
  if (start >= static_cast<UINT>(height) || lines == 0) return false;
  count = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(height) - start));
  // Also limited to the DIB's own height, so the caller's buffer is not overrun.
  count = std::min(count, d.height);
  // A bottom-up DIB numbers rows from the bottom. Example: height 100, start 0 and count 10 give
  // first 90.
  first = d.top_down ? static_cast<LONG>(start) : height - static_cast<LONG>(start) - count;
  return true;
}

}  // namespace

}  // namespace nx::wingdi

using namespace nx::wingdi;

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  (void)offset;
  // Cleared first, so every failure leaves the caller's pointer null.
  if (bits) *bits = nullptr;
  // File-mapping sections are not supported; only a null section is accepted.
  if ((hdc != nullptr && dc_from(hdc) == nullptr) || section != nullptr) return invalid<HBITMAP>(nullptr);
  DibLayout d;
  if (!check_bitmapinfo(bmi, usage, d)) return nullptr;
  return guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
    void* mem = MemAlloc(d.image_bytes);
    if (mem == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    HPALETTE pal = nullptr;
    // If building the palette throws, the pixel memory is freed before the exception continues.
    try {
      pal = palette_of(d);
    } catch (...) {
      MemFree(mem);
      throw;
    }
    BitmapInfo* bm = make_bitmap(d.width, d.height, d.format, false, d.top_down, mem, d.stride);
    if (bm == nullptr) {
      MemFree(mem);
      if (pal) EngDeletePalette(pal);
      return nullptr;
    }
    bm->dib = true;
    // The bitmap takes ownership of the memory and palette from here on.
    bm->memory = mem;
    bm->stride = d.stride;
    bm->palette = pal;
    // Attaching the palette lets engine copies translate this DIB's indices.
    if (pal) nx::gdi::surface_set_palette(reinterpret_cast<HSURF>(bm->hbm), pal);
    if (bits) *bits = mem;
    return bm->hbm;
  });
}

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage) {
  BitmapInfo* bm = bitmap_from(hbm);
  if (dc_from(hdc) == nullptr || bm == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS)
    return invalid(0);
  return guarded<int>(0, [&]() -> int {
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return invalid(0);
    // A zero bit count with no buffer asks only for a description of the bitmap.
    if (bits == nullptr && h.biBitCount == 0) {
      // Describe the bitmap.
      static constexpr WORD depth[] = {0, 1, 4, 8, 16, 24, 32};
      const ULONG fmt = bm->so->iBitmapFormat;
      h.biWidth = bm->so->sizlBitmap.cx;
      // A positive height describes the rows bottom-up.
      h.biHeight = bm->so->sizlBitmap.cy;
      h.biPlanes = 1;
      h.biBitCount = fmt < std::size(depth) ? depth[fmt] : 0;
      h.biCompression = BI_RGB;
      h.biSizeImage = static_cast<DWORD>((static_cast<std::size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4 *
                                         static_cast<std::size_t>(h.biHeight));
      h.biClrUsed = 0;
      return 1;
    }
    DibLayout d;
    if (!check_bitmapinfo(bmi, usage, d)) return 0;
    // No buffer but a bit count: only the colour table is written.
    if (bits == nullptr) {
      write_table(bmi, d.bits);
      return 1;
    }
    LONG first = 0, count = 0;
    if (!rows_of(d, *bm, start, lines, first, count)) return 0;
    // The copy covers the narrower of the DIB and the bitmap.
    const LONG w = std::min(d.width, bm->so->sizlBitmap.cx);
    // Wraps the caller's buffer in the caller's layout, so EngCopyBits converts straight into it.
    TempSurface out(d.width, count, d.format, bits, d.stride, d.top_down);
    RECTL r{0, 0, w, count};
    POINTL s{0, first};
    if (!EngCopyBits(out.so, bm->so, nullptr, nullptr, &r, &s)) return 0;
    write_table(bmi, d.bits);
    // Zero means the full table for the depth was written.
    if (d.bits <= 8) h.biClrUsed = 0;
    return count;
  });
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT usage) {
  BitmapInfo* bm = bitmap_from(hbm);
  // The DC may be null here.
  if ((hdc != nullptr && dc_from(hdc) == nullptr) || bm == nullptr || bits == nullptr) return invalid(0);
  DibLayout d;
  if (!check_bitmapinfo(bmi, usage, d)) return 0;
  return guarded<int>(0, [&]() -> int {
    LONG first = 0, count = 0;
    if (!rows_of(d, *bm, start, lines, first, count)) return 0;
    // The caller's colour table becomes the source palette, so indexed rows are translated into
    // the bitmap's format.
    Palette pal{palette_of(d)};
    // The engine only reads the caller's rows here.
    TempSurface in(d.width, count, d.format, const_cast<void*>(bits), d.stride, d.top_down);
    if (pal.pal) nx::gdi::surface_set_palette(reinterpret_cast<HSURF>(in.hbm), pal.pal);
    // The destination rows are those rows_of chose; the source surface holds exactly count rows.
    RECTL r{0, first, std::min(d.width, bm->so->sizlBitmap.cx), first + count};
    POINTL s{0, 0};
    if (!EngCopyBits(bm->so, in.so, nullptr, nullptr, &r, &s)) return 0;
    return count;
  });
}

int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || bits == nullptr) return invalid(0);
  DibLayout d;
  if (!check_bitmapinfo(bmi, usage, d)) return 0;
  // The source rectangle must lie inside the DIB.
  if (scx == 0 || scy == 0) return invalid(0);
  const LONG sl = std::min(sx, sx + scx), sr = std::max(sx, sx + scx);
  const LONG st = std::min(sy, sy + scy), sb = std::max(sy, sy + scy);
  // Checked on the normalised rectangle. Example: sx = 5 with scx = -5 covers 0 to 5.
  if (sl < 0 || st < 0 || sr > d.width || sb > d.height) return invalid(0);
  return guarded<int>(0, [&]() -> int {
    Palette pal{palette_of(d)};
    TempSurface in(d.width, d.height, d.format, const_cast<void*>(bits), d.stride, d.top_down);
    if (pal.pal) nx::gdi::surface_set_palette(reinterpret_cast<HSURF>(in.hbm), pal.pal);
    // Bottom-up DIBs count their source rows from the bottom.
    const LONG top = d.top_down ? sy : d.height - sy - scy;
    const POINTL dp = to_device(*dc, x, y);
    // Marked non-mono, so a 1 bpp DIB is coloured by its own table rather than by the text and
    // background colours.
    const BlitSource src{in.so, false, dc->s.bk, pal.pal};
    if (!stretch_blit(*dc, dp.x, dp.y, cx, cy, &src, sx, top, scx, scy, static_cast<BYTE>(rop >> 16)))
      return 0;
    // On success, the number of source rows.
    return std::abs(scy);
  });
}
