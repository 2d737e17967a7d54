// Private helpers of the BMP routines: owned files and blocks, opening a BMP for reading after
// every header check, creating one with its headers and palette, block sizes.
#pragma once

#include <cstdio>
#include <memory>

#include "nx/alloc.h"
#include "nx/bmp-file.h"

namespace nx {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A MemAlloc block freed when it goes out of scope.
class MemBlock {
 public:
  MemBlock() = default;
  explicit MemBlock(size_t bytes) : p_(static_cast<BYTE*>(MemAlloc(bytes))) {}
  ~MemBlock() { MemFree(p_); }
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  BYTE* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  BYTE* p_ = nullptr;
};

// Opens `path`, checks its headers and leaves the file at the pixel data. 1, -4, -5 or -3.
int bmp_open_read(const char* path, FilePtr& file, BmpLayout& layout, const char* function);

// Creates `path` with the headers and palette of a `bits` image of width x height at `dpi` and
// leaves the file at the pixel data. The palette is the standard one of the bit count, or the
// first `paletteEntries` of `palette` (the rest black) for copies of another file's pixels.
// 1, -3 (size or bit count), -4 (create), -5 (write).
int bmp_create(const char* path, int bits, int dpi, int width, int height, FilePtr& file,
               const char* function, const BmpPaletteEntry* palette = nullptr, DWORD paletteEntries = 0);

// Lines per block: the budget over the larger stride, at least 1, at most `height`.
size_t bmp_block_lines(size_t strideA, size_t strideB, int height);

bool read_exact(std::FILE* f, void* data, size_t bytes);
bool write_exact(std::FILE* f, const void* data, size_t bytes);

// An empty or missing name.
inline bool bad_name(const char* name) {
  return name == nullptr || name[0] == '\0';
}

}  // namespace nx

namespace nx {

// Gray values of `lines` lines of a file's pixel data (file strides) into gray lines of grayStride
// bytes. A 1-bit file's two palette entries decide which index is white.
void bmp_lines_to_gray(const BmpLayout& layout, const BYTE* data, int lines, BYTE* gray, size_t grayStride);

}  // namespace nx
