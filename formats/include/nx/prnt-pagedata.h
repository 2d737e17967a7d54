// The page-data kernels: the steps a processed 1-bit page goes through before it is framed as a
// page record — simulated toner saving, data-pattern marking and checksums, black-dot counting,
// 2-bit expansion, JBIG compression, header removal and checksum appending.
//
// Every kernel takes the bitmap and its geometry as explicit parameters, so the page record of the
// driver and the stream reader (which rebuilds the same values to check them) share one
// implementation. Bitmaps are rows top-down, `lineBytes` bytes per row, most significant bit =
// leftmost pixel, 1 = black.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>

#include "nx/wintypes.h"

namespace nx {

// Where encoders put their output: called with each produced chunk, in order. A sink must not
// throw; encoders never open files themselves.
using ByteSink = std::function<void(std::span<const std::byte>)>;

// Bytes per row of a 1-bit row of `width` pixels (whole bytes, no further alignment).
constexpr LONG line_bytes_for_width(LONG width) {
  return width <= 0 ? 0 : (width + 7) / 8;
}

// --- toner saving --------------------------------------------------------------------------------

using ByteTable = std::array<BYTE, 256>;

// The replacement of every byte value when toner saving is simulated at 1200 dpi.
ByteTable toner_save_table_1200();
// The same at every other resolution (each nibble thinned on its own).
ByteTable toner_save_table_600();

}  // namespace nx

// Replaces every byte of the bitmap through the toner-saving table of `resolutionID` (1200 picks the
// 1200-dpi table, any other value the nibble table). Logs the time it took.
void Prnt_SimulateTonerSaving_new(BYTE* bitmap, SIZE_T bytes, DWORD resolutionID);

// --- data pattern --------------------------------------------------------------------------------

// The checksum returned by Prnt_DataPatternChkSum when it has no bitmap to read.
inline constexpr DWORD kDataPatternNoBitmap = 0xAABBCCDDu;
// The value every corner byte gets after Prnt_DataPatternChkSum has read it.
inline constexpr BYTE kDataPatternCornerMark = 0xAA;

namespace nx {
// Offsets of the four corner bytes the data-pattern functions use: top-left, top-right, bottom-left,
// bottom-right (rows of `lineBytes` bytes).
constexpr std::array<SIZE_T, 4> data_pattern_corners(LONG height, LONG lineBytes) {
  const SIZE_T line = static_cast<SIZE_T>(lineBytes);
  const SIZE_T last_row = static_cast<SIZE_T>(height - 1) * line;
  return {0, line - 1, last_row, last_row + line - 1};
}
}  // namespace nx

// Developer marking: sets the four corner bytes of the bitmap to 0xFF. FALSE (logged as
// " API_WRONG_PARAMETER") without a bitmap or with a width or height of 0.
BOOL Prnt_AddDataPattern(BYTE* bitmap, LONG width, LONG height, LONG lineBytes);

// Corner checksum: the four corner bytes packed top-left highest, then top-right, bottom-left,
// bottom-right; each corner is then replaced by 0xAA. 0xAABBCCDD without a bitmap or with a width
// or height of 0 (nothing is changed then).
DWORD Prnt_DataPatternChkSum(BYTE* bitmap, LONG width, LONG height, LONG lineBytes);

// Sampling checksum: 32-bit sum of the byte at a walking column on every 32nd row plus the last byte
// of the bitmap. 0 without a bitmap or with a width under 8 pixels.
DWORD Prnt_DataPatternChkSum_old(const BYTE* bitmap, LONG width, LONG height, LONG lineBytes);

// --- black dots ----------------------------------------------------------------------------------

namespace nx {
// Number of set bits of every byte value.
const ByteTable& bit_count_table();
}  // namespace nx

// Number of set bits in `length` bytes.
DWORD Prnt_CountBlackDots(const BYTE* data, SIZE_T length);

namespace nx {

// --- 2-bit mode ----------------------------------------------------------------------------------

// Bytes per row of the 2-bit form of a row of `width` pixels.
constexpr LONG two_bit_line_bytes(LONG width) {
  return width <= 0 ? 0 : (2 * width + 7) / 8;
}

// Writes the 2-bit form of the bitmap into `out` (two_bit_line_bytes(width) × height bytes): each
// pixel bit b becomes the bit pair b, 0, so the page is 2 × width samples wide.
void expand_to_two_bits(const BYTE* bitmap, LONG width, LONG height, LONG lineBytes, BYTE* out);

// --- JBIG ----------------------------------------------------------------------------------------

// Size of the bi-level image header at the front of every JBIG image entity.
inline constexpr std::size_t kJbigHeaderSize = 20;
// The JBIG order and option bytes a job uses unless its configuration says otherwise.
inline constexpr int kJbigDefaultOrder = 0;
inline constexpr int kJbigDefaultOptions = 8;  // typical prediction
inline constexpr int kJbigTwoLineTemplateOptions = 64;

// Compresses a 1-bit bitmap of `width` × `height` (rows of line_bytes_for_width(width) bytes) as one
// JBIG bit plane: one resolution layer, the whole page as one stripe, no adaptive template moves.
// `order` is used when it lies in 0..15 and `options` when it is not negative (the library's defaults
// apply otherwise). Every chunk the encoder produces goes to `sink`. Returns the number of bytes
// produced, 0 when the arguments are unusable or the sink failed.
[[nodiscard]] std::size_t jbig_encode_page(const BYTE* bitmap, ULONG width, ULONG height, int order,
                                           int options, const ByteSink& sink);

// Drops the bi-level image header from the front of `length` bytes of a JBIG image entity (moved
// down in place). Returns the new length, 0 when the data is not longer than the header.
[[nodiscard]] std::size_t drop_jbig_header(BYTE* data, std::size_t length);

// Writes `checksum` as 4 bytes, little-endian, at `out`.
void put_checksum(BYTE* out, DWORD checksum);
// Reads the 4-byte little-endian checksum at `in`.
DWORD get_checksum(const BYTE* in);

}  // namespace nx
