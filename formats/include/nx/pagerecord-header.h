// The 34-byte header in front of every page record of the job stream.
//
// A wire format: written and read byte by byte, little-endian, never as a struct in memory. One
// table of fields (offset, size, name) drives the writer and the reader, so the two cannot disagree
// about where a field lives.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

namespace nx {

inline constexpr std::size_t kPageHeaderSize = 34;

enum class PageHeaderField : BYTE {
  Reset,          // ESC "E": the printer resets before every page
  Tag,            // "GDI" and a zero byte
  Width,          // page width in pixels (the 1-bit page, also in 2-bit mode)
  Height,         // page height in lines
  RawSize,        // bytes of the uncompressed page as handed to the compressor
  DataSize,       // bytes of the page data before encryption (JBIG header removed, checksum included)
  BlackDots,      // set pixels of the page
  PaperCode,      // printer paper code
  MediaCode,      // printer media code
  TrayCode,       // printer tray code
  CollateType,    // collate type when 2 or more, else 0
  BitsPerSample,  // 1, or 2 for 1200 dpi pages printed as 600 dpi 2-bit samples
  ColourMode,     // 1 monochrome, 2 twin colour
  MonoType,       // low byte of the settings' mono type
  CompressMode,   // 0 none, 1 JBIG without header, 2 JBIG, 3 and 4 the same with a checksum
};

struct PageHeaderFieldInfo {
  PageHeaderField id;
  BYTE offset;  // bytes from the start of the header
  BYTE size;    // 1, 2 or 4 bytes, little-endian
  std::string_view name;
};

inline constexpr std::array<PageHeaderFieldInfo, 15> kPageHeaderFields = {{
    {PageHeaderField::Reset, 0, 2, "reset"},
    {PageHeaderField::Tag, 2, 4, "tag"},
    {PageHeaderField::Width, 6, 4, "width"},
    {PageHeaderField::Height, 10, 4, "height"},
    {PageHeaderField::RawSize, 14, 4, "raw_size"},
    {PageHeaderField::DataSize, 18, 4, "data_size"},
    {PageHeaderField::BlackDots, 22, 4, "black_dots"},
    {PageHeaderField::PaperCode, 26, 1, "paper_code"},
    {PageHeaderField::MediaCode, 27, 1, "media_code"},
    {PageHeaderField::TrayCode, 28, 1, "tray_code"},
    {PageHeaderField::CollateType, 29, 1, "collate_type"},
    {PageHeaderField::BitsPerSample, 30, 1, "bits_per_sample"},
    {PageHeaderField::ColourMode, 31, 1, "colour_mode"},
    {PageHeaderField::MonoType, 32, 1, "mono_type"},
    {PageHeaderField::CompressMode, 33, 1, "compress_mode"},
}};

// The table covers the header exactly: fields follow each other without gap or overlap, in the
// order of the enumeration.
constexpr bool page_header_table_is_contiguous() {
  std::size_t next = 0;
  for (std::size_t i = 0; i < kPageHeaderFields.size(); ++i) {
    const auto& f = kPageHeaderFields[i];
    if (static_cast<std::size_t>(f.id) != i || f.offset != next ||
        (f.size != 1 && f.size != 2 && f.size != 4)) {
      return false;
    }
    next += f.size;
  }
  return next == kPageHeaderSize;
}
static_assert(page_header_table_is_contiguous());

constexpr const PageHeaderFieldInfo& page_header_field_info(PageHeaderField id) {
  return kPageHeaderFields[static_cast<std::size_t>(id)];
}

// The two fixed fields as their little-endian values: ESC "E" and "GDI\0".
inline constexpr DWORD kPageHeaderReset = 0x1B | 'E' << 8;
inline constexpr DWORD kPageHeaderTag = 'G' | 'D' << 8 | 'I' << 16;

// The values of one header.
struct PageRecordHeader {
  DWORD width = 0;      // pixels
  DWORD height = 0;     // lines
  DWORD rawSize = 0;    // bytes
  DWORD dataSize = 0;   // bytes
  DWORD blackDots = 0;  // pixels
  BYTE paperCode = 0;
  BYTE mediaCode = 0;
  BYTE trayCode = 0;
  BYTE collateType = 0;
  BYTE bitsPerSample = 1;
  BYTE colourMode = 1;
  BYTE monoType = 0;
  BYTE compressMode = 1;

  bool operator==(const PageRecordHeader&) const = default;
};

// The value of one field (the fixed fields give their fixed values).
DWORD page_header_field(const PageRecordHeader& header, PageHeaderField id);
// Sets one field; the fixed fields ignore the call, a value wider than the field is cut to it.
void set_page_header_field(PageRecordHeader& header, PageHeaderField id, DWORD value);

// Writes the 34 header bytes.
void write_page_record_header(const PageRecordHeader& header, std::span<std::byte, kPageHeaderSize> out);

// Reads 34 header bytes. Fails, saying which field is wrong, when the reset or the tag bytes are not
// there; every other field is taken as it is (its meaning is checked by the caller).
[[nodiscard]] bool read_page_record_header(std::span<const std::byte, kPageHeaderSize> in,
                                           PageRecordHeader& header, std::string* error);

}  // namespace nx
