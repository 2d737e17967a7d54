// The imaging context that the library's routines receive, and the result codes they share.
//
// A context holds the scale context of one image stream (iBitmap_ScaleProcess) and up to four
// work blocks that routines keep between calls. It is used by one thread at a time and must not
// be shared between two images that are scaled at the same time.
#pragma once

#include "nx/wintypes.h"

namespace nx {

// Results of the imaging routines: 1 for success, a negative code for what failed.
namespace imgrc {
inline constexpr int ok = 1;
inline constexpr int memory = -1;      // "alloc memory fail!"
inline constexpr int lock = -2;        // "lock memory fail!" (kept for callers; our memory needs no lock)
inline constexpr int size = -3;        // bad width, height, stride or file layout
inline constexpr int open = -4;        // "open file %s fail!"
inline constexpr int io = -5;          // "fread fail!" / "fwrite fail!"
inline constexpr int args = -7;        // bad arguments
inline constexpr int temp_name = -99;  // no temporary file name could be made
}  // namespace imgrc

// State of one bilinear scaling stream, kept between the band calls of iBitmap_ScaleProcess.
// All zero before the first call; iBitmap_ScaleProcess with no source releases it.
struct ScaleContext {
  void* block = nullptr;  // one MemAlloc block: tables, held lines, row cache
  SIZE_T blockSize = 0;   // bytes
  // geometry of the stream, fixed by the first call
  int srcWidth = 0;            // source pixels per line
  int srcHigh = 0;             // source lines of the whole image
  int trgWidth = 0;            // target pixels per line
  int pixelBytes = 0;          // bytes per pixel (1, 3 or 4)
  float Xrate = 0;             // target / source, horizontally
  float Yrate = 0;             // target / source, vertically
  int ThreadHoldBufLines = 0;  // capacity of the held-lines buffer, source lines
  int trgTotal = 0;            // target lines of the whole image: trunc(srcHigh x Yrate)
  // progress
  int consumed = 0;            // source lines passed in so far
  int produced = 0;            // target lines returned so far
  int heldFirst = 0;           // absolute index of the first held source line
  int heldCount = 0;           // source lines in the held-lines buffer
  int cacheRow[2] = {-1, -1};  // source lines whose horizontal pass is in the row cache
  // carved out of `block`
  int* X0 = nullptr;                     // per target column: left byte offset
  int* X1 = nullptr;                     // per target column: right byte offset
  float* fx = nullptr;                   // per target column: weight of the right pixel
  float* fx1 = nullptr;                  // per target column: 1 - fx
  int* Y0 = nullptr;                     // per target line: upper source line
  int* Y1 = nullptr;                     // per target line: lower source line
  float* fy = nullptr;                   // per target line: weight of the lower line
  float* cache[2] = {nullptr, nullptr};  // horizontally interpolated source lines, trgWidth x pixelBytes
  BYTE* held = nullptr;                  // held source lines, ThreadHoldBufLines x line bytes
  BYTE* heldSpare = nullptr;             // second buffer of the same size, swapped with `held`
};

struct ImagingContext {
  void* blocks[4] = {nullptr, nullptr, nullptr, nullptr};  // work blocks (MemAlloc), freed on delete
  SIZE_T blockSizes[4] = {0, 0, 0, 0};                     // bytes of each block
  ScaleContext scale;
};

// A zeroed context, or nullptr when memory is short ("can't new iBitmap!" is the caller's).
[[nodiscard]] ImagingContext* new_imaging_context();
// Frees the blocks, releases the scale context and the context itself; nullptr is ignored.
void delete_imaging_context(ImagingContext* context);

// Work block `index` (0..3) of at least `bytes` bytes, reused while large enough; nullptr when
// memory is short. Its content is not kept when it grows.
BYTE* imaging_work_block(ImagingContext* context, int index, SIZE_T bytes);

}  // namespace nx
