// Helpers of the imaging tests: little-endian byte builders shaped like the BMP fields, files,
// byte comparisons that name the first differing offset, and small test images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "nx/bmp-file.h"

namespace imgtest {

using Bytes = std::vector<std::uint8_t>;

inline void u16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The 14-byte file header.
inline Bytes file_header(std::uint32_t fileSize, std::uint32_t dataOffset) {
  Bytes b;
  u16(b, 0x4D42);  // "BM"
  u32(b, fileSize);
  u16(b, 0);
  u16(b, 0);
  u32(b, dataOffset);
  return b;
}

struct Info {
  std::uint32_t size = 40;
  std::int32_t width = 1, height = 1;
  std::uint16_t planes = 1, bits = 8;
  std::uint32_t compression = 0, imageSize = 0;
  std::int32_t xppm = 0, yppm = 0;
  std::uint32_t clrUsed = 0, clrImportant = 0;
};
// The 40-byte information header (more bytes of zeros when size is above 40).
inline Bytes info_header(const Info& i) {
  Bytes b;
  u32(b, i.size);
  u32(b, static_cast<std::uint32_t>(i.width));
  u32(b, static_cast<std::uint32_t>(i.height));
  u16(b, i.planes);
  u16(b, i.bits);
  u32(b, i.compression);
  u32(b, i.imageSize);
  u32(b, static_cast<std::uint32_t>(i.xppm));
  u32(b, static_cast<std::uint32_t>(i.yppm));
  u32(b, i.clrUsed);
  u32(b, i.clrImportant);
  b.resize(b.size() + (i.size > 40 ? i.size - 40 : 0), 0);
  return b;
}
inline Bytes gray_palette(int entries, int bits) {
  Bytes b;
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t g = bits == 1 ? (i ? 255 : 0) : bits == 4 ? (i == 15 ? 255 : i * 16) : i;
    b.insert(b.end(), {g, g, g, 0});
  }
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Equal bytes, or a failure naming the first differing offset.
inline ::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual) {
  const size_t n = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < n; ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure() << "first difference at offset " << i << ": expected "
                                           << int(expected[i]) << ", got " << int(actual[i]);
    }
  }
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes differ: expected " << expected.size() << " bytes, got "
                                         << actual.size() << " (equal up to offset " << n << ")";
  }
  return ::testing::AssertionSuccess();
}

// A width x height gray image (top line first) with a smooth pattern plus noise.
inline Bytes gray_image(int width, int height, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Bytes img(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      img[static_cast<size_t>(y) * width + x] =
          static_cast<std::uint8_t>((x * 7 + y * 3 + static_cast<int>(rng() % 40)) % 256);
    }
  }
  return img;
}

// Pixel data of a BMP in file order (bottom line first) from packed lines in file order.
inline Bytes to_strided(const Bytes& packed, int lineBytes, int height, size_t stride) {
  Bytes out(stride * height, 0);
  for (int y = 0; y < height; ++y)
    std::copy_n(packed.begin() + static_cast<long>(y) * lineBytes, lineBytes,
                out.begin() + static_cast<long>(y * stride));
  return out;
}

// Packed lines (file order) of a BMP file written by iBitmap_* (the pixel data after the palette).
struct BmpRead {
  nx::BmpLayout layout;
  Bytes packed;  // file order, packed line bytes
  bool ok = false;
};
inline BmpRead read_bmp(const std::filesystem::path& p) {
  BmpRead r;
  const Bytes b = read_file(p);
  if (nx::bmp_check_layout(b.data(), b.size(), b.size(), r.layout, "test") != 1) return r;
  const size_t line = nx::bmp_packed_line_bytes(r.layout.bits, r.layout.width);
  for (int y = 0; y < r.layout.height; ++y) {
    const auto* s = b.data() + r.layout.dataOffset + static_cast<size_t>(y) * r.layout.stride;
    r.packed.insert(r.packed.end(), s, s + line);
  }
  r.ok = true;
  return r;
}

}  // namespace imgtest
