// Page-sized imaging kernels at 600 dpi A4 (4960 x 7016): halftoning the 8-bit page, bilinear
// scaling to 50 % and 141 %, inverting the 1-bit page, each beside a plain memory pass over the
// same bytes (memcpy) in the same run. Time per iteration is one page; bytes/s is the page's
// source bytes per second.
//   build/bench/bench_imaging --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "nx/alloc.h"
#include "nx/bitmap-ops.h"
#include "nx/bitmap-scale.h"
#include "nx/halftone.h"

namespace {

constexpr int kWidth = 4960, kHeight = 7016;
// 4960 x 7016 = 34,799,360 bytes, one byte per pixel.
constexpr size_t kGrayBytes = static_cast<size_t>(kWidth) * kHeight;
// Rows are padded to whole bytes: (4960 + 7) / 8 = 620 bytes, times 7016 rows = 4,349,920 bytes.
constexpr size_t kMonoBytes = static_cast<size_t>((kWidth + 7) / 8) * kHeight;

// A page with text-like detail on a gradient, so that no branch is always taken.
const std::vector<BYTE>& gray_page() {
  // Built once, on the first call. Each benchmark calls gray_page() before its timed loop, so
  // generation is never timed.
  static const std::vector<BYTE> page = [] {
    std::vector<BYTE> p(kGrayBytes);
    unsigned seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // A linear congruential step. seed >> 28 is 0..15, so about 12 in 16 pixels are ink inside
        // the ink blocks, which are one 40 x 60 block diagonal in seven.
        seed = seed * 1103515245u + 12345u;
        const bool ink = ((x / 40 + y / 60) % 7 == 0) && (seed >> 28) < 12;
        // The gradient runs 0 at x = 0 to 4959 * 255 / 4960 = 254 at the right edge.
        p[static_cast<size_t>(y) * kWidth + x] = ink ? 0 : static_cast<BYTE>((x * 255) / kWidth);
      }
    }
    return p;
  }();
  return page;
}

void report(benchmark::State& state, size_t bytes) {
  // bytes/s over the source page. pages/s is the iteration count as a rate, i.e. divided by
  // elapsed time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemcpyGrayPage(benchmark::State& state) {
  const auto& page = gray_page();
  std::vector<BYTE> dst(kGrayBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), page.data(), kGrayBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  report(state, kGrayBytes);
}

void BM_HalftoneGrayPage(benchmark::State& state) {
  const auto& page = gray_page();
  std::vector<BYTE> work(kGrayBytes);
  DWORD tw = 0, th = 0;
  BYTE* table = nullptr;
  // range(0) selects the table; its width and height come back in tw and th and are passed on to
  // the halftoning call.
  MISC_GetHalftoneTable(static_cast<int>(state.range(0)), &tw, &th, &table);
  for (auto _ : state) {
    // Halftoning works in place on work, so the gray page is restored before each iteration,
    // outside the timing.
    state.PauseTiming();
    std::memcpy(work.data(), page.data(), kGrayBytes);
    state.ResumeTiming();
    iBitmap_GrayToHalftone(nullptr, work.data(), table, static_cast<int>(tw), static_cast<int>(th), 0, kWidth,
                           kHeight);
    benchmark::DoNotOptimize(work.data());
  }
  MemFree(table);
  report(state, kGrayBytes);
}

void BM_ScaleGrayPage(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0)) / 100.0f;
  const auto& page = gray_page();
  // For 50: 2480 x 3508. For 141, about 6993 x 9892, with float rounding in the truncation.
  const int tw = static_cast<int>(kWidth * rate), th = static_cast<int>(static_cast<float>(kHeight) * rate);
  std::vector<BYTE> dst(static_cast<size_t>(tw) * th);
  nx::ImagingContext* ctx = nx::new_imaging_context();
  for (auto _ : state) {
    const int lines =
        iBitmap_ScaleProcess(ctx, page.data(), kWidth, kHeight, kHeight, dst.data(), tw, rate, rate, 8);
    // The call with null buffers and zero sizes is made on every page, inside the timed loop.
    iBitmap_ScaleProcess(ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
    // The first call's return value must equal th, the expected line count.
    if (lines != th) state.SkipWithError("wrong number of lines");
    benchmark::DoNotOptimize(dst.data());
  }
  nx::delete_imaging_context(ctx);
  report(state, kGrayBytes);
  // Size of the scaled page in MB, e.g. 2480 x 3508 = 8.7 MB at 50 %.
  state.counters["target MB"] = static_cast<double>(dst.size()) / 1e6;
}

void BM_MemcpyMonoPage(benchmark::State& state) {
  // 0x5A fills the page with a fixed bit pattern, 01011010 in each byte.
  std::vector<BYTE> src(kMonoBytes, 0x5A), dst(kMonoBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kMonoBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  report(state, kMonoBytes);
}

void BM_InvertMonoPage(benchmark::State& state) {
  std::vector<BYTE> page(kMonoBytes, 0x5A);
  for (auto _ : state) {
    nx::invert_bytes(page.data(), page.size());
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  report(state, kMonoBytes);
}

}  // namespace

BENCHMARK(BM_MemcpyGrayPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneGrayPage)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleGrayPage)->Arg(50)->Arg(141)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMonoPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertMonoPage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
