// libFuzzer target: the BMP reader (header and palette checks) and every BMP file routine that
// reads outside files, fed the input as a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "nx/bitmap-scale.h"
#include "nx/bmp-file.h"
#include "nx/halftone.h"

namespace {

struct Scratch {
  std::string dir, in, out;
  Scratch() {
    // Memory-backed when the system has it: every input is written and read back as files.
    std::string tmpl =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/nx-fuzz-bmp-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    in = dir + "/in.bmp";
    out = dir + "/out.bmp";
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch s;
  static BYTE table[16 * 16];
  static bool tableReady = false;
  if (!tableReady) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>((i * 37) % 256);
    tableReady = true;
  }
  nx::BmpLayout layout;
  nx::bmp_check_layout(data, size, size, layout, "fuzz");

  std::FILE* f = std::fopen(s.in.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const char* in = s.in.c_str();
  const char* out = s.out.c_str();
  iBitmap_ConvertToGray(nullptr, in, out);
  iBitmap_BMPGrayToHalftone(nullptr, in, out, table, 16, 16);
  iBitmap_BMPGrayToLineart(nullptr, in, out);
  iBitmap_BMPTiledImage(nullptr, in, out, 23, 17);
  iBitmap_BMPApplyDensity(nullptr, in, out, 4, 0, 1, TRUE);
  iBitmap_BMPFitRatioScale(nullptr, in, out, 31, 19, 1.0f, 1, 3);
  iBitmap_BMPFitRatioScale(nullptr, in, out, 40, 40, 0.5f, 1, 0);
  iBitmap_BMPFitRatioScale(nullptr, in, out, 40, 40, 1.0f, 1, 2);
  return 0;
}
