// Writer and reader of the page record header, both driven by the field table.
#include "nx/pagerecord-header.h"

#include <cstdio>

// Reset and Tag return fixed constants whatever the header holds, so the writer emits them and the
// reader can check them; an id outside the switch yields 0.
DWORD nx::page_header_field(const PageRecordHeader& h, PageHeaderField id) {
  switch (id) {
    case PageHeaderField::Reset:
      return kPageHeaderReset;
    case PageHeaderField::Tag:
      return kPageHeaderTag;
    case PageHeaderField::Width:
      return h.width;
    case PageHeaderField::Height:
      return h.height;
    case PageHeaderField::RawSize:
      return h.rawSize;
    case PageHeaderField::DataSize:
      return h.dataSize;
    case PageHeaderField::BlackDots:
      return h.blackDots;
    case PageHeaderField::PaperCode:
      return h.paperCode;
    case PageHeaderField::MediaCode:
      return h.mediaCode;
    case PageHeaderField::TrayCode:
      return h.trayCode;
    case PageHeaderField::CollateType:
      return h.collateType;
    case PageHeaderField::BitsPerSample:
      return h.bitsPerSample;
    case PageHeaderField::ColourMode:
      return h.colourMode;
    case PageHeaderField::MonoType:
      return h.monoType;
    case PageHeaderField::CompressMode:
      return h.compressMode;
  }
  return 0;
}

// Reset and Tag are never stored; byte-sized fields keep only the low 8 bits, so 0x1234 given as a
// paper code is stored as 0x34.
void nx::set_page_header_field(PageRecordHeader& h, PageHeaderField id, DWORD value) {
  const auto byte = static_cast<BYTE>(value);
  switch (id) {
    case PageHeaderField::Reset:
    case PageHeaderField::Tag:
      break;
    case PageHeaderField::Width:
      h.width = value;
      break;
    case PageHeaderField::Height:
      h.height = value;
      break;
    case PageHeaderField::RawSize:
      h.rawSize = value;
      break;
    case PageHeaderField::DataSize:
      h.dataSize = value;
      break;
    case PageHeaderField::BlackDots:
      h.blackDots = value;
      break;
    case PageHeaderField::PaperCode:
      h.paperCode = byte;
      break;
    case PageHeaderField::MediaCode:
      h.mediaCode = byte;
      break;
    case PageHeaderField::TrayCode:
      h.trayCode = byte;
      break;
    case PageHeaderField::CollateType:
      h.collateType = byte;
      break;
    case PageHeaderField::BitsPerSample:
      h.bitsPerSample = byte;
      break;
    case PageHeaderField::ColourMode:
      h.colourMode = byte;
      break;
    case PageHeaderField::MonoType:
      h.monoType = byte;
      break;
    case PageHeaderField::CompressMode:
      h.compressMode = byte;
      break;
  }
}

// Each table field is written little-endian in f.size bytes at its offset, e.g. a width of 0x1A2B
// in four bytes gives 2B 1A 00 00; bytes no table entry covers keep whatever out held.
void nx::write_page_record_header(const PageRecordHeader& header, std::span<std::byte, kPageHeaderSize> out) {
  for (const PageHeaderFieldInfo& f : kPageHeaderFields) {
    const DWORD value = page_header_field(header, f.id);
    for (std::size_t i = 0; i < f.size; ++i) out[f.offset + i] = static_cast<std::byte>(value >> (8 * i));
  }
}

bool nx::read_page_record_header(std::span<const std::byte, kPageHeaderSize> in, PageRecordHeader& header,
                                 std::string* error) {
  // Fields are collected in a local header so the caller's header changes only when every field
  // was read.
  PageRecordHeader h;
  for (const PageHeaderFieldInfo& f : kPageHeaderFields) {
    DWORD value = 0;
    // Same little-endian order as the writer, assembling f.size bytes into one value.
    for (std::size_t i = 0; i < f.size; ++i) value |= static_cast<DWORD>(in[f.offset + i]) << (8 * i);
    const bool fixed = f.id == PageHeaderField::Reset || f.id == PageHeaderField::Tag;
    // Fixed fields are compared with the constants page_header_field returns, and the first
    // mismatch ends the read.
    if (fixed && value != page_header_field(h, f.id)) {
      if (error != nullptr) {
        char text[160];
        // The width 2 * f.size prints two hex digits per field byte, e.g. four digits for a
        // two-byte field.
        std::snprintf(text, sizeof(text), "the page record header's %s bytes at offset %u are wrong (0x%0*X)",
                      std::string(f.name).c_str(), static_cast<unsigned>(f.offset), 2 * f.size, value);
        *error = text;
      }
      return false;
    }
    set_page_header_field(h, f.id, value);
  }
  header = h;
  return true;
}
