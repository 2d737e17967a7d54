// Reading and writing the BMP headers: layout checks of files from anywhere, headers and
// palettes of the files this library writes.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bmp-io.h"
#include "nx/dbglog.h"
#include "nx/le-bytes.h"

namespace nx {
namespace {

// Rounded a x b / c, halves away from zero (the multiply-divide the stored resolutions use).
LONG mul_div(int64_t a, int64_t b, int64_t c) {
  // Rounding is half away from zero because the division truncates toward zero; e.g. 600 dpi:
  // (6000000 + 127) / 254 = 23622 pixels per metre, and back (236220000 + 5000) / 10000 = 600.
  const int64_t p = a * b;
  const int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  // Products too large for 32 bits are pinned to the LONG range instead of wrapping.
  return static_cast<LONG>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Both helpers write little-endian and advance the caller's pointer past the bytes written.
void put16(BYTE*& p, uint32_t v) {
  *p++ = static_cast<BYTE>(v);
  *p++ = static_cast<BYTE>(v >> 8);
}
void put32(BYTE*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<BYTE>(v >> (8 * i));
}

// Entries of the palette this library writes for `bits`, or -1 when it cannot create that depth.
int palette_entries(int bits) {
  // 16 and 24 bits carry no palette; any depth not listed makes bmp_create refuse the file.
  switch (bits) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    case 16:
    case 24:
      return 0;
    default:
      return -1;
  }
}

BYTE palette_gray(int bits, int i) {
  if (bits == 1) return i ? 255 : 0;
  // 4-bit grays step by 16, with entry 15 forced to 255 so the palette reaches white (15 x 16
  // would only give 240).
  if (bits == 4) return i == 15 ? 255 : static_cast<BYTE>(i * 16);
  // 8-bit palettes are the identity, so an index is its own gray level.
  return static_cast<BYTE>(i);
}

}  // namespace

// 10000 / 254 is inches to metres, so 300 dpi gives 11811 and 11811 gives 300 again.
LONG bmp_dpi_to_ppm(int dpi) {
  return mul_div(dpi, 10000, 254);
}
int bmp_ppm_to_dpi(LONG ppm) {
  return mul_div(ppm, 254, 10000);
}

int bmp_check_layout(const BYTE* head, size_t headBytes, uint64_t fileSize, BmpLayout& out,
                     const char* function) {
  // The layout is cleared first, so a rejected file leaves no stale values behind.
  out = BmpLayout{};
  if (headBytes < kBmpHeadersSize || fileSize < kBmpHeadersSize) {
    Dbg_LogError(function, "fread fail! (%llu bytes are too few for the BMP headers)",
                 static_cast<unsigned long long>(fileSize));
    return imgrc::io;
  }
  BmpFileHeader& fh = out.file;
  fh.bfType = le16(head);
  fh.bfSize = le32(head + 2);
  fh.bfReserved1 = le16(head + 6);
  fh.bfReserved2 = le16(head + 8);
  fh.bfOffBits = le32(head + 10);
  const BYTE* ih = head + 14;
  BmpInfoHeader& bi = out.info;
  bi.biSize = le32(ih);
  bi.biWidth = static_cast<LONG>(le32(ih + 4));
  bi.biHeight = static_cast<LONG>(le32(ih + 8));
  bi.biPlanes = le16(ih + 12);
  bi.biBitCount = le16(ih + 14);
  bi.biCompression = le32(ih + 16);
  bi.biSizeImage = le32(ih + 20);
  bi.biXPelsPerMeter = static_cast<LONG>(le32(ih + 24));
  bi.biYPelsPerMeter = static_cast<LONG>(le32(ih + 28));
  bi.biClrUsed = le32(ih + 32);
  bi.biClrImportant = le32(ih + 36);

  // 0x4D42 is "BM" read as a little-endian 16-bit word.
  if (fh.bfType != 0x4D42) {
    Dbg_LogError(function, "not a BMP file (signature %04X, expected \"BM\")", fh.bfType);
    return imgrc::size;
  }
  // 40 is the classic header; 52..124 are its later versions, which start with the same fields.
  if (bi.biSize < 40 || bi.biSize > 124) {
    Dbg_LogError(function, "BMP information header of %u bytes is not supported (40 to 124)", bi.biSize);
    return imgrc::size;
  }
  // A negative height marks a top-down file and is refused along with zero sizes.
  if (bi.biWidth < 1 || bi.biHeight < 1) {
    Dbg_LogError(function, "w or h error! (width %d, height %d; top-down BMP files are not supported)",
                 bi.biWidth, bi.biHeight);
    return imgrc::size;
  }
  const int bits = bi.biBitCount;
  const size_t stride = bmp_stride(bits, bi.biWidth);
  // A stride of 0 is the signal that the depth cannot be laid out.
  if (stride == 0) {
    Dbg_LogError(function, "line bytes error! (%d bits per pixel)", bits);
    return imgrc::size;
  }
  if (bi.biCompression != 0) {
    Dbg_LogError(function, "compressed BMP (compression %u) is not supported; save the image uncompressed",
                 bi.biCompression);
    return imgrc::size;
  }
  DWORD colours = bi.biClrUsed;
  // A biClrUsed of 0 means the full palette for 8 bits or fewer, e.g. 256 entries at 8 bits; above
  // 8 bits it means no palette.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  // At 16 or 24 bits a nonzero biClrUsed up to 256 is accepted and read as palette entries.
  if (colours > 256 || (bits <= 8 && colours > (1u << bits))) {
    Dbg_LogError(function, "BMP palette of %u entries is too large for %d bits", bi.biClrUsed, bits);
    return imgrc::size;
  }
  // The palette starts right after the 14-byte file header and the info header, e.g. at 138 with a
  // 124-byte header; bmp_open_read reads enough for 256 entries even after that.
  const uint64_t paletteOffset = 14ull + bi.biSize;
  const uint64_t paletteEnd = paletteOffset + 4ull * colours;
  if (paletteEnd > fileSize || paletteEnd > headBytes) {
    Dbg_LogError(function, "fread color table fail! (file of %llu bytes ends inside the palette)",
                 static_cast<unsigned long long>(fileSize));
    return imgrc::io;
  }
  const uint64_t imageBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(bi.biHeight);
  // The pixel data follows the palette in the files written here. Files from other programs say
  // where it is in bfOffBits (after larger headers or a gap); that offset is taken when it lies
  // after the palette and leaves room for the whole image, else the data is taken right after the
  // palette.
  uint64_t dataOffset = paletteEnd;
  // A classic 8-bit file has bfOffBits equal to paletteEnd, 14 + 40 + 1024 = 1078, and keeps that
  // offset; only a larger offset that still fits the image replaces it.
  if (fh.bfOffBits > paletteEnd && fh.bfOffBits + imageBytes <= fileSize) dataOffset = fh.bfOffBits;
  if (dataOffset + imageBytes > fileSize) {
    Dbg_LogError(function,
                 "fread fail! (the pixel data needs %llu bytes from offset %llu; the file has %llu)",
                 static_cast<unsigned long long>(imageBytes), static_cast<unsigned long long>(dataOffset),
                 static_cast<unsigned long long>(fileSize));
    return imgrc::io;
  }
  out.width = bi.biWidth;
  out.height = bi.biHeight;
  out.bits = bits;
  // A negative pixels-per-metre value gives a resolution of 0.
  out.dpi = std::max(0, bmp_ppm_to_dpi(bi.biXPelsPerMeter));
  out.colours = colours;
  out.paletteOffset = paletteOffset;
  out.dataOffset = dataOffset;
  out.stride = stride;
  // Entries are copied raw, four bytes each in the file's blue, green, red, reserved order.
  std::memcpy(out.palette, head + paletteOffset, 4ull * colours);
  return imgrc::ok;
}

// A zero-byte transfer counts as success without touching the stream.
bool read_exact(std::FILE* f, void* data, size_t bytes) {
  return bytes == 0 || std::fread(data, 1, bytes, f) == bytes;
}
bool write_exact(std::FILE* f, const void* data, size_t bytes) {
  return bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes;
}

// On any failure the stream is closed before returning, so callers only hold an open file
// positioned at the pixel data when the result is ok.
int bmp_open_read(const char* path, FilePtr& file, BmpLayout& layout, const char* function) {
  file.reset(std::fopen(path, "rb"));
  if (!file) {
    Dbg_LogError(function, "open file %s fail! (%s)", path, std::strerror(errno));
    return imgrc::open;
  }
  struct stat st {};
  // Directories, pipes and devices are refused because their size cannot be checked against the
  // headers.
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    Dbg_LogError(function, "open file %s fail! (not a regular file)", path);
    file.reset();
    return imgrc::open;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  BYTE head[14 + 124 + 1024];
  // A file shorter than the buffer is read only to its end; bmp_check_layout then refuses it if
  // the headers do not fit.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof head, fileSize));
  if (!read_exact(file.get(), head, want)) {
    Dbg_LogError(function, "fread fail! (BMP headers of %s)", path);
    file.reset();
    return imgrc::io;
  }
  int rc = bmp_check_layout(head, want, fileSize, layout, function);
  if (rc == imgrc::ok && std::fseek(file.get(), static_cast<long>(layout.dataOffset), SEEK_SET) != 0) {
    Dbg_LogError(function, "fread fail! (cannot seek to the pixel data of %s)", path);
    rc = imgrc::io;
  }
  if (rc != imgrc::ok) file.reset();
  return rc;
}

int bmp_create(const char* path, int bits, int dpi, int width, int height, FilePtr& file,
               const char* function, const BmpPaletteEntry* palette, DWORD paletteEntries) {
  // The whole header is built in memory before the file is opened, so a bad depth or size never
  // creates or truncates the target.
  const int entries = palette_entries(bits);
  if (entries < 0) {
    Dbg_LogError(function, "fill pallete data fail! (%d bits per pixel cannot be created)", bits);
    return imgrc::size;
  }
  const size_t stride = bmp_stride(bits, width);
  if (width < 1 || height < 1 || stride == 0) {
    Dbg_LogError(function, "w or h error! (width %d, height %d)", width, height);
    return imgrc::size;
  }
  const uint64_t imageBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  const uint64_t offset = kBmpHeadersSize + 4ull * entries;
  // The file size has to fit the 32-bit bfSize field.
  if (imageBytes + offset > 0xFFFFFFFFull) {
    Dbg_LogError(function, "w or h error! (%d x %d at %d bits does not fit a BMP file)", width, height, bits);
    return imgrc::size;
  }
  BYTE head[kBmpHeadersSize + 1024];
  BYTE* p = head;
  put16(p, 0x4D42);
  put32(p, static_cast<uint32_t>(imageBytes + offset));
  put16(p, 0);
  put16(p, 0);
  put32(p, static_cast<uint32_t>(offset));
  // The classic 40-byte info header is written without compression, with the same resolution on
  // both axes and biClrUsed equal to biClrImportant.
  put32(p, 40);
  put32(p, static_cast<uint32_t>(width));
  put32(p, static_cast<uint32_t>(height));
  put16(p, 1);
  put16(p, static_cast<uint32_t>(bits));
  put32(p, 0);
  put32(p, static_cast<uint32_t>(imageBytes));
  const LONG ppm = bmp_dpi_to_ppm(dpi);
  put32(p, static_cast<uint32_t>(ppm));
  put32(p, static_cast<uint32_t>(ppm));
  put32(p, static_cast<uint32_t>(entries));
  put32(p, static_cast<uint32_t>(entries));
  for (int i = 0; i < entries; ++i) {
    // A caller's palette is copied up to paletteEntries; further entries are written black, each
    // in blue, green, red order with a 0 reserved byte.
    if (palette) {
      const BmpPaletteEntry e =
          static_cast<DWORD>(i) < paletteEntries ? palette[i] : BmpPaletteEntry{0, 0, 0, 0};
      *p++ = e.rgbBlue;
      *p++ = e.rgbGreen;
      *p++ = e.rgbRed;
      *p++ = 0;
      continue;
    }
    const BYTE g = palette_gray(bits, i);
    *p++ = g;
    *p++ = g;
    *p++ = g;
    *p++ = 0;
  }
  file.reset(std::fopen(path, "wb"));
  if (!file) {
    Dbg_LogError(function, "open file %s fail! (%s)", path, std::strerror(errno));
    return imgrc::open;
  }
  if (!write_exact(file.get(), head, kBmpHeadersSize)) {
    Dbg_LogError(function, "write file header data fail! (%s)", path);
    file.reset();
    return imgrc::io;
  }
  // This writes the info header and the palette, whatever `p` has advanced past the file header.
  if (!write_exact(file.get(), head + kBmpHeadersSize, static_cast<size_t>(p - head) - kBmpHeadersSize)) {
    Dbg_LogError(function, "write file info data fail! (%s)", path);
    file.reset();
    return imgrc::io;
  }
  return imgrc::ok;
}

// Lines per block keep the wider of the two strides times the lines within kBmpBlockBudget; at
// least one line even when a line is wider than the budget, and never more than the image's
// height.
size_t bmp_block_lines(size_t strideA, size_t strideB, int height) {
  const size_t larger = std::max<size_t>({strideA, strideB, 1});
  const size_t lines = std::max<size_t>(kBmpBlockBudget / larger, 1);
  return std::min<size_t>(lines, static_cast<size_t>(std::max(height, 1)));
}

}  // namespace nx
