// The job stream reader: arbitrary bytes in any chunking, never a crash, and the same summary
// whatever the chunking.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "nx/streamreader.h"

namespace {

nx::StreamReaderOptions options() {
  nx::StreamReaderOptions o;
  // Small limits keep every input fast; the limits themselves are part of what is tested.
  o.max_width = 2048;
  o.max_height = 2048;
  o.max_page_pixels = 1u << 20;
  o.max_record_data = 1u << 20;
  o.max_pages = 64;
  nx::AesKeyMaterial k;
  std::memcpy(k.key.data(), "0123456789abcdef", 16);
  std::memcpy(k.iv.data(), "fedcba9876543210", 16);
  o.key = k;
  return o;
}

std::string read(std::string_view stream, std::size_t chunk) {
  std::size_t pixels = 0;
  nx::StreamReader reader(options(), [&](const nx::DecodedPage& p) {
    // Touch every byte the callback is given.
    for (BYTE b : p.bitmap) pixels += b;
    if (p.bitmap.size() != static_cast<std::size_t>(p.line_bytes) * p.height) std::abort();
  });
  for (std::size_t at = 0; at < stream.size(); at += chunk) reader.feed(stream.substr(at, chunk));
  reader.finish();
  (void)pixels;
  return nx::stream_summary_json(reader.summary());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a chunk size for the second reading.
  const std::size_t chunk = data[0] % 13 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string whole = read(stream, stream.size() + 1);
  if (read(stream, chunk) != whole) std::abort();
  return 0;
}
