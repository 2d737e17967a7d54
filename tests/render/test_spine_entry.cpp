// Driver binding and context identity: DrvQueryDriverInfo, DrvEnableDriver's table, the context
// checks of every entry point and the context pool of the driver test harness.
#include <array>
#include <set>
#include <thread>
#include <vector>

#include "nx/lasterror.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

// One expected row of the driver's function table: the DDI index and the entry point that must be
// bound to it.
struct TableEntry {
  ULONG index;
  PFN pfn;
};

// Casts any entry point to the generic PFN, so functions of different signatures can sit in one
// array and be compared with the pointers the table holds.
template <typename F>
PFN pfn(F f) {
  return reinterpret_cast<PFN>(f);
}

}  // namespace

// Only DRVQUERY_USERMODE is answered, with the value 1 in a 4-byte DWORD; a 3-byte buffer fails
// but still reports 4 as needed, and any other query (2 here) fails with ERROR_INVALID_PARAMETER.
TEST(SpineEntry, QueryDriverInfoAnswersOnlyTheUserModeQuery) {
  DWORD value = 0, needed = 0;
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, sizeof value, &needed));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(needed, 4u);

  // Cleared first so the error checked below comes from this call and not from an earlier one.
  SetLastError(0);
  needed = 0;
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 4u) << "the needed size is reported also for a short buffer";

  EXPECT_FALSE(DrvQueryDriverInfo(2, &value, sizeof value, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// 0x0001FFFF is one below 0x00020000, the lowest engine version accepted; a result size of 15, one
// below 16, is refused. On failure pdrvfn stays null, and on success the driver reports 0x00020000
// whichever accepted engine version was passed.
TEST(SpineEntry, EnableDriverChecksTheEngineVersionAndTheResultSize) {
  struct Case {
    ULONG version;
    ULONG cj;
    BOOL ok;
    DWORD error;
  };
  const Case cases[] = {
      {0x0001FFFF, 16, FALSE, ERROR_BAD_DRIVER_LEVEL},
      {0x00020000, 16, TRUE, 0},
      {ENGINE_VERSION, 16, TRUE, 0},
      {0x00020000, 15, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    DRVENABLEDATA ded{};
    SetLastError(0);
    EXPECT_EQ(DrvEnableDriver(c.version, c.cj, &ded), c.ok) << std::hex << c.version << " cj " << c.cj;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(ded.pdrvfn, nullptr);
    } else {
      EXPECT_EQ(ded.iDriverVersion, 0x00020000u);
    }
  }
}

// The table must have exactly 31 entries, and position i must carry the listed index and function:
// the order is checked, not just membership.
TEST(SpineEntry, EnableDriverHandsTheHookTableInItsOrder) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
  const std::array<TableEntry, 31> expected{{
      {8, pfn(&DrvDisableDriver)},  {0, pfn(&DrvEnablePDEV)},
      {7, pfn(&DrvResetPDEV)},      {1, pfn(&DrvCompletePDEV)},
      {2, pfn(&DrvDisablePDEV)},    {3, pfn(&DrvEnableSurface)},
      {4, pfn(&DrvDisableSurface)}, {31, pfn(&DrvLineTo)},
      {14, pfn(&DrvStrokePath)},    {16, pfn(&DrvStrokeAndFillPath)},
      {15, pfn(&DrvFillPath)},      {12, pfn(&DrvRealizeBrush)},
      {13, pfn(&DrvDitherColor)},   {18, pfn(&DrvBitBlt)},
      {20, pfn(&DrvStretchBlt)},    {19, pfn(&DrvCopyBits)},
      {70, pfn(&DrvPlgBlt)},        {71, pfn(&DrvAlphaBlend)},
      {68, pfn(&DrvGradientFill)},  {74, pfn(&DrvTransparentBlt)},
      {17, pfn(&DrvPaint)},         {37, pfn(&DrvGetGlyphMode)},
      {23, pfn(&DrvTextOut)},       {32, pfn(&DrvSendPage)},
      {33, pfn(&DrvStartPage)},     {35, pfn(&DrvStartDoc)},
      {34, pfn(&DrvEndDoc)},        {57, pfn(&DrvStartBanding)},
      {58, pfn(&DrvNextBand)},      {75, pfn(&DrvQueryPerBandInfo)},
      {24, pfn(&DrvEscape)},
  }};
  ASSERT_EQ(ded.c, 31u);
  for (ULONG i = 0; i < ded.c; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, expected[i].index) << "entry " << i;
    EXPECT_EQ(ded.pdrvfn[i].pfn, expected[i].pfn) << "entry " << i;
  }
  // Both are called with null arguments and give fixed answers, so neither reads its arguments.
  EXPECT_EQ(DrvDitherColor(nullptr, 0, 0x123456, nullptr), DCR_HALFTONE);
  EXPECT_EQ(DrvGetGlyphMode(nullptr, nullptr), FO_GLYPHBITS);
}

class SpineContext : public SpineTest {};

// Validation returns the context only for a SURFOBJ whose dhpdev and hdev belong to it; a null
// SURFOBJ sets ERROR_INVALID_HANDLE and an all-zero one sets ERROR_INVALID_ACCESS.
TEST_F(SpineContext, ValidateRefusesBrokenIdentities) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pdev(), nullptr);
  SURFOBJ so{};
  so.dhpdev = ctx.dhpdev();
  so.hdev = ctx.hdev();
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), ctx.pdev());

  SetLastError(0);
  EXPECT_EQ(ValidatePDEVFromSurfObj(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SURFOBJ none{};
  EXPECT_EQ(ValidatePDEVFromSurfObj(&none), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCESS);

  // A pointer to member lets one loop damage each of the three guard words of the PDEV in turn.
  struct Breakage {
    DWORD PDEV::*field;
    const char* name;
  };
  for (const Breakage& b : {Breakage{&PDEV::BeginID, "BeginID"}, Breakage{&PDEV::PDEVSize, "size"},
                            Breakage{&PDEV::EndID, "EndID"}}) {
    PDEV* d = ctx.pdev();
    // Restored at the end of each pass, so every pass damages exactly one word and the final check
    // sees the context valid again.
    const DWORD saved = d->*b.field;
    d->*b.field = 0x41414141;  // an overrun of the record writes over its words
    SetLastError(0);
    EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr) << b.name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << b.name;
    // Every entry point refuses the context, and none touches it further.
    POINTL origin{};
    EXPECT_FALSE(DrvStartPage(&so)) << b.name;
    EXPECT_FALSE(DrvNextBand(&so, &origin)) << b.name;
    EXPECT_FALSE(DrvEndDoc(&so, 0)) << b.name;
    // DrvEnableSurface takes the dhpdev rather than a SURFOBJ, yet it refuses too, and its error
    // is ERROR_INVALID_PARAMETER rather than ERROR_INVALID_DATA.
    EXPECT_EQ(DrvEnableSurface(ctx.dhpdev()), nullptr) << b.name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << b.name;
    d->*b.field = saved;
  }
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), ctx.pdev());
}

// Once the job is deleted in the spooler, validation returns null and sets ExitAllThread to 1;
// DrvEndDoc with ED_ABORTDOC still succeeds and clears PDEV_JOB_STARTED and outCmdBuf.
TEST_F(SpineContext, ValidateStopsACancelledJob) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  const DWORD job = ctx.engine_job();
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"cancel me"), job));
  EXPECT_EQ(ValidatePDEVFromSurfObj(ctx.pso()), ctx.pdev());
  ASSERT_TRUE(SetJob(ctx.engine_printer(), job, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(ValidatePDEVFromSurfObj(ctx.pso()), nullptr);
  EXPECT_EQ(ctx.pdev()->m_JobData.ExitAllThread.load(), 1u);
  // The end of the document still reaches the context and frees the job.
  EXPECT_TRUE(DrvEndDoc(ctx.pso(), ED_ABORTDOC));
  EXPECT_EQ(ctx.pdev()->flags & PDEV_JOB_STARTED, 0u);
  EXPECT_EQ(ctx.pdev()->outCmdBuf, nullptr);
  AbortPrinter(ctx.engine_printer());
}

// All PDEV_POOL_SLOTS contexts get distinct PDEVs and one more is refused; after one is released,
// a new context succeeds with an epPageCount of 0.
TEST_F(SpineContext, HarnessPoolGivesEveryContextItsOwnSlotAndRefusesThe33rd) {
  install_printer({});
  nx::set_test_harness(true);
  const ENVIRONMENT env = default_settings();
  std::vector<std::unique_ptr<Context>> contexts;
  std::set<PDEV*> seen;
  // One thread enables all of them (as a settings reset enables a second context on the thread
  // of the first): each must be a context of its own.
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    contexts.push_back(std::make_unique<Context>(env, false));
    ASSERT_NE(contexts.back()->pdev(), nullptr) << i;
    // insert reports false in .second when the pointer was already in the set.
    EXPECT_TRUE(seen.insert(contexts.back()->pdev()).second) << "slot handed out twice at " << i;
  }
  {
    // Scoped so that the refused context is destroyed before the checks below.
    Context extra(env, false);
    EXPECT_EQ(extra.pdev(), nullptr) << "the 33rd concurrent context is refused";
  }
  // Under the harness duplex, watermarks and secure print are not taken from the settings.
  EXPECT_EQ(contexts[0]->pdev()->DuplexEnable, 0u);
  // Destroying the last Context is what returns its slot to the pool.
  contexts.pop_back();
  Context again(env, false);
  EXPECT_NE(again.pdev(), nullptr) << "a returned slot is free again";
  EXPECT_EQ(again.pdev()->epPageCount, 0u);
}

// After Enable_InitCachedMem, each thread calls Enable_GetCachedMem once and writes only its own
// element of got, so no lock is needed; the joins come before any reads. Every result must be
// non-null and distinct.
TEST_F(SpineContext, HarnessPoolSlotsAreClaimedOncePerThread) {
  install_printer({});
  nx::set_test_harness(true);
  ASSERT_TRUE(Enable_InitCachedMem());
  std::vector<PDEV*> got(PDEV_POOL_SLOTS, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i)
    threads.emplace_back([&got, i] { got[i] = Enable_GetCachedMem(); });
  for (auto& t : threads) t.join();
  std::set<PDEV*> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(PDEV_POOL_SLOTS));
  EXPECT_EQ(distinct.count(nullptr), 0u);
  // Each slot claimed above is handed back.
  for (PDEV* p : got) Enable_FreeCachedMem(p);
}
