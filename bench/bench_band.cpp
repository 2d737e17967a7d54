// The page image chain's heavy steps on an A4 page at 600 dpi (the printable 4768 x 6816 pixels),
// each beside a plain memory pass (memcpy) over the same bytes in the same run:
//   8-bit page: halftoning (the job's 600 dpi tables), bilinear scaling to 50 % and 141 %;
//   1-bit page: 90-degree rotation (the kernel, and the whole step with its new page block),
//   inversion into printer polarity, the 180-degree turn and the mirror.
// Figures: per_page (time per page), and bytes_per_second over the source page's bytes.
//   build/bench/bench_band --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/band-bits.h"
#include "nx/band.h"
#include "nx/bitmap-ops.h"
#include "nx/bitmap-scale.h"
#include "nx/halftone.h"
#include "nx/paper-geometry.h"

namespace {

struct A4Page {
  LONG w = 0, h = 0, lb = 0;
  SIZE_T mono_bytes = 0;  // 1-bit page
  SIZE_T gray_bytes = 0;  // 8-bit page
  A4Page() {
    Lres_CalPaperSize(nx::kFixedPaperTable, 9, 0, 0, 600, 0, 43, &w, &h);
    lb = (w + 7) / 8;
    mono_bytes = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(h);
    gray_bytes = static_cast<SIZE_T>(w) * static_cast<SIZE_T>(h);
  }
};

const A4Page& a4() {
  static const A4Page page;
  return page;
}

std::vector<BYTE> random_bytes(SIZE_T n) {
  std::vector<BYTE> v(n);
  std::mt19937 rng(1);
  for (BYTE& b : v) b = static_cast<BYTE>(rng());
  return v;
}

// A gray page with text-like detail on a gradient, so that no branch is always taken.
const std::vector<BYTE>& gray_page() {
  static const std::vector<BYTE> page = [] {
    const A4Page& p = a4();
    std::vector<BYTE> v(p.gray_bytes);
    unsigned seed = 12345;
    for (LONG y = 0; y < p.h; ++y)
      for (LONG x = 0; x < p.w; ++x) {
        seed = seed * 1103515245u + 12345u;
        const bool ink = ((x / 40 + y / 60) % 7 == 0) && (seed >> 28) < 12;
        v[static_cast<SIZE_T>(y) * static_cast<SIZE_T>(p.w) + static_cast<SIZE_T>(x)] =
            ink ? 0 : static_cast<BYTE>((x * 255) / p.w);
      }
    return v;
  }();
  return page;
}

void report(benchmark::State& state, SIZE_T bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  // Seconds per page (the table prints it with its unit, e.g. "1.2ms").
  state.counters["per_page"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void memory_pass(benchmark::State& state, SIZE_T bytes) {
  const std::vector<BYTE> src = random_bytes(bytes);
  std::vector<BYTE> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  report(state, bytes);
}

// ---- 8-bit page ----

void BM_GrayMemoryPass(benchmark::State& state) {
  memory_pass(state, a4().gray_bytes);
}

void BM_Halftone(benchmark::State& state) {
  const A4Page& p = a4();
  std::vector<BYTE> work(p.gray_bytes);
  DWORD tw = 0, th = 0;
  BYTE* table = nullptr;
  if (!MISC_GetHalftoneTable(static_cast<int>(state.range(0)), &tw, &th, &table)) {
    state.SkipWithError("no halftone table");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), gray_page().data(), p.gray_bytes);
    state.ResumeTiming();
    iBitmap_GrayToHalftone(nullptr, work.data(), table, static_cast<int>(tw), static_cast<int>(th), 0,
                           static_cast<int>(p.w), static_cast<int>(p.h));
    benchmark::DoNotOptimize(work.data());
  }
  MemFree(table);
  report(state, p.gray_bytes);
  state.SetLabel("table " + std::to_string(tw) + " x " + std::to_string(th));
}

void BM_BilinearScale(benchmark::State& state) {
  const A4Page& p = a4();
  const float rate = static_cast<float>(state.range(0)) / 100.0f;
  const int tw = static_cast<int>(static_cast<float>(p.w) * rate);
  const int th = static_cast<int>(static_cast<float>(p.h) * rate);
  std::vector<BYTE> dst(static_cast<SIZE_T>(tw) * static_cast<SIZE_T>(nx::scale_max_lines(p.h, rate)));
  nx::ImagingContext* ctx = nx::new_imaging_context();
  for (auto _ : state) {
    const int lines =
        iBitmap_ScaleProcess(ctx, gray_page().data(), static_cast<int>(p.w), static_cast<int>(p.h),
                             static_cast<int>(p.h), dst.data(), tw, rate, rate, 8);
    iBitmap_ScaleProcess(ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
    if (lines < th) state.SkipWithError("too few lines");
    benchmark::DoNotOptimize(dst.data());
  }
  nx::delete_imaging_context(ctx);
  report(state, p.gray_bytes);
  state.SetLabel(std::to_string(tw) + " x " + std::to_string(th));
}

// ---- 1-bit page ----

void BM_MonoMemoryPass(benchmark::State& state) {
  memory_pass(state, a4().mono_bytes);
}

// range(0): 1 clockwise, 0 counter-clockwise; range(1): the kernel (0 best, 1 at most AVX2, 2 SSE2,
// 3 8 x 8 blocks).
void BM_Rotate90Kernel(benchmark::State& state) {
  const A4Page& p = a4();
  const bool clockwise = state.range(0) != 0;
  const auto kernel = static_cast<nx::RotateKernel>(state.range(1));
  const std::vector<BYTE> src = random_bytes(p.mono_bytes);
  const LONG dst_lb = (p.h + 7) / 8;
  std::vector<BYTE> dst(static_cast<SIZE_T>(p.w) * static_cast<SIZE_T>(dst_lb));
  for (auto _ : state) {
    nx::rotate_1bit_90(src.data(), p.w, p.h, p.lb, dst.data(), dst_lb, clockwise, kernel);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  report(state, p.mono_bytes);
  static const char* const kNames[] = {"best", "avx2", "sse2", "8x8 blocks"};
  state.SetLabel(std::string(clockwise ? "clockwise, " : "counter-clockwise, ") + kNames[state.range(1)]);
}

// The whole step: a new page block each time, the old one freed.
void BM_RotatePageStep(benchmark::State& state) {
  const A4Page& p = a4();
  const std::vector<BYTE> src = random_bytes(p.mono_bytes);
  PageJob job;
  job.fmWidth = p.w;
  job.fmHeight = p.h;
  job.fmWidthBytes = p.lb;
  job.fmSize = p.mono_bytes;
  job.fmBits = static_cast<BYTE*>(MemAlloc(p.mono_bytes));
  std::memcpy(job.fmBits, src.data(), p.mono_bytes);
  for (auto _ : state) {
    if (!Band_RotatePage(&job, 1)) state.SkipWithError("rotation failed");
    benchmark::DoNotOptimize(job.fmBits);
  }
  report(state, p.mono_bytes);
  Band_FreePageResource(&job);
}

void BM_Invert(benchmark::State& state) {
  const A4Page& p = a4();
  std::vector<BYTE> page = random_bytes(p.mono_bytes);
  for (auto _ : state) {
    nx::invert_bytes(page.data(), page.size());
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  report(state, p.mono_bytes);
}

void BM_Turn180(benchmark::State& state) {
  const A4Page& p = a4();
  std::vector<BYTE> page = random_bytes(p.mono_bytes);
  for (auto _ : state) {
    nx::turn_1bit_180(page.data(), p.w, p.h, p.lb);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  report(state, p.mono_bytes);
}

void BM_Mirror(benchmark::State& state) {
  const A4Page& p = a4();
  std::vector<BYTE> page = random_bytes(p.mono_bytes);
  for (auto _ : state) {
    nx::mirror_1bit_rows(page.data(), p.w, p.h, p.lb);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  report(state, p.mono_bytes);
}

}  // namespace

BENCHMARK(BM_GrayMemoryPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearScale)->Arg(50)->Arg(141)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonoMemoryPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90Kernel)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotatePageStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mirror)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
