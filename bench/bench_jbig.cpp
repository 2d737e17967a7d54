// JBIG page compression through the driver's wrapper.
//
//   bench_jbig [benchmark flags]           times the wrapper (Time = ms per page, bytes_per_second
//                                          over the uncompressed page) on the pages named in NX_BENCH_PAGES
//                                          ("name=file.pbm,name=file.pbm"); without it on generated
//                                          600 dpi A4 pages
//   bench_jbig --encode IN.pbm OUT.jbg     compresses one PBM file as the driver does (order 0,
//                                          options 8, one stripe), for a whole-process comparison
//                                          with pbmtojbg (bench_jbig.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "nx/prnt-pagedata.h"

namespace {

// A 1-bit page: rows of (width + 7) / 8 bytes, most significant bit first, a set bit black.
struct Page {
  std::string name;
  std::vector<BYTE> bitmap;
  ULONG width = 0, height = 0;
};

// Reads a binary PBM (P4): 1 = black, rows padded to whole bytes, as the driver's pages.
bool read_pbm(const std::string& path, Page& page) {
  // If the file cannot be opened, the stream fails and the checks below return false.
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  // Skips whitespace and whole '#' comment lines between header fields.
  auto skip = [&] {
    while (in && (std::isspace(in.peek()) || in.peek() == '#')) {
      if (in.peek() == '#') {
        std::string line;
        std::getline(in, line);
      } else {
        in.get();
      }
    }
  };
  skip();
  in >> page.width;
  skip();
  in >> page.height;
  // Consumes the single whitespace byte after the height. Without it, the raster would be read one
  // byte early.
  in.get();
  if (magic != "P4" || !in || page.width == 0 || page.height == 0) return false;
  // E.g. 4960 x 7016 needs 620 x 7016 = 4,349,920 bytes.
  page.bitmap.resize(static_cast<std::size_t>((page.width + 7) / 8) * page.height);
  in.read(reinterpret_cast<char*>(page.bitmap.data()), static_cast<std::streamsize>(page.bitmap.size()));
  // A short file yields false.
  return static_cast<std::size_t>(in.gcount()) == page.bitmap.size();
}

// Clears out, then appends each chunk the encoder hands to the callback. Returns
// jbig_encode_page's value, which callers treat as the compressed size, 0 as failure.
std::size_t encode(const Page& page, std::vector<BYTE>& out) {
  out.clear();
  return nx::jbig_encode_page(page.bitmap.data(), page.width, page.height, nx::kJbigDefaultOrder,
                              nx::kJbigDefaultOptions, [&](std::span<const std::byte> c) {
                                const auto* p = reinterpret_cast<const BYTE*>(c.data());
                                out.insert(out.end(), p, p + c.size());
                              });
}

// Generated stand-ins when no PBM files are given: text-like strokes and a clustered-dot gradient.
Page generated(const std::string& name, bool halftone) {
  Page p{name, {}, 4960, 7016};
  const std::size_t line = (p.width + 7) / 8;
  p.bitmap.assign(line * p.height, 0);
  for (ULONG y = 0; y < p.height; ++y) {
    for (ULONG x = 0; x < p.width; ++x) {
      bool black;
      if (halftone) {
        // level grows from 0 at the top left to nearly 64 at the bottom right. A pixel is black
        // when its squared distance from the 8 x 8 cell's centre is below level / 2: at level 32,
        // cx² + cy² < 16.
        const int level = static_cast<int>(64.0 * (double(x) / p.width + double(y) / p.height) / 2.0);
        const int cx = static_cast<int>(x % 8) - 4, cy = static_cast<int>(y % 8) - 4;
        black = cx * cx + cy * cy < level / 2;
      } else {
        const ULONG gx = x / 30, gy = y / 60;
        // A hash per 30 x 60 cell; cells whose hash is divisible by 7 stay blank. Inside a 24 x 36
        // box, strokes are a 4-pixel vertical bar and a horizontal line every 12 rows.
        const unsigned h = (gx * 2654435761u) ^ (gy * 40503u);
        black = y % 60 < 36 && x % 30 < 24 && h % 7 != 0 && ((x % 30 < 4) || (y % 60) % 12 == 0);
      }
      // MSB-first bits: x = 0 sets 0x80 of the row's byte 0, and x = 9 sets 0x40 of byte 1.
      if (black) p.bitmap[y * line + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return p;
}

std::vector<Page> pages() {
  std::vector<Page> list;
  const char* env = std::getenv("NX_BENCH_PAGES");
  if (env == nullptr || *env == '\0')
    return {generated("text-generated", false), generated("halftone-generated", true)};
  std::stringstream ss(env);
  std::string item;
  // Each comma-separated item is name=path. An item with no '=' or an unreadable file ends the
  // program with status 2.
  while (std::getline(ss, item, ',')) {
    const std::size_t eq = item.find('=');
    Page p;
    p.name = item.substr(0, eq);
    if (eq == std::string::npos || !read_pbm(item.substr(eq + 1), p)) {
      std::cerr << "bench_jbig: cannot read the PBM page \"" << item << "\"\n";
      std::exit(2);
    }
    list.push_back(std::move(p));
  }
  return list;
}

void BM_JbigEncodePage(benchmark::State& state, const Page* page) {
  std::vector<BYTE> out;
  // Reserving the uncompressed size means output no larger than the page is appended without
  // reallocating inside the timed loop.
  out.reserve(page->bitmap.size());
  std::size_t compressed = 0;
  for (auto _ : state) {
    compressed = encode(*page, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->bitmap.size()));
  state.counters["bytes_out"] = static_cast<double>(compressed);
  // Divides by 1 when nothing was produced, so the ratio stays finite.
  state.counters["ratio"] =
      static_cast<double>(page->bitmap.size()) / static_cast<double>(compressed ? compressed : 1);
}

int encode_file(const char* in_path, const char* out_path) {
  Page page;
  if (!read_pbm(in_path, page)) {
    std::cerr << "bench_jbig: " << in_path << " is not a binary PBM file\n";
    return 2;
  }
  std::vector<BYTE> out;
  if (encode(page, out) == 0) return 2;
  std::ofstream(out_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before benchmark::Initialize, so the --encode arguments never reach the flag parser.
  if (argc == 4 && std::strcmp(argv[1], "--encode") == 0) return encode_file(argv[2], argv[3]);
  // Static because each registered benchmark keeps a pointer to its Page, which must outlive the
  // run.
  static const std::vector<Page> list = pages();
  for (const Page& p : list) {
    benchmark::RegisterBenchmark(("BM_JbigEncodePage/" + p.name).c_str(), BM_JbigEncodePage, &p)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
