// The imaging context: work blocks and the scale stream that outlive one call.
#include "nx/imaging-context.h"

#include <new>

#include "nx/alloc.h"
#include "nx/bitmap-scale.h"

namespace nx {

// The memory comes from MemAlloc and the context is built in place, so it must be released through
// delete_imaging_context, which runs the destructor and then MemFree. Returns null when allocation
// fails.
ImagingContext* new_imaging_context() {
  void* raw = MemAlloc(sizeof(ImagingContext));
  if (!raw) return nullptr;
  return new (raw) ImagingContext{};
}

void delete_imaging_context(ImagingContext* context) {
  if (!context) return;
  // The same all-null ScaleProcess call that iBitmap_BMPFitRatioScale makes after a run. It is
  // issued while the context still exists.
  iBitmap_ScaleProcess(context, nullptr, 0, 0, 0, nullptr, 0, 0.0f, 0.0f, 8);
  for (void* block : context->blocks) MemFree(block);
  context->~ImagingContext();
  MemFree(context);
}

// Four slots, indexes 0 to 3, that only grow. A request that fits the slot's block returns the
// same pointer. Otherwise the old contents are freed and exactly `bytes` are allocated. Example: a
// slot of 1000 bytes serves 800 as is, and a request for 2000 replaces it. After a failed
// allocation the slot is null with size 0.
BYTE* imaging_work_block(ImagingContext* context, int index, SIZE_T bytes) {
  if (!context || index < 0 || index > 3 || bytes == 0) return nullptr;
  if (context->blocks[index] && context->blockSizes[index] >= bytes) {
    return static_cast<BYTE*>(context->blocks[index]);
  }
  MemFree(context->blocks[index]);
  context->blocks[index] = MemAlloc(bytes);
  context->blockSizes[index] = context->blocks[index] ? bytes : 0;
  return static_cast<BYTE*>(context->blocks[index]);
}

}  // namespace nx
