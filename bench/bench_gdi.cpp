// bench-libs: nx_gdi
// Engine kernels on one band of a 600 dpi A4 page (4960 x 512 pixels): a 1-bpp solid fill, a
// 1-bpp copy, and the halftoning stretch of a 24-bpp band onto a 1-bpp plane with a 16 x 16 user
// cell. Figures are bytes of destination (and source) handled per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "nx/gdi.h"

namespace {

// Band size in pixels: one band of 512 rows, 4960 pixels wide.
constexpr LONG kWidth = 4960, kHeight = 512;

// Owns a band's pixel memory and the engine bitmap built over it. mem is declared first, so the
// destructor unlocks and deletes the surface before the vector's storage is released.
struct Plane {
  std::vector<BYTE> mem;
  HBITMAP hbm = nullptr;
  SURFOBJ* so = nullptr;
  Plane(ULONG format, LONG bits, BYTE fill) {
    // Rows are padded to whole 32-bit words: at 1 bpp (4960 + 31) / 32 = 155 words, so 620 bytes;
    // at 24 bpp 119040 bits is 3720 words, so 14880 bytes.
    const LONG pitch = ((kWidth * bits + 31) / 32) * 4;
    mem.assign(static_cast<std::size_t>(pitch) * kHeight, fill);
    hbm = EngCreateBitmap(SIZEL{kWidth, kHeight}, pitch, format, BMF_TOPDOWN, mem.data());
    so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  }
  ~Plane() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
};

// cell is kept as a member because gi.pHTPatA points into it for as long as the device uses it.
// hdev is created by its member initializer before the constructor body fills the cell.
struct Device {
  std::vector<BYTE> cell;
  HDEV hdev = nx::gdi::create_device();
  Device() {
    // 256 entries for the 16 x 16 cell, each 1 + (i * 97) % 255, so always 1..255 and never 0: i =
    // 0 gives 1, i = 1 gives 98, i = 3 gives 37.
    for (int i = 0; i < 256; ++i) cell.push_back(static_cast<BYTE>(1 + (i * 97) % 255));
    GDIINFO gi{};
    gi.ulHTPatternSize = HT_PATSIZE_USER;
    gi.cxHTPat = gi.cyHTPat = 16;
    gi.pHTPatA = cell.data();
    DEVINFO di{};
    di.iDitherFormat = BMF_1BPP;
    nx::gdi::device_set_pdev(hdev, nullptr, gi, di);
  }
  ~Device() { nx::gdi::delete_device(hdev); }
};

void BM_SolidFill1bpp(benchmark::State& state) {
  Plane plane(BMF_1BPP, 1, 0xFF);
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, 0);
  RECTL rc{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    // ROP4 0xF0F0 is PATCOPY for both foreground and background, so no mask is read. The plane
    // starts at 0xFF, so filling with black changes every byte.
    EngBitBlt(plane.so, nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, black, nullptr, 0xF0F0);
    benchmark::DoNotOptimize(plane.mem.data());
  }
  // Counts destination bytes: 620 x 512 = 317440 per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plane.mem.size()));
  nx::gdi::delete_brush(black);
}
BENCHMARK(BM_SolidFill1bpp);

void BM_HalftoneFill1bpp(benchmark::State& state) {
  Device dev;
  Plane plane(BMF_1BPP, 1, 0xFF);
  // Associating the surface with dev.hdev ties it to the device that carries the 16 x 16 cell.
  EngAssociateSurface(reinterpret_cast<HSURF>(plane.hbm), dev.hdev, 0);
  BRUSHOBJ* gray = nx::gdi::create_solid_brush(dev.hdev, 0x808080);
  RECTL rc{0, 0, kWidth, kHeight};
  POINTL org{0, 0};
  for (auto _ : state) {
    EngBitBlt(plane.so, nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, gray, &org, 0xF0F0);
    benchmark::DoNotOptimize(plane.mem.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plane.mem.size()));
  nx::gdi::delete_brush(gray);
}
BENCHMARK(BM_HalftoneFill1bpp);

void BM_CopyBits1bppShifted(benchmark::State& state) {
  Plane src(BMF_1BPP, 1, 0x5A), dst(BMF_1BPP, 1, 0xFF);
  // The left edge at x = 3 puts destination bits 3 pixels off the source's byte boundaries, so
  // every row is copied with a shift.
  RECTL rc{3, 0, kWidth, kHeight};
  POINTL sp{0, 0};
  for (auto _ : state) {
    EngCopyBits(dst.so, src.so, nullptr, nullptr, &rc, &sp);
    benchmark::DoNotOptimize(dst.mem.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.mem.size()));
}
BENCHMARK(BM_CopyBits1bppShifted);

void BM_HalftoneStretch24to1(benchmark::State& state) {
  Device dev;
  Plane src(BMF_24BPP, 24, 0), dst(BMF_1BPP, 1, 0xFF);
  // A varying 24-bpp source: byte i holds i * 31 / 7 truncated to a byte, e.g. i = 7 gives 31.
  for (std::size_t i = 0; i < src.mem.size(); ++i) src.mem[i] = static_cast<BYTE>(i * 31 / 7);
  EngAssociateSurface(reinterpret_cast<HSURF>(dst.hbm), dev.hdev, 0);
  RECTL rc{0, 0, kWidth, kHeight};
  // Halftone origin 5 rows above the band's top, so the cell's phase does not start at the band's
  // first row.
  POINTL org{0, -5};
  for (auto _ : state) {
    // The source and destination rectangles are the same, so no scaling happens, only the 24-bpp
    // to 1-bpp halftoning.
    EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, &org, &rc, &rc, nullptr, HALFTONE);
    benchmark::DoNotOptimize(dst.mem.data());
  }
  // Source bytes read per second: the 24-bpp band is what the driver hands over.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.mem.size()));
}
BENCHMARK(BM_HalftoneStretch24to1);

}  // namespace

BENCHMARK_MAIN();
