// The enhance step's heavy work on a 1-bit A4 page at 600 dpi: printer polarity (invert) and the
// 90-degree rotation, beside a plain memory pass (memcpy) over the same bytes in the same run.
// Figures: ms per page (ms_per_page) and bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/bitmap-ops.h"
#include "nx/paper-geometry.h"

namespace {

struct A4Page {
  LONG w = 0, h = 0, lb = 0;
  SIZE_T bytes = 0;
  A4Page() {
    Lres_CalPaperSize(nx::kFixedPaperTable, 9, 0, 0, 600, 0, 43, &w, &h);
    lb = (w + 7) / 8;
    bytes = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(h);
  }
};

void fill_random(BYTE* p, SIZE_T n) {
  std::mt19937 rng(1);
  for (SIZE_T i = 0; i < n; ++i) p[i] = static_cast<BYTE>(rng());
}

void report(benchmark::State& state, SIZE_T bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["ms_per_page"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MemoryPass(benchmark::State& state) {
  const A4Page a4;
  std::vector<BYTE> src(a4.bytes), dst(a4.bytes);
  fill_random(src.data(), src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), a4.bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  report(state, a4.bytes);
}

void BM_InvertAndRotate90(benchmark::State& state) {
  const A4Page a4;
  PageJob job;
  job.fmWidth = a4.w;
  job.fmHeight = a4.h;
  job.fmWidthBytes = a4.lb;
  job.fmSize = a4.bytes;
  job.fmBits = static_cast<BYTE*>(MemAlloc(a4.bytes));
  fill_random(job.fmBits, a4.bytes);
  for (auto _ : state) {
    nx::invert_bytes(job.fmBits, job.fmSize);
    if (!Band_RotatePage(&job, 1)) state.SkipWithError("rotation failed");
    benchmark::DoNotOptimize(job.fmBits);
  }
  report(state, a4.bytes);
  state.SetLabel(std::to_string(a4.w) + " x " + std::to_string(a4.h) + " pixels, " +
                 std::to_string(a4.bytes) + " bytes");
  Band_FreePageResource(&job);
}

}  // namespace

BENCHMARK(BM_MemoryPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InvertAndRotate90)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
