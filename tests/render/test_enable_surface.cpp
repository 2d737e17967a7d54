// DrvEnableSurface: the band planes, page buffers and the device surface, and that a failed
// allocation at any step undoes everything (ASan reports any leak).
#include "nx/alloc.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

void expect_nothing_held(const PDEV* d) {
  EXPECT_EQ(d->pBandBufMem, nullptr);
  EXPECT_EQ(d->hsurf, nullptr);
  EXPECT_EQ(d->psurf, nullptr);
  EXPECT_EQ(d->pTwinBufMem, nullptr);
  EXPECT_EQ(d->hTwinBitmap, nullptr);
  EXPECT_EQ(d->pTwinSurf, nullptr);
  EXPECT_EQ(d->pBitBltBufMem, nullptr);
  EXPECT_EQ(d->hBitBltBitmap, nullptr);
  EXPECT_EQ(d->pBitBltSurf, nullptr);
  EXPECT_EQ(d->feedingBuf, nullptr);
  EXPECT_EQ(d->feedingBufTwin, nullptr);
  EXPECT_EQ(d->hsurf1, nullptr);
}

// Runs DrvEnableSurface with allocation i failing, for every i until it succeeds. Returns the
// number of allocations the successful run made.
long fail_every_allocation(Context& ctx) {
  for (long i = 0; i < 64; ++i) {
    HSURF hs = nullptr;
    {
      nx::AllocFailureScope scope(i);
      hs = DrvEnableSurface(ctx.dhpdev());
      if (hs == nullptr) {
        expect_nothing_held(ctx.pdev());
        continue;
      }
    }
    // The whole surface exists and the planes are white.
    const PDEV* d = ctx.pdev();
    EXPECT_NE(d->psurf, nullptr);
    EXPECT_EQ(d->pBandBufMem[0], 0xFF);
    EXPECT_EQ(d->pBandBufMem[d->bandBufSz - 1], 0xFF);
    EXPECT_NE(d->feedingBuf, nullptr);
    EXPECT_EQ(nx::gdi::surface_is_banding(hs), d->NoBanding == 0);
    DrvDisableSurface(ctx.dhpdev());
    expect_nothing_held(ctx.pdev());
    return i;
  }
  ADD_FAILURE() << "DrvEnableSurface never succeeded";
  return -1;
}

}  // namespace

class EnableSurface : public SpineTest {};

TEST_F(EnableSurface, OneBitSurfaceUndoesEveryFailedAllocation) {
  install_printer({});
  Context ctx(default_settings(), false);
  ASSERT_NE(ctx.pdev(), nullptr);
  EXPECT_EQ(fail_every_allocation(ctx), 2) << "band plane and page buffer";
  EXPECT_EQ(ctx.pdev()->NoBanding, 1u) << "a 1-bit A4 page is one band";
}

TEST_F(EnableSurface, TwinColourQualitySurfaceUndoesEveryFailedAllocation) {
  PrinterSetup printer;
  printer.driver_feature = 0x08000000 | 0x200;  // twin colour offered
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmPaperSize = 11;  // A5 keeps the three colour planes small
  env.pdm.TwinColorEnable = 1;
  env.pdm.QualityMode = 1;
  Context ctx(env, false);
  ASSERT_NE(ctx.pdev(), nullptr);
  ASSERT_EQ(ctx.pdev()->TwinColorEnable, 1u);
  ASSERT_EQ(ctx.pdev()->epType & 0xFFFF0000u, DEV_24BPP_RGB);
  EXPECT_EQ(fail_every_allocation(ctx), 5) << "three band planes and two page buffers";
}

TEST_F(EnableSurface, DeviceSurfaceHooksTheDrawingCallsAndReadsAsTheBand) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  const PDEV* d = ctx.pdev();
  const FLONG hooks = nx::gdi::surface_hooks(d->hsurf1);
  for (FLONG h : {HOOK_BITBLT, HOOK_STRETCHBLT, HOOK_PLGBLT, HOOK_TEXTOUT, HOOK_PAINT, HOOK_STROKEPATH,
                  HOOK_FILLPATH, HOOK_STROKEANDFILLPATH, HOOK_LINETO, HOOK_COPYBITS, HOOK_TRANSPARENTBLT,
                  HOOK_ALPHABLEND, HOOK_GRADIENTFILL})
    EXPECT_TRUE(hooks & h) << std::hex << h;
  EXPECT_EQ(ctx.pso()->iType, STYPE_BITMAP);
  EXPECT_EQ(ctx.pso()->pvScan0, d->pBandBufMem) << "the engine draws straight into the band plane";
  EXPECT_EQ(ctx.pso()->sizlBitmap.cx, static_cast<LONG>(d->bandBufW));
  EXPECT_EQ(ctx.pso()->sizlBitmap.cy, static_cast<LONG>(d->bandBufH));
}
