// PNG output of decoded pages through stb_image_write (the one place its implementation is compiled;
// static, so another copy elsewhere cannot clash).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <vector>

#include "nx/streamreader.h"

namespace {

// Carries the sink and a failure flag through stb's C callback.
struct SinkContext {
  const nx::ByteSink* sink;
  bool failed = false;
};

// Once the sink has thrown, later chunks are dropped. The exception is caught here so it never
// unwinds through stb's C code.
void write_chunk(void* context, void* data, int size) {
  auto* c = static_cast<SinkContext*>(context);
  if (c->failed || size <= 0) return;
  try {
    (*c->sink)(
        std::span<const std::byte>(static_cast<const std::byte*>(data), static_cast<std::size_t>(size)));
  } catch (...) {
    c->failed = true;
  }
}

}  // namespace

bool nx::encode_page_png(std::span<const BYTE> bitmap, std::uint32_t width, std::uint32_t height,
                         std::uint32_t line_bytes, const ByteSink& sink) {
  // Rejects empty pages, rows too short for the width, a bitmap smaller than `line_bytes` x
  // height, and an empty sink. The width bound keeps the `int` casts below in range.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF / 2 || line_bytes < (width + 7) / 8 ||
      bitmap.size() < static_cast<std::size_t>(line_bytes) * height || !sink) {
    return false;
  }
  // stb writes 8-bit samples: black pixels 0, white 255.
  std::vector<unsigned char> gray;
  try {
    // One gray byte per pixel; a failed allocation returns false.
    gray.resize(static_cast<std::size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t y = 0; y < height; ++y) {
    const BYTE* row = bitmap.data() + y * line_bytes;
    unsigned char* out = gray.data() + y * width;
    // Pixels run from the most significant bit: x = 10 reads byte 1 with mask 0x20.
    for (std::size_t x = 0; x < width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
  }
  SinkContext context{&sink};
  // One channel, with a stride of `width` bytes.
  const int ok = stbi_write_png_to_func(write_chunk, &context, static_cast<int>(width),
                                        static_cast<int>(height), 1, gray.data(), static_cast<int>(width));
  // Success needs both stb and every sink call to have succeeded.
  return ok != 0 && !context.failed;
}
